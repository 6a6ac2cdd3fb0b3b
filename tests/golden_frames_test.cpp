// Whole frames pinned to the bits they have always had: a change of compile
// flags (contraction into FMA, fast-math, x87) or of evaluation order shows here.
#include <gtest/gtest.h>

#include "frame_requests.h"
#include "plugin/effect_api.h"

namespace peel {
namespace {

using peel_test::FrameRequest;
using peel_test::HashOfRequest;

struct GoldenCase {
  int32_t width, height;
  uint32_t progressBits;
  uint32_t cornerFlags, directionFlags, colour;
  uint64_t hash;
};

TEST(GoldenFrames, FramesKeepTheirBits) {
  const GoldenCase cases[] = {
#include "golden_frames.inc"
  };
  size_t index = 0;
  for (const GoldenCase& c : cases) {
    const FrameRequest q{c.width, c.height, 0, 0, c.width, c.height,
                         c.progressBits, c.cornerFlags, c.directionFlags, c.colour};
    const uint64_t hash = HashOfRequest(q, index++, vxDLLApplyEffect);
    EXPECT_EQ(hash, c.hash) << "{" << c.width << ", " << c.height << ", 0x" << std::hex
                            << c.progressBits << ", 0x" << c.cornerFlags << ", "
                            << c.directionFlags << ", 0x" << c.colour << ", 0x" << hash << "}";
  }
}

}  // namespace
}  // namespace peel
