// How close the exact and the smooth renderer come to the model's true picture
// along the edges.
//
// The truth is the model's mean over 16 x 16 sub-samples of every pixel, each
// sub-sample with its own colour (the back shaded by its own S, unrounded; the
// front from its own front sample). Over the pixels next to a change of class
// (the centre's class differs within the 3 x 3 pixels around it) whose 256
// sub-samples fall in more than one class, it prints the RMS error of both
// renderers' bytes against the truth, per frame of a whole 1920 x 1080
// transition (progress 0.01 to 0.99, corners 1 and 2), and in all.
//
//   build/release/bench/peel_smooth_quality [width height]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "peel/render_peel.h"
#include "peel/render_peel_smooth.h"
#include "peel/smooth_model.h"
#include "transition.h"

namespace {

using peel::SmoothClass;
using peel::SmoothFrame;

constexpr int kTruthGrid = 16;
const peel::BackColour kColour{40, 120, 230};

// Smooth pictures with detail, so the folded front's sampling shows too.
void Paint(std::vector<uint8_t>* picture, int32_t w, int32_t h, int32_t stride, int kind) {
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t k = 0; k < w; ++k) {
      uint8_t* p = picture->data() + static_cast<size_t>(r) * stride + k * 3;
      const double x = static_cast<double>(k) / w, y = static_cast<double>(r) / h;
      const double wave = std::sin((kind ? 31.0 : 23.0) * (x + (kind ? -0.6 : 0.4) * y));
      p[0] = static_cast<uint8_t>(kind ? 60 + 150 * y : 200 - 150 * x);
      p[1] = static_cast<uint8_t>(128 + 100 * wave);
      p[2] = static_cast<uint8_t>(kind ? 220 - 180 * x * y : 40 + 180 * y);
    }
  }
}

// The truth of pixel (i, j) into truth[0..2]; false when all its sub-samples agree.
bool Truth(const SmoothFrame& f, int32_t i, int32_t j, double* truth) {
  const peel::PeelGeometry& g = f.g;
  double sum[3] = {0, 0, 0};
  int classes = 0;
  for (int a = 0; a < kTruthGrid; ++a) {
    const double v = peel::SubRowCoordinate(g, i, (a + 0.5) / kTruthGrid - 0.5);
    for (int b = 0; b < kTruthGrid; ++b) {
      const double u = peel::SubColumnCoordinate(g, j, (b + 0.5) / kTruthGrid - 0.5);
      const SmoothClass k = peel::SampleClass(f, j, u, v);
      classes |= 1 << k;
      const ptrdiff_t at = f.Offset(i, j);
      if (k == peel::kShowsOutgoing || k == peel::kShowsIncoming) {
        const uint8_t* p = (k == peel::kShowsOutgoing ? f.outgoing : f.incoming) + at;
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
        continue;
      }
      const peel::RollSample r = peel::RollSamples(g, u, v);
      if (k == peel::kShowsBack) {
        const double shade = 1.0 - std::fabs(r.rollCosine);
        sum[0] += kColour.blue * shade;
        sum[1] += kColour.green * shade;
        sum[2] += kColour.red * shade;
        continue;
      }
      const peel::PixelPosition q = peel::SampleToPixel(g, r.frontSample);
      const bool inside = q.column >= 0 && q.column < f.width && q.row >= 0 && q.row < f.height;
      const uint8_t* p = f.outgoing + (inside ? f.Offset(q.row, q.column) : at);
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
  }
  for (int c = 0; c < 3; ++c) truth[c] = sum[c] / (kTruthGrid * kTruthGrid);
  return (classes & (classes - 1)) != 0;
}

struct Errors {
  double exact = 0, smooth = 0;  // sums of squared byte errors
  long channels = 0;
  long pixels = 0;
};

Errors MeasureFrame(const peel_bench::Pictures& p, const peel_bench::TransitionFrame& t) {
  std::vector<uint8_t> exact(p.outgoing.size()), smooth(p.outgoing.size());
  peel::RenderPeelOverOutgoing(p.outgoing.data(), p.incoming.data(), exact.data(), p.width,
                               p.height, 3, p.stride, t.percent, t.curlAngle, t.corner, kColour);
  peel::RenderPeelSmooth(p.outgoing.data(), p.incoming.data(), smooth.data(), p.width, p.height,
                         3, p.stride, t.percent, t.curlAngle, t.corner, kColour);
  SmoothFrame f{};
  Errors e;
  if (!peel::MakeSmoothFrame(p.outgoing.data(), p.incoming.data(), p.width, p.height, 3,
                             p.stride, t.percent, t.curlAngle, t.corner, kColour, &f)) {
    return e;
  }
  // The class of every centre of the box's rows.
  const int32_t rows = f.lastRow + 1;
  std::vector<uint8_t> centre(static_cast<size_t>(rows) * p.width);
  for (int32_t i = 0; i < rows; ++i) {
    const double v = peel::RowCoordinate(f.g, i);
    for (int32_t j = 0; j < p.width; ++j) {
      centre[static_cast<size_t>(i) * p.width + j] =
          peel::SampleClass(f, j, peel::ColumnCoordinate(f.g, j), v);
    }
  }
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < p.width; ++j) {
      const uint8_t k = centre[static_cast<size_t>(i) * p.width + j];
      bool edge = false;
      for (int32_t di = -1; di <= 1 && !edge; ++di) {
        for (int32_t dj = -1; dj <= 1 && !edge; ++dj) {
          const int32_t r = i + di, c = j + dj;
          if (r < 0 || r >= rows || c < 0 || c >= p.width) continue;
          edge = centre[static_cast<size_t>(r) * p.width + c] != k;
        }
      }
      double truth[3];
      if (!edge || !Truth(f, i, j, truth)) continue;
      const ptrdiff_t at = f.Offset(i, j);
      for (int c = 0; c < 3; ++c) {
        e.exact += (exact[at + c] - truth[c]) * (exact[at + c] - truth[c]);
        e.smooth += (smooth[at + c] - truth[c]) * (smooth[at + c] - truth[c]);
      }
      e.channels += 3;
      ++e.pixels;
    }
  }
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 1920, height = 1080;
  if (argc == 3) {
    width = std::atoi(argv[1]);
    height = std::atoi(argv[2]);
  }
  if (argc == 2 || argc > 3 || width < 2 || height < 2 || width > 8192 || height > 8192) {
    std::fprintf(stderr, "usage: peel_smooth_quality [width height] (2 to 8192 each)\n");
    return 2;
  }
  peel_bench::Pictures p(width, height);
  Paint(&p.outgoing, width, height, p.stride, 0);
  Paint(&p.incoming, width, height, p.stride, 1);
  const std::vector<peel_bench::TransitionFrame> frames = peel_bench::Transition();
  std::vector<Errors> results(frames.size());
  std::vector<std::thread> workers;
  const unsigned threads = 6;
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([&, w] {
      for (size_t k = w; k < frames.size(); k += threads) results[k] = MeasureFrame(p, frames[k]);
    });
  }
  for (std::thread& t : workers) t.join();
  Errors all;
  for (size_t k = 0; k < frames.size(); ++k) {
    const Errors& e = results[k];
    all.exact += e.exact;
    all.smooth += e.smooth;
    all.channels += e.channels;
    all.pixels += e.pixels;
    if (e.channels == 0) continue;
    std::printf("corner %d progress %.2f: %ld edge pixels, RMS exact %.2f smooth %.2f\n",
                frames[k].corner, frames[k].progress, e.pixels,
                std::sqrt(e.exact / e.channels), std::sqrt(e.smooth / e.channels));
  }
  const double exactRms = std::sqrt(all.exact / all.channels);
  const double smoothRms = std::sqrt(all.smooth / all.channels);
  std::printf("summary %dx%d: %ld edge pixels, RMS exact %.2f smooth %.2f, smooth/exact %.3f\n",
              width, height, all.pixels, exactRms, smoothRms, smoothRms / exactRms);
  return 0;
}
