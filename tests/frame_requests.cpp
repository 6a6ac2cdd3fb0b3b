/*
 * Builds a fixed, ordered list of render requests and reduces the rendering of each to one 64-bit
 * hash. The caller passes a request together with its index, and the index seeds the noise, so
 * inserting or reordering values in the tables below changes the hashes of the requests that move.
 * Both request lists are built on first use and then shared by reference.
 */
#include "frame_requests.h"

#include <cstdio>
#include <cstring>

#include "host_record.h"
#include "test_frames.h"

namespace peel_test {
namespace {

struct Layout {
  int32_t frameWidth, rows, x, y, width, height;
};

// Odd and even sizes, whole frames and regions inside larger ones.
constexpr Layout kLayouts[] = {
    {160, 120, 0, 0, 160, 120}, {161, 121, 0, 0, 161, 121}, {97, 63, 0, 0, 97, 63},
    {200, 150, 13, 7, 151, 101}, {64, 48, 1, 2, 61, 45},    {33, 20, 5, 3, 1, 9},
    {7, 5, 0, 0, 7, 5},          {2, 3, 0, 0, 2, 3},        {1, 1, 0, 0, 1, 1},
    {641, 3, 0, 0, 641, 3},      {3, 200, 1, 0, 2, 200},    {640, 480, 0, 0, 640, 480},
};

// End frames (both zeros, 1.0), the single-precision rounding traps, plain
// values across the run, and the floats just beside 1.0.
constexpr uint32_t kProgressBits[] = {
    0x00000000, 0x80000000, 0x3F800000, 0x3F7FFFFF, 0x3F800001, 0x3E00001C, 0x3DCCCCCD /*0.1*/,
    0x3E99999A /*0.3*/, 0x3F000000 /*0.5*/, 0x3F666666 /*0.9*/, 0x3E800000 /*0.25*/,
    0x3F333333 /*0.7*/, 0x3D4CCCCD /*0.05*/, 0x3F7D70A4 /*0.99*/, 0x00000001};

// Besides the four single corners, this covers no corner bit at all and two bits at once.
constexpr uint32_t kCornerFlags[] = {0x10, 0x20, 0x40, 0x80, 0x00, 0xC0};
constexpr uint32_t kDirectionFlags[] = {0, 1};
constexpr uint32_t kColourWords[] = {0x00FF8040, 0x00000000, 0x00FFFFFF, 0xFF123456, 0x0000FF00};

std::vector<FrameRequest> BuildTable() {
  std::vector<FrameRequest> table;
  // The colour is cycled rather than crossed with the rest, which keeps the table at 12 * 15 * 6 *
  // 2 = 2160 requests. Five colours share no factor with the 12 corner and direction pairs, so
  // each pair meets all five within five successive progress values.
  size_t n = 0;
  for (const Layout& l : kLayouts)
    for (const uint32_t progress : kProgressBits)
      for (const uint32_t corner : kCornerFlags)
        for (const uint32_t direction : kDirectionFlags)
          table.push_back({l.frameWidth, l.rows, l.x, l.y, l.width, l.height, progress, corner,
                           direction, kColourWords[n++ % (sizeof kColourWords / 4)]});
  return table;
}

}  // namespace

const std::vector<FrameRequest>& FrameRequests() {
  static const std::vector<FrameRequest> table = BuildTable();
  return table;
}

std::string Describe(const FrameRequest& q) {
  char text[160];
  std::snprintf(text, sizeof text,
                "frame %dx%d region %d,%d %dx%d progress 0x%08X corner 0x%02X direction %u "
                "colour 0x%08X",
                q.frameWidth, q.rows, q.regionX, q.regionY, q.regionWidth, q.regionHeight,
                q.progressBits, q.cornerFlags, q.directionFlags, q.backColourWord);
  return text;
}

uint64_t HashOfRequest(const FrameRequest& q, size_t index, ApplyEffectFn apply) {
  TestFrame a(q.frameWidth, q.rows), b(q.frameWidth, q.rows), dst(q.frameWidth, q.rows);
  // Three seeds per request keep the pictures apart: index 0 uses 1, 2 and 3, index 1 uses 4, 5
  // and 6. The destination is noise too, so bytes the call leaves alone still hash the same on
  // each run.
  const uint32_t seed = static_cast<uint32_t>(index) * 3u;
  FillNoise(a, seed + 1);
  FillNoise(b, seed + 2);
  FillNoise(dst, seed + 3);
  const BitmapHeader header(q.frameWidth);
  const EffApplyParams record =
      HostRecord({dst.Bits(), a.Bits(), b.Bits()}, header,
                 {FloatFromBits(q.progressBits), q.cornerFlags, q.directionFlags,
                  q.backColourWord, q.regionX, q.regionY, q.regionWidth, q.regionHeight});

  const int32_t result = apply(1, &record);
  const uint64_t hash = Fnv1a(dst.bytes.data(), dst.bytes.size());
  // Flipping the hash makes a wrong return value show even when the pixels are right.
  return result == 1 ? hash : ~hash;
}

const std::vector<GoldenRequest>& GoldenRequests() {
  struct GoldenCase {
    int32_t width, height;
    uint32_t progressBits;
    uint32_t cornerFlags, directionFlags, colour;
    uint64_t hash;
  };
  static const std::vector<GoldenRequest> requests = [] {
    const GoldenCase cases[] = {
#include "golden_frames.inc"
    };
    std::vector<GoldenRequest> all;
    for (const GoldenCase& c : cases) {
      // The region starts at 0,0 and spans the frame, so a case stores its size only once.
      all.push_back({{c.width, c.height, 0, 0, c.width, c.height, c.progressBits, c.cornerFlags,
                      c.directionFlags, c.colour},
                     c.hash});
    }
    return all;
  }();
  return requests;
}

}  // namespace peel_test
