// The reference compositor: formula by formula, pixel by pixel, both passes
// over the whole box. RenderPeel must match it byte for byte.
#include "peel/render_peel_reference.h"

#include <cstddef>
#include <cstring>

#include "peel/back_look.h"
#include "peel/float_to_int.h"
#include "peel/peel_geometry.h"

namespace peel {
namespace {

// Canonical (row, column) to a byte offset inside the region, for one corner code.
struct CornerMap {
  // When set, canonical row 0 is the last memory row; mirrorColumns does the same for columns. The
  // geometry is therefore worked out for one corner only, and the others differ just in where the
  // bytes land.
  bool mirrorRows;
  bool mirrorColumns;
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t pixelBytes;

  // With both mirrors, width 4, height 3, stride 12 and 3-byte pixels, canonical (0, 1) is memory
  // row 2, column 2: 2 * 12 + 2 * 3 = byte 30.
  ptrdiff_t Offset(int32_t i, int32_t j) const {
    // Widened to 64 bits before any arithmetic, so that row * stride cannot overflow int32_t on a
    // large picture.
    const int64_t row = mirrorRows ? static_cast<int64_t>(height) - 1 - i : i;
    const int64_t column = mirrorColumns ? static_cast<int64_t>(width) - 1 - j : j;
    return static_cast<ptrdiff_t>(row * stride + column * pixelBytes);
  }
  void CopyPixel(uint8_t* destination, const uint8_t* source, ptrdiff_t to, ptrdiff_t from) const {
    std::memcpy(destination + to, source + from, static_cast<size_t>(pixelBytes));
  }
};

// Codes 1 to 4 fill the map; any other code returns false and leaves it untouched, which makes the
// caller draw nothing.
bool MakeCornerMap(PeelCorner corner, int32_t width, int32_t height, int32_t stride,
                   int32_t pixelBytes, CornerMap* map) {
  switch (corner) {
    case 1: *map = {false, false, width, height, stride, pixelBytes}; return true;
    case 2: *map = {true, true, width, height, stride, pixelBytes}; return true;
    case 3: *map = {false, true, width, height, stride, pixelBytes}; return true;
    case 4: *map = {true, false, width, height, stride, pixelBytes}; return true;
    default: return false;
  }
}

// Rows 0..R that lie inside the region.
int32_t LastVisitedRow(const PeelGeometry& g, int32_t height) {
  return g.lastPeelRow < height ? g.lastPeelRow : height - 1;
}

// First pass: the incoming picture does not move, so source and destination share one offset. It
// scans from column 0, not from firstPeelColumn, since the revealed area can reach left of the
// roll's columns.
void UncoverIncoming(const PeelGeometry& g, const CornerMap& map, const uint8_t* incoming,
                     uint8_t* destination) {
  const int32_t lastRow = LastVisitedRow(g, map.height);
  for (int32_t i = 0; i <= lastRow; ++i) {
    const double v = RowCoordinate(g, i);
    for (int32_t j = 0; j < map.width; ++j) {
      const double u = ColumnCoordinate(g, j);
      if (!IsRevealed(g, u, v)) continue;
      const ptrdiff_t at = map.Offset(i, j);
      map.CopyPixel(destination, incoming, at, at);
    }
  }
}

// The back of the sheet at the back sample: its colour, or its picture seen through.
void WriteBack(const PeelGeometry& g, const CornerMap& map, uint8_t* pixel,
               const BackColour& colour, const PeelStyle& style, const RollSample& r) {
  const uint8_t* picture = nullptr;
  if (style.backPicture != nullptr) {
    // The picture goes through the same map as the region, so it must share the region's stride,
    // pixel size and row order.
    const PixelPosition p = BackPicturePixel(g, r.backSample, map.width, map.height);
    picture = style.backPicture + map.Offset(p.row, p.column);
  }
  WriteStyledBack(pixel, map.pixelBytes, colour, style, r.rollCosine, picture);
}

// One band pixel of the second pass.
void DrawRollPixel(const PeelGeometry& g, const CornerMap& map, const uint8_t* outgoing,
                   const uint8_t* incoming, uint8_t* destination, const BackColour& colour,
                   const PeelStyle& style, int32_t i, int32_t j, double u, double v, double d) {
  const ptrdiff_t at = map.Offset(i, j);
  const RollSample r = RollSamples(g, u, v);
  // The back is tested first because it hides whatever the front or the fringe would show at the
  // same pixel.
  if (InUnitSquare(r.backSample)) {
    WriteBack(g, map, destination + at, colour, style, r);
    return;
  }
  // Returning here keeps what the first pass left. With a curlRadius of 0.1, d = -0.15 stops here
  // while d = -0.05 goes on to the front.
  if (d < -g.curlRadius) return;  // flat sheet under the roll's far half
  if (InUnitSquare(r.frontSample)) {
    const PixelPosition p = SampleToPixel(g, r.frontSample);
    // A sample inside the unit square can still round to a pixel outside the region; the outgoing
    // pixel at this same place is used then, so no read leaves the picture.
    const bool inside = p.column >= 0 && p.column < map.width && p.row >= 0 && p.row < map.height;
    map.CopyPixel(destination, outgoing, at, inside ? map.Offset(p.row, p.column) : at);
    return;
  }
  const double y = r.frontSample.y;
  // Both comparisons are strict: y equal to kFringeLimit, or y of -1 and above, writes nothing and
  // keeps the first pass's pixel.
  if (y < -1.0 && y > kFringeLimit) {
    // Puts the outgoing pixel back where the first pass may already have written incoming.
    map.CopyPixel(destination, outgoing, at, at);
  } else if (y < kFringeLimit) {
    map.CopyPixel(destination, incoming, at, at);
  }
}

void DrawRoll(const PeelGeometry& g, const CornerMap& map, const uint8_t* outgoing,
              const uint8_t* incoming, uint8_t* destination, const BackColour& colour,
              const PeelStyle& style) {
  if (g.firstPeelColumn >= map.width) return;
  const int32_t lastRow = LastVisitedRow(g, map.height);
  // firstPeelColumn can be negative when the box is wider than the region.
  const int32_t firstColumn = g.firstPeelColumn > 0 ? g.firstPeelColumn : 0;
  for (int32_t i = 0; i <= lastRow; ++i) {
    const double v = RowCoordinate(g, i);
    // Constant along the row, so it is formed once and only the column's share of the distance
    // changes with j.
    const double rowTerm = FoldRowTerm(g, v);
    for (int32_t j = firstColumn; j < map.width; ++j) {
      const double u = ColumnCoordinate(g, j);
      const double d = FoldDistanceInRow(g, u, rowTerm);
      if (!InCurlBand(g, d)) continue;
      DrawRollPixel(g, map, outgoing, incoming, destination, colour, style, i, j, u, v, d);
    }
  }
}

}  // namespace

int32_t RenderPeelReference(const uint8_t* outgoing, const uint8_t* incoming,
                            uint8_t* destination, int32_t width, int32_t height,
                            int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                            PeelCorner corner, BackColour backColour) {
  return RenderPeelReferenceStyled(outgoing, incoming, destination, width, height, pixelBytes, stride,
                             percent, curlAngle, corner, backColour, PeelStyle{});
}

// Expects destination to hold the outgoing copy already, as pixels that neither pass writes are
// left alone.
int32_t RenderPeelReferenceStyled(const uint8_t* outgoing, const uint8_t* incoming,
                            uint8_t* destination, int32_t width, int32_t height,
                            int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                            PeelCorner corner, BackColour backColour, const PeelStyle& given) {
  // Clamped once up front, so the geometry and the back's colouring work from the same values.
  const PeelStyle style = ClampedStyle(given);
  CornerMap map{};
  if (width <= 0 || height <= 0 || (pixelBytes != 3 && pixelBytes != 4)) return 1;
  if (!MakeCornerMap(corner, width, height, stride, pixelBytes, &map)) return 1;
  const PeelGeometry g =
      MakePeelGeometry(width, height, percent, curlAngle, style.foldAngle, style.rollSize);
  if (g.lastPeelRow < 0) return 1;
  // Must come before DrawRoll, which overwrites some of these pixels and relies on the rest
  // showing through.
  UncoverIncoming(g, map, incoming, destination);
  DrawRoll(g, map, outgoing, incoming, destination, backColour, style);
  return 1;
}

}  // namespace peel
