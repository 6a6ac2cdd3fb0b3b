// host_record.h - the Windows host's request record and bitmap header, filled
// for tests and tools instead of field by field.
//
//   const BitmapHeader header(frameWidth);
//   const EffApplyParams r = HostRecord({dst, a, b}, header,
//                                       {0.3f, 0x10, 0, 0xFF8040, x, y, width, height});
//   vxDLLApplyEffect(1, &r);
//
// Buffers are the frames' first rows; the region is counted from there in
// memory order, as the host does. FillHostRecord writes only the fields the
// entry reads, so words it must not read keep whatever a test put there.
#pragma once

#include <cstdint>
#include <cstring>

#include "peel/peel_types.h"
#include "plugin/effect_api.h"

namespace peel_test {

struct HostFrames {
  uint8_t* destination;
  const uint8_t* sourceA;
  const uint8_t* sourceB;
};

struct HostFields {
  float progress;
  uint32_t cornerFlags;
  uint32_t directionFlags;  // bit 0: reverse
  uint32_t backColourWord;  // byte 0 red, byte 1 green, byte 2 blue
  int32_t regionX, regionY, regionWidth, regionHeight;
};

// A 40-byte bitmap information header; the entry reads only the width at byte 4.
struct BitmapHeader {
  explicit BitmapHeader(int32_t frameWidth, uint8_t fill = 0) {
    std::memset(bytes, fill, sizeof bytes);
    std::memcpy(bytes + 4, &frameWidth, sizeof frameWidth);
  }
  uint8_t bytes[40];
};

inline void FillHostRecord(EffApplyParams* record, const HostFrames& frames,
                           const uint8_t* header, const HostFields& f) {
  record->dstBits = frames.destination;
  record->frameHeader = header;
  record->srcABits = frames.sourceA;
  record->srcBBits = frames.sourceB;
  record->cornerFlags = f.cornerFlags;
  record->directionFlags = f.directionFlags;
  record->backColourWord = f.backColourWord;
  record->progress = f.progress;
  record->regionX = f.regionX;
  record->regionY = f.regionY;
  record->regionWidth = f.regionWidth;
  record->regionHeight = f.regionHeight;
}

// The words the entry does not read are 0.
inline EffApplyParams HostRecord(const HostFrames& frames, const BitmapHeader& header,
                                 const HostFields& fields) {
  EffApplyParams record{};
  FillHostRecord(&record, frames, header.bytes, fields);
  return record;
}

// The host's bit for a corner code (the first bit the entry tests that gives
// it); 0 for any other code.
inline uint32_t CornerFlagOf(peel::PeelCorner code) {
  switch (code) {
    case 1: return 0x10;
    case 4: return 0x20;
    case 3: return 0x40;
    case 2: return 0x80;
    default: return 0;
  }
}

// Byte 0 red, byte 1 green, byte 2 blue.
inline uint32_t ColourWord(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 |
         static_cast<uint32_t>(blue) << 16;
}

}  // namespace peel_test
