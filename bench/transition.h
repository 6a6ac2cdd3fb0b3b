// transition.h - the frames and pictures every speed measurement uses.
//
//   const std::vector<TransitionFrame> frames = Transition();   // 198 frames
//   Pictures p(1920, 1080);   // noisy outgoing and incoming, destination = outgoing
//
// A transition is progress 0.01 to 0.99 in steps of 0.01, forward, with
// percent and curlAngle formed as the frame entry forms them, once for corner
// code 1 and once for corner code 2 (top-right and bottom-left of a
// top-row-first frame).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "peel/render_peel.h"
#include "peel/screen_corner.h"

namespace peel_bench {

struct TransitionFrame {
  float progress;
  float percent;
  float curlAngle;
  peel::PeelCorner corner;
  peel::ScreenCorner screenCorner;  // the same corner, top row first
};

inline std::vector<TransitionFrame> Transition() {
  std::vector<TransitionFrame> frames;
  for (const peel::ScreenCorner c : {peel::ScreenCorner::TopRight, peel::ScreenCorner::BottomLeft}) {
    const peel::PeelCorner code = peel::CornerCode(c, peel::RowOrder::topRowFirst);
    for (int k = 1; k <= 99; ++k) {
      const float progress = static_cast<float>(k) / 100.0f;
      const float percent = progress * 100.0f;
      frames.push_back({progress, percent, percent + 70.0f, code, c});
    }
  }
  return frames;
}

// 24-bit frames with rows padded to 4 bytes, as the host passes them.
struct Pictures {
  Pictures(int32_t w, int32_t h)
      : width(w), height(h), stride(((w * 3 + 3) / 4) * 4),
        outgoing(static_cast<size_t>(stride) * h), incoming(outgoing.size()) {
    uint32_t x = 12345u;
    for (auto* picture : {&outgoing, &incoming}) {
      for (auto& b : *picture) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
      }
    }
    destination = outgoing;
  }
  // The base copy the frame entry makes anyway: each region row as one block.
  void CopyRegion() {
    for (int32_t r = 0; r < height; ++r) {
      const size_t at = static_cast<size_t>(r) * stride;
      std::memcpy(destination.data() + at, outgoing.data() + at, static_cast<size_t>(width) * 3);
    }
  }
  int32_t width, height, stride;
  std::vector<uint8_t> outgoing, incoming, destination;
};

}  // namespace peel_bench
