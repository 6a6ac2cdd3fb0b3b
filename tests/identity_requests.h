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

#include "peel/peel_geometry.h"
#include "peel/render_peel.h"
#include "peel/render_peel_lanes.h"

namespace peel_test {

// The look controls of a request; the defaults are the usual frames.
enum class BackPicture { none, outgoing, own };  // own: a noise picture of its own
struct RequestLook {
  double foldAngle = peel::kDefaultFoldAngle;
  double rollSize = 1.0;
  double backMix = 0.0;
  double light = 1.0;
  BackPicture picture = BackPicture::none;
};

struct IdentityRequest {
  int32_t width, height, pixelBytes;
  int32_t x, y, frameRows, stride;  // the region's place in its frame
  float percent, curlAngle;
  peel::PeelCorner corner;
  peel::BackColour colour;
  uint32_t seed;
  RequestLook look = {};
};

// The picture an own back shows: the size of q's buffers, noise of its own.
std::vector<uint8_t> OwnBackPicture(const IdentityRequest& q);
// The renderers' style for q, with its buffers' outgoing picture and own picture
// (both the whole buffers; the region starts at byte at).
peel::PeelStyle StyleOf(const IdentityRequest& q, const std::vector<uint8_t>& outgoing,
                        const std::vector<uint8_t>& own, size_t at);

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
// The box's last row R at the region's last row: the first percent where
// R = height - 1, the last before R = height, the first with R = height and
// the first with R = height + 1, for tiny, odd and padded regions.
std::vector<IdentityRequest> LastRowRequests();
// Boxes of one or two columns, and of two rows (R = 1): the smallest the
// smooth renderer's edge search declines, and the narrowest runs.
std::vector<IdentityRequest> NarrowBoxRequests();
// Boxes overhanging the region's first column (o < 0) with a front sample that
// rounding puts one column left of the region.
std::vector<IdentityRequest> OverhangRequests();
// Requests whose pixel at canonical row R, column width - 1 has d exactly 0 and
// is drawn (R < height): the far end of the band is inclusive there.
std::vector<IdentityRequest> FoldEndRequests();
// Random requests in other looks: fold angles across and past their range,
// roll sizes, the outgoing picture or a picture of its own on the back at
// several blends, lights from full to flat, and values a host clamps (NaN too).
std::vector<IdentityRequest> LookRequests();

// The smallest positive percent (curl angle percent + 70) whose geometry for a
// width x height region satisfies test, 0 when none up to 1000 does; test must
// turn true and stay true as percent grows.
float FirstPercentWhere(int32_t width, int32_t height,
                        bool (*test)(const peel::PeelGeometry& g, int32_t target),
                        int32_t target);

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
// before and after it: the region filled with noise seeded by the request,
// every other byte a guard of its buffer (GuardByte), one value before the
// region, one after it and one beside it (the rest of its rows, the padding).
constexpr size_t kRequestGuard = 37;
enum class GuardPlace { before, after, beside };
// The guard of buffer 0 (outgoing), 1 (incoming) or 2 (destination) at a place.
uint8_t GuardByte(int buffer, GuardPlace place);
// "" when every byte of buffer outside q's region is the destination's guard,
// else where the first one differs.
std::string GuardDifference(const IdentityRequest& q, const std::vector<uint8_t>& buffer,
                            size_t at);
struct RequestBuffers {
  std::vector<uint8_t> outgoing, incoming, frame;
  size_t at;  // the region's first byte
};
RequestBuffers NoisyBuffers(const IdentityRequest& q);

// "" when every variant's buffer equals the reference's and the reference kept
// the destination's guards, else the first difference.
std::string FirstDifference(const IdentityRequest& q, const std::vector<FastVariant>& variants);

}  // namespace peel_test
