// RenderPeel against the plain reference renderer: byte for byte, guard bytes
// and the frame around the region included, over a seeded table of requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "peel/render_peel.h"
#include "peel/render_peel_reference.h"

namespace peel {
namespace {

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

struct Request {
  int32_t width, height, pixelBytes;
  int32_t x, y, frameRows, stride;
  float percent, curlAngle;
  PeelCorner corner;
  BackColour colour;
};

::std::ostream& operator<<(::std::ostream& os, const Request& q) {
  return os << q.width << "x" << q.height << " pixelBytes " << q.pixelBytes << " at (" << q.x
            << ", " << q.y << ") stride " << q.stride << " percent 0x" << std::hex
            << Bits(q.percent) << " curlAngle 0x" << Bits(q.curlAngle) << std::dec << " corner "
            << q.corner << " colour " << q.colour.red << "/" << q.colour.green << "/"
            << q.colour.blue;
}

// Renders q with both renderers into copies of one noisy frame; the frames must match.
void ExpectSameFrames(const Request& q, uint32_t seed) {
  constexpr size_t kGuard = 37;
  const size_t size = kGuard * 2 + static_cast<size_t>(q.stride) * q.frameRows;
  std::mt19937 noise(seed);
  std::vector<uint8_t> outgoing(size), incoming(size), fast(size);
  for (auto* frame : {&outgoing, &incoming, &fast}) {
    for (auto& b : *frame) b = static_cast<uint8_t>(noise());
  }
  std::vector<uint8_t> plain = fast;
  const size_t at = kGuard + static_cast<size_t>(q.y) * q.stride + q.x * q.pixelBytes;
  RenderPeel(outgoing.data() + at, incoming.data() + at, fast.data() + at, q.width, q.height,
             q.pixelBytes, q.stride, q.percent, q.curlAngle, q.corner, q.colour);
  RenderPeelReference(outgoing.data() + at, incoming.data() + at, plain.data() + at, q.width,
                      q.height, q.pixelBytes, q.stride, q.percent, q.curlAngle, q.corner, q.colour);
  if (fast == plain) return;
  size_t k = 0;
  while (fast[k] == plain[k]) ++k;
  const ptrdiff_t inFrame = static_cast<ptrdiff_t>(k) - static_cast<ptrdiff_t>(kGuard);
  ADD_FAILURE() << q << ": first difference at frame byte " << inFrame << " (row "
                << (inFrame >= 0 ? inFrame / q.stride : -1) << ", byte "
                << (inFrame >= 0 ? inFrame % q.stride : inFrame) << "): fast " << int{fast[k]}
                << ", reference " << int{plain[k]};
}

// The progress patterns the frame entry can hand on, edge cases first.
const uint32_t kProgressPatterns[] = {
    0x3F7FFFFF,  // just below 1: percent 99.99999, curlAngle 170
    0x3E00001C,  // percent and curlAngle need one rounding each
    0x3DCCCCCD,  // 0.1
    0x3E800000,  // 0.25
    0x3F000000,  // 0.5
    0x3F333333,  // 0.7, past the point where the outgoing sheet is gone
    0x00000001,  // the smallest float
    0x0DA24260,  // about 1e-30
    0x33D6BF95,  // about 1e-7
    0x3F800001,  // just above 1
    0x3FC00000,  // 1.5
    0x4B189680,  // 1e7: the box extent wraps around
};

// percent and curlAngle as the frame entry forms them, in 32-bit steps.
void FromProgress(float progress, bool reverse, Request* q) {
  float percent = progress * 100.0f;
  if (reverse) percent = 100.0f - percent;
  q->percent = percent;
  q->curlAngle = q->percent + 70.0f;
}

Request RandomRequest(std::mt19937& rng) {
  const auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  Request q{};
  // Mostly small and medium regions, now and then up to 700 wide or 1 high.
  q.width = pick(0, 3) == 0 ? pick(1, 700) : pick(1, 120);
  q.height = pick(0, 3) == 0 ? pick(1, 300) : pick(1, 90);
  q.pixelBytes = pick(0, 2) == 0 ? 4 : 3;
  q.x = pick(0, 9);
  q.y = pick(0, 5);
  const int32_t frameWidth = q.x + q.width + pick(0, 9);
  q.frameRows = q.y + q.height + pick(0, 5);
  q.stride = ((frameWidth * q.pixelBytes + 3) / 4) * 4 + 4 * pick(0, 2);
  const int32_t kind = pick(0, 9);
  if (kind < 3) {
    const uint32_t pattern = kProgressPatterns[pick(0, std::size(kProgressPatterns) - 1)];
    FromProgress(FromBits(pattern), pick(0, 1) == 1, &q);
  } else {
    FromProgress(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng), pick(0, 1) == 1, &q);
  }
  q.corner = pick(0, 30) == 0 ? pick(-1, 6) : pick(1, 4);
  q.colour = {static_cast<double>(pick(0, 255)), static_cast<double>(pick(0, 255)),
              static_cast<double>(pick(0, 255))};
  return q;
}

TEST(RenderPeelIdentity, MatchesTheReferenceOnARandomTable) {
  std::mt19937 rng(20240611);
  for (int k = 0; k < 3000; ++k) {
    const Request q = RandomRequest(rng);
    ExpectSameFrames(q, static_cast<uint32_t>(k));
    if (HasFailure()) return;  // one report is enough to go on
  }
}

// Sizes at the edges of the row and column runs, at every progress pattern,
// in every corner, both directions, both pixel sizes.
TEST(RenderPeelIdentity, MatchesTheReferenceOnEdgeSizes) {
  struct Size {
    int32_t width, height;
  };
  const Size sizes[] = {{1, 1},   {1, 9},   {9, 1},   {2, 2},   {3, 5},
                        {700, 2}, {699, 1}, {2, 300}, {64, 48}, {161, 121}};
  uint32_t seed = 1;
  for (const Size& size : sizes) {
    for (const uint32_t pattern : kProgressPatterns) {
      for (const PeelCorner corner : {1, 2, 3, 4}) {
        for (const int32_t variant : {0, 1, 2, 3}) {
          const bool reverse = variant & 1;
          Request q{size.width, size.height, variant & 2 ? 4 : 3, 1, 1, size.height + 2, 0};
          q.stride = (((size.width + 2) * q.pixelBytes + 3) / 4) * 4;
          FromProgress(FromBits(pattern), reverse, &q);
          q.corner = corner;
          q.colour = {255, static_cast<double>(seed % 256), 0};
          ExpectSameFrames(q, ++seed);
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Arguments only a direct caller passes: negative, not-a-number, far out of range,
// and a curlAngle that does not follow percent.
TEST(RenderPeelIdentity, MatchesTheReferenceOnDirectArguments) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float percent, curlAngle;
  } cases[] = {{-5.0f, 65.0f},   {-0.0f, 70.0f}, {1e-16f, 70.0f},  {nan, nan},
               {nan, 120.0f},    {50.0f, nan},   {50.0f, -40.0f},  {50.0f, -32.7042f},
               {50.0f, 1e30f},   {30.0f, 0.0f},  {200.0f, 270.0f}, {1e9f, 1e9f},
               {3e9f, 70.0f},    {inf, inf},     {-inf, 70.0f},    {36.6f, 106.6f},
               {100.0f, 170.0f}, {60.0f, 500.0f}};
  uint32_t seed = 100;
  for (const auto& c : cases) {
    for (const PeelCorner corner : {1, 2, 3, 4}) {
      for (const int32_t pixelBytes : {3, 4}) {
        for (const int32_t width : {1, 57, 300}) {
          Request q{width, 41, pixelBytes, 2, 1, 43, 0};
          q.stride = (((width + 3) * pixelBytes + 3) / 4) * 4;
          q.percent = c.percent;
          q.curlAngle = c.curlAngle;
          q.corner = corner;
          q.colour = {17, 230, 111};
          ExpectSameFrames(q, ++seed);
          if (HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace peel
