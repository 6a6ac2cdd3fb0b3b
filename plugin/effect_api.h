// effect_api.h - the host's records and the module's two exports.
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

// The host's description record: 268 bytes at least; only the listed fields are written.
constexpr size_t kEffInfoSize = 268;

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

// Per-frame entry. renderFlag 0 does nothing and reads nothing. Returns 1.
int32_t PEEL_CDECL vxDLLApplyEffect(int32_t renderFlag, const EffApplyParams* record);

}  // extern "C"

namespace peel {

// Row length of a 24-bit frame, from the width in its bitmap header, in the
// host's signed 32-bit arithmetic.
int32_t FrameStride(int32_t frameWidth);

}  // namespace peel
