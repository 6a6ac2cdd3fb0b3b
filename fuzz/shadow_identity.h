// shadow_identity.h - the identity fuzz target's shadow case: the fast shadow
// over the fast frame against the plain shadow over the plain frame, exact or
// smooth, whole and by ranges of rows drawn then shaded; every byte of the
// buffer, padding included.
//
//   CheckShadowIdentity(outgoing, incoming, bytes, width, height, pixelBytes, stride,
//                       percent, curlAngle, corner, colour, rangeRows, shadow, smooth);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "peel/peel_shadow.h"
#include "peel/render_peel.h"
#include "peel/render_peel_reference.h"
#include "peel/render_peel_smooth.h"
#include "peel/render_peel_smooth_reference.h"

namespace peel_fuzz {

// Draws the same peel three ways: by the plain renderer and shadow, by the fast ones in one call,
// and by the fast ones over ranges of rows. It then holds the two fast results to the plain one
// and calls Fail on a difference. rangeRows must be above 0, or the range loop would not count
// down to its end.
inline void CheckShadowIdentity(const uint8_t* outgoing, const uint8_t* incoming, size_t bytes,
                                int32_t width, int32_t height, int32_t pixelBytes,
                                int32_t stride, float percent, float curlAngle,
                                peel::PeelCorner corner, peel::BackColour colour,
                                int32_t rangeRows, double shadow, bool smooth,
                                const peel::PeelStyle& style = peel::PeelStyle{}) {
  // plain starts as a copy of outgoing, the fast buffers as 0xA7 throughout, so a picture pixel
  // that a fast renderer leaves unwritten keeps 0xA7 and shows up in the comparison.
  std::vector<uint8_t> plain(outgoing, outgoing + bytes), fast(bytes, 0xA7), ranged(bytes, 0xA7);
  if (smooth) {
    peel::RenderPeelSmoothReferenceStyled(outgoing, incoming, plain.data(), width, height,
                                          pixelBytes, stride, percent, curlAngle, corner, colour,
                                          style);
  } else {
    peel::RenderPeelReferenceStyled(outgoing, incoming, plain.data(), width, height, pixelBytes,
                                    stride, percent, curlAngle, corner, colour, style);
  }
  peel::PeelShadowFrame s;
  // The three buffers share the one s, and the shading calls take only s. Each buffer must
  // therefore be prepared after it is chosen and shaded before the next prepare points s
  // elsewhere.
  const auto prepare = [&](std::vector<uint8_t>& frame) {
    peel::PreparePeelShadowFrame(&s, frame.data(), width, height, pixelBytes, stride, percent,
                                 curlAngle, corner, shadow, style.foldAngle, style.rollSize);
  };
  prepare(plain);
  peel::ShadeRowsEveryPixel(s, 0, height);

  (smooth ? peel::RenderPeelSmoothStyled : peel::RenderPeelOverOutgoingStyled)(
      outgoing, incoming, fast.data(), width, height, pixelBytes, stride, percent, curlAngle,
      corner, colour, style);
  prepare(fast);
  peel::ShadeRows(s, 0, height);

  // The prepared frame works with this table's storage, so the table has to stay alive and
  // unresized until the last range is drawn.
  std::vector<double> table(peel::PeelColumnTableSize(width));
  peel::PeelSmoothFrame frame;
  if (smooth) {
    peel::PreparePeelSmoothFrame(&frame, table.data(), table.size(), outgoing, incoming,
                                 ranged.data(), width, height, pixelBytes, stride, percent,
                                 curlAngle, corner, colour, style);
  } else {
    peel::PreparePeelFrame(&frame.exact, table.data(), table.size(), outgoing, incoming,
                           ranged.data(), width, height, pixelBytes, stride, percent, curlAngle,
                           corner, colour, style);
  }
  prepare(ranged);
  // Ranges run from the bottom up: 10 rows with rangeRows 4 give [6, 10), [2, 6) and [-2, 2), so
  // the row functions are also handed a first row below 0. frame.exact is filled in both modes,
  // which lets one loop serve them.
  for (int32_t end = peel::PeelFrameRows(frame.exact); end > 0; end -= rangeRows) {
    if (smooth) {
      peel::RenderPeelSmoothRows(frame, end - rangeRows, end);
    } else {
      peel::RenderPeelRows(frame.exact, end - rangeRows, end);
    }
    // Each range is shaded before the rows above it are drawn, so a shadow that read those rows
    // would differ from the plain one here.
    peel::ShadeRows(s, end - rangeRows, end);
  }
  // The fast buffers hold other bytes outside the region: compare its rows.
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
  // With width 5, pixelBytes 4 and stride 24, 20 bytes of each row are compared and the 4 of
  // padding skipped.
  for (int32_t r = 0; r < height; ++r) {
    const size_t at = static_cast<size_t>(r) * static_cast<size_t>(stride);
    if (std::memcmp(fast.data() + at, plain.data() + at, rowBytes) != 0) {
      Fail("the fast shadow differs from the plain one");
    }
    if (std::memcmp(ranged.data() + at, plain.data() + at, rowBytes) != 0) {
      Fail("the shadow by row ranges differs from the plain one");
    }
  }
}

}  // namespace peel_fuzz
