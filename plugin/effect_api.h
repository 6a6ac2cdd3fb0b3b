// effect_api.h - the host's records and the module's two exports.
//
// Usage (as a host does, once to list the effect):
//   EffInfo info;                  // the host's description record, 268 bytes
//   vxDLLGetEffInfo(&info);        // fills the texts and nine integers; returns 1
//
// Usage (as a host does, once per output frame):
//   EffApplyParams p{};            // the host's request record, only read
//   p.dstBits = dst; p.srcABits = a; p.srcBBits = b; p.frameHeader = bih;
//   p.progress = 0.3f; p.cornerFlags = 0x10; ...
//   vxDLLApplyEffect(1, &p);       // writes the region of dst; returns 1
//
// Frames are 24-bit rows, blue, green, red, each row 3 * frameWidth bytes
// rounded up to a multiple of 4. On a 32-bit target the records are exactly
// the host's byte layout (little-endian, 4-byte pointers). On a 64-bit build
// the same fields hold native pointers, so the logic runs and is tested
// natively, but the offsets of the pointer fields and everything after them
// differ from the host's layout.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define PEEL_CDECL __cdecl
#else
#define PEEL_CDECL
#endif

extern "C" {

struct EffApplyParams {
  int32_t reserved00;             // not read
  uint8_t* dstBits;               // destination frame, first byte of its first row
  const uint8_t* frameHeader;     // bitmap information header; only the width at byte 4 is read
  const uint8_t* srcABits;        // source frame A
  int32_t reserved10;             // not read
  const uint8_t* srcBBits;        // source frame B
  int32_t reserved18;             // not read
  uint32_t cornerFlags;           // 0x10, 0x20, 0x40, 0x80 choose the corner
  uint32_t directionFlags;        // bit 0: reverse
  uint32_t backColourWord;        // byte 0 red, byte 1 green, byte 2 blue
  uint8_t reserved28[12];         // not read
  float progress;                 // 0.0 to 1.0
  int32_t regionX;                // column of the region's first pixel
  int32_t regionY;                // first row, in memory order
  int32_t regionWidth;            // pixels
  int32_t regionHeight;           // rows
};

// The host's description record: 268 bytes at least; only the named fields
// are written, the reserved bytes keep what the host put there. Texts are
// zero-terminated bytes in the system's ANSI encoding (UTF-8 off Windows).
struct EffInfo {
  char effName[25];               // 0x00 string 102
  uint8_t reserved19[20];
  char effQualifiedName[20];      // 0x2D string 101
  char effDescription[129];       // 0x41 string 103
  uint8_t reservedC2[2];
  int32_t infoC4;                 // 0
  int32_t infoC8;                 // 240: the four corner bits
  int32_t infoCC;                 // 64
  int32_t infoD0;                 // 64
  int32_t infoD4;                 // 9
  int32_t infoD8;                 // 0
  int32_t infoDC;                 // 1
  uint8_t reservedE0[24];
  int32_t infoF8;                 // 0
  uint8_t reservedFC[12];
  int32_t info108;                // 40
};

constexpr size_t kEffInfoSize = 268;
static_assert(sizeof(EffInfo) == kEffInfoSize, "host layout");
static_assert(offsetof(EffInfo, effQualifiedName) == 0x2D, "host layout");
static_assert(offsetof(EffInfo, effDescription) == 0x41, "host layout");
static_assert(offsetof(EffInfo, infoC4) == 0xC4, "host layout");
static_assert(offsetof(EffInfo, infoDC) == 0xDC, "host layout");
static_assert(offsetof(EffInfo, infoF8) == 0xF8, "host layout");
static_assert(offsetof(EffInfo, info108) == 0x108, "host layout");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(EffApplyParams, dstBits) == 0x04, "host layout");
static_assert(offsetof(EffApplyParams, frameHeader) == 0x08, "host layout");
static_assert(offsetof(EffApplyParams, srcABits) == 0x0C, "host layout");
static_assert(offsetof(EffApplyParams, srcBBits) == 0x14, "host layout");
static_assert(offsetof(EffApplyParams, cornerFlags) == 0x1C, "host layout");
static_assert(offsetof(EffApplyParams, directionFlags) == 0x20, "host layout");
static_assert(offsetof(EffApplyParams, backColourWord) == 0x24, "host layout");
static_assert(offsetof(EffApplyParams, progress) == 0x34, "host layout");
static_assert(offsetof(EffApplyParams, regionX) == 0x38, "host layout");
static_assert(offsetof(EffApplyParams, regionY) == 0x3C, "host layout");
static_assert(offsetof(EffApplyParams, regionWidth) == 0x40, "host layout");
static_assert(offsetof(EffApplyParams, regionHeight) == 0x44, "host layout");
static_assert(sizeof(EffApplyParams) >= 72, "host layout");
#endif

// Description entry. A null record writes nothing. Returns 1.
int32_t PEEL_CDECL vxDLLGetEffInfo(EffInfo* info);

// Per-frame entry. renderFlag 0 does nothing and reads nothing. Returns 1.
int32_t PEEL_CDECL vxDLLApplyEffect(int32_t renderFlag, const EffApplyParams* record);

}  // extern "C"

namespace peel {

// Row length of a 24-bit frame, from the width in its bitmap header, in the
// host's signed 32-bit arithmetic.
int32_t FrameStride(int32_t frameWidth);

}  // namespace peel
