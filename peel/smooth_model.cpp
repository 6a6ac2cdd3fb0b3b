/*
 * Computes an antialiased pixel of a page peel by classifying a 4 x 4 grid of points inside it and
 * averaging the colours of the classes found. MakeSmoothFrame has to succeed first, since it fills
 * the SmoothFrame that the other functions read. SmoothPixel then counts SampleClass results, and
 * MeanOfClasses weights each ClassColour by its count. Edges are smoothed by coverage, while each
 * class's colour is taken once per pixel.
 */
#include "peel/smooth_model.h"


#include "peel/back_look.h"
#include "peel/float_to_int.h"

namespace peel {

bool MakeSmoothFrame(const uint8_t* outgoing, const uint8_t* incoming, int32_t width,
                     int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                     float curlAngle, PeelCorner corner, BackColour colour, SmoothFrame* f,
                     const PeelStyle& given) {
  const PeelStyle style = ClampedStyle(given);
  if (width <= 0 || height <= 0 || (pixelBytes != 3 && pixelBytes != 4)) return false;
  bool rows = false, columns = false;
  // Later code works as if corner 1 were peeled, and Offset mirrors the indices. For corner 2 in a
  // 100 x 50 frame, canonical row 0, column 99 is memory row 49, column 0.
  switch (corner) {
    case 1: break;
    case 2: rows = true; columns = true; break;
    case 3: columns = true; break;
    case 4: rows = true; break;
    default: return false;
  }
  const PeelGeometry g =
      MakePeelGeometry(width, height, percent, curlAngle, style.foldAngle, style.rollSize);
  if (g.lastPeelRow < 0) return false;
  *f = SmoothFrame{g, rows, columns, g.firstPeelColumn < width, width, height, stride,
                   pixelBytes, g.lastPeelRow < height ? g.lastPeelRow : height - 1,
                   outgoing, incoming, colour, style, HasPlainBack(style)};
  return true;
}

SmoothClass SampleClass(const SmoothFrame& f, int32_t j, double u, double v) {
  const PeelGeometry& g = f.g;
  const SmoothClass first = IsRevealed(g, u, v) ? kShowsIncoming : kShowsOutgoing;
  if (!f.bandDrawn || j < g.firstPeelColumn) return first;
  const double d = FoldDistance(g, u, v);
  if (!InCurlBand(g, d)) return first;
  const RollSample r = RollSamples(g, u, v);
  // The back wins where both samples hit the sheet, so it is tested before the front, which counts
  // only from d = -curlRadius up.
  if (InUnitSquare(r.backSample)) return kShowsBack;
  if (d < -g.curlRadius) return first;
  if (InUnitSquare(r.frontSample)) return kShowsFront;
  const double y = r.frontSample.y;
  // Past the sheet's -1 edge, a strip down to kFringeLimit keeps the outgoing pixel; below it the
  // incoming one shows.
  if (y < -1.0 && y > kFringeLimit) return kShowsOutgoing;
  if (y < kFringeLimit) return kShowsIncoming;
  return first;
}

CentreSample CentreOf(const PeelGeometry& g, int32_t i, int32_t j) {
  const RollSample r = RollSamples(g, ColumnCoordinate(g, j), RowCoordinate(g, i));
  return {r.rollCosine, SampleToPixel(g, r.frontSample), SampleToPixel(g, r.backSample)};
}

void ClassColour(const SmoothFrame& f, SmoothClass k, int32_t i, int32_t j,
                 const CentreSample& centre, uint8_t* out) {
  const int bytes = f.pixelBytes;
  const ptrdiff_t at = f.Offset(i, j);
  const uint8_t* from = nullptr;
  if (k == kShowsOutgoing || k == kShowsIncoming) {
    from = (k == kShowsOutgoing ? f.outgoing : f.incoming) + at;
  } else if (k == kShowsBack) {
    const uint8_t* picture = nullptr;
    if (f.style.backPicture != nullptr) {
      // The centre can map off the sheet although a sub-sample hit it, so clamp before indexing
      // the picture.
      PixelPosition p = centre.back;
      p.row = p.row < 0 ? 0 : (p.row >= f.height ? f.height - 1 : p.row);
      p.column = p.column < 0 ? 0 : (p.column >= f.width ? f.width - 1 : p.column);
      picture = f.style.backPicture + f.Offset(p.row, p.column);
    }
    WriteStyledBack(out, 4, f.colour, f.style, centre.rollCosine, picture);
    return;
  } else {
    const PixelPosition p = centre.front;
    const bool inside = p.column >= 0 && p.column < f.width && p.row >= 0 && p.row < f.height;
    from = f.outgoing + (inside ? f.Offset(p.row, p.column) : at);
  }
  for (int b = 0; b < bytes; ++b) out[b] = from[b];
}

void MeanOfClasses(const SmoothFrame& f, const int counts[4], int32_t i, int32_t j,
                   const CentreSample& centre, uint8_t* out) {
  int sums[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    if (counts[k] == 0) continue;
    // Four bytes even for 3-byte pixels, because the back class writes four.
    uint8_t colour[4] = {0, 0, 0, 0};
    ClassColour(f, static_cast<SmoothClass>(k), i, j, centre, colour);
    for (int b = 0; b < 4; ++b) sums[b] += counts[k] * colour[b];
  }
  constexpr int kSamples = kSmoothGrid * kSmoothGrid;
  for (int b = 0; b < f.pixelBytes; ++b) {
    // Ten samples of 200 and six of 100 sum to 2600; (2600 + 8) / 16 gives 163.
    out[b] = static_cast<uint8_t>((sums[b] + kSamples / 2) / kSamples);
  }
}

void SmoothPixel(const SmoothFrame& f, int32_t i, int32_t j, uint8_t* out) {
  int counts[4] = {0, 0, 0, 0};
  for (const double rowOffset : kSmoothOffsets) {
    const double v = SubRowCoordinate(f.g, i, rowOffset);
    for (const double columnOffset : kSmoothOffsets) {
      ++counts[SampleClass(f, j, SubColumnCoordinate(f.g, j, columnOffset), v)];
    }
  }
  // Without back or front samples the centre is never read, so the roll mapping is skipped.
  const bool rolled = counts[kShowsBack] + counts[kShowsFront] > 0;
  MeanOfClasses(f, counts, i, j, rolled ? CentreOf(f.g, i, j) : CentreSample{}, out);
}

}  // namespace peel
