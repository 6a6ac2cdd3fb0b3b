// frame_match.h - how near a frame drawn another way (a GPU, a browser) comes
// to the library's, and test pictures with the structure of real ones.
//
//   peel_test::FrameMatch m = peel_test::MatchFrames(got, want, width, height);
//   EXPECT_TRUE(m.Close()) << m.Describe();   // PSNR >= 40 dB, 99.5 % within 2
//
// Frames are RGBA bytes, rows top first, packed; alpha is not compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peel_test {

struct FrameMatch {
  double psnr;          // over the colour channels, dB (infinite when equal)
  double withinTwo;     // share of pixels whose channels all differ by 2 or less
  int maxDifference;    // largest channel difference
  bool Close() const { return psnr >= 40.0 && withinTwo >= 0.995; }
  std::string Describe() const;
};

FrameMatch MatchFrames(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                       int32_t width, int32_t height);

// Smooth gradients, soft shapes and a few hard edges and fine lines; opaque.
std::vector<uint8_t> StructuredPicture(int32_t width, int32_t height, uint32_t seed);

}  // namespace peel_test
