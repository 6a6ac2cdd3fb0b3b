// identity_requests.h - requests the fast renderer must draw byte for byte as
// the reference renderer does, and the comparison itself. Shared by the native
// suite and the 32-bit run under wine.
//
//   for (const IdentityRequest& q : RandomRequests()) {
//     std::string why = FirstDifference(q, FastVariants());   // "" when identical
//   }
//
// Each request renders into copies of one noisy frame (seeded by the request)
// with guard bytes before and after it, and every byte of that buffer counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peel/render_peel.h"
#include "peel/render_peel_lanes.h"

namespace peel_test {

struct IdentityRequest {
  int32_t width, height, pixelBytes;
  int32_t x, y, frameRows, stride;  // the region's place in its frame
  float percent, curlAngle;
  peel::PeelCorner corner;
  peel::BackColour colour;
  uint32_t seed;
};

std::string Describe(const IdentityRequest& q);

// A seeded table: widths 1 to 700, regions inside larger frames, progress as
// the frame entry forms it (edge patterns among random ones), both directions,
// all corners and some invalid ones, random colours, 3- and 4-byte pixels.
std::vector<IdentityRequest> RandomRequests();
// Sizes at the edges of the runs (1x1, one row, one column, 700 wide) at every
// edge progress pattern, in every corner, both directions and pixel sizes.
std::vector<IdentityRequest> EdgeSizeRequests();
// Arguments only a direct caller passes: negative, not-a-number, infinite, far
// out of range, and curl angles that do not follow percent.
std::vector<IdentityRequest> DirectArgumentRequests();

// The fast renderer as products call it, and with each set of lanes this
// processor can run.
struct FastVariant {
  std::string name;
  peel::LaneKernels kernels;  // unused for RenderPeel itself
  bool chosen;                // RenderPeel, which picks its own
  bool overOutgoing = false;  // RenderPeelOverOutgoing, held to a copy then the reference
  // PreparePeelFrame and RenderPeelRows in ranges of this many rows, the last
  // range first (held as overOutgoing); without a column table when noTable.
  int32_t rangeRows = 0;
  bool noTable = false;
};
std::vector<FastVariant> FastVariants();

// The buffers one request renders with, each the frame plus kRequestGuard bytes
// before and after it, filled with noise seeded by the request.
constexpr size_t kRequestGuard = 37;
struct RequestBuffers {
  std::vector<uint8_t> outgoing, incoming, frame;
  size_t at;  // the region's first byte
};
RequestBuffers NoisyBuffers(const IdentityRequest& q);

// "" when every variant's buffer equals the reference's, else the first difference.
std::string FirstDifference(const IdentityRequest& q, const std::vector<FastVariant>& variants);

}  // namespace peel_test
