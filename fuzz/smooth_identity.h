// smooth_identity.h - the identity fuzz target's smooth case: the fast smooth
// renderer against the plain one, every byte of the buffer, padding included.
//
//   CheckSmoothIdentity(outgoing, incoming, bytes, width, height, pixelBytes, stride,
//                       percent, curlAngle, corner, colour, rangeRows);   // aborts on a difference
//
// rangeRows: the rows of each range of the row-range form, also held to the plain one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "peel/render_peel_smooth.h"
#include "peel/render_peel_smooth_reference.h"

namespace peel_fuzz {

inline void CheckSmoothIdentity(const uint8_t* outgoing, const uint8_t* incoming, size_t bytes,
                                int32_t width, int32_t height, int32_t pixelBytes,
                                int32_t stride, float percent, float curlAngle,
                                peel::PeelCorner corner, peel::BackColour colour,
                                int32_t rangeRows,
                                const peel::PeelStyle& style = peel::PeelStyle{}) {
  // Both start from the same bytes that are neither picture.
  std::vector<uint8_t> fast(bytes, 0xA6), plain(bytes, 0xA6);
  peel::RenderPeelSmoothStyled(outgoing, incoming, fast.data(), width, height, pixelBytes,
                               stride, percent, curlAngle, corner, colour, style);
  peel::RenderPeelSmoothReferenceStyled(outgoing, incoming, plain.data(), width, height,
                                        pixelBytes, stride, percent, curlAngle, corner, colour,
                                        style);
  if (fast != plain) Fail("the fast smooth renderer differs from the plain one");
  // And by ranges of rows, the last range first, as a pool draws it.
  std::vector<uint8_t> ranged(bytes, 0xA6);
  std::vector<double> table(peel::PeelColumnTableSize(width));
  peel::PeelSmoothFrame frame;
  peel::PreparePeelSmoothFrame(&frame, table.data(), table.size(), outgoing, incoming,
                               ranged.data(), width, height, pixelBytes, stride, percent,
                               curlAngle, corner, colour, style);
  for (int32_t end = peel::PeelFrameRows(frame.exact); end > 0; end -= rangeRows) {
    peel::RenderPeelSmoothRows(frame, end - rangeRows, end);
  }
  if (ranged != plain) Fail("the smooth row ranges differ from the plain smooth renderer");
}

}  // namespace peel_fuzz
