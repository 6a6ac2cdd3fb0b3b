// Whole frames pinned to the bits they have always had: a change of compile
// flags (contraction into FMA, fast-math, x87) or of evaluation order shows here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "plugin/effect_api.h"
#include "test_frames.h"

namespace peel {
namespace {

using peel_test::FillNoise;
using peel_test::Fnv1a;
using peel_test::TestFrame;

struct GoldenCase {
  int32_t width, height;
  uint32_t progressBits;
  uint32_t cornerFlags, directionFlags, colour;
  uint64_t hash;
};

uint64_t RenderHash(const GoldenCase& c) {
  TestFrame a(c.width, c.height), b(c.width, c.height), dst(c.width, c.height);
  FillNoise(a, 101);
  FillNoise(b, 202);
  FillNoise(dst, 303);
  uint8_t header[40] = {};
  std::memcpy(header + 4, &c.width, 4);
  EffApplyParams record{};
  record.dstBits = dst.Bits();
  record.frameHeader = header;
  record.srcABits = a.Bits();
  record.srcBBits = b.Bits();
  record.cornerFlags = c.cornerFlags;
  record.directionFlags = c.directionFlags;
  record.backColourWord = c.colour;
  std::memcpy(&record.progress, &c.progressBits, 4);
  record.regionWidth = c.width;
  record.regionHeight = c.height;
  vxDLLApplyEffect(1, &record);
  return Fnv1a(dst.bytes.data(), dst.bytes.size());
}

TEST(GoldenFrames, FramesKeepTheirBits) {
  const GoldenCase cases[] = {
#include "golden_frames.inc"
  };
  for (const GoldenCase& c : cases) {
    const uint64_t hash = RenderHash(c);
    EXPECT_EQ(hash, c.hash) << "{" << c.width << ", " << c.height << ", 0x" << std::hex
                            << c.progressBits << ", 0x" << c.cornerFlags << ", "
                            << c.directionFlags << ", 0x" << c.colour << ", 0x" << hash << "}";
  }
}

}  // namespace
}  // namespace peel
