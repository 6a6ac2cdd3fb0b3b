// back_look.h - one pixel of the sheet's back in a PeelStyle: the colour, or a
// picture blended over it, shaded by the roll. Shared by every renderer, so
// the plain and the fast ones write the same bytes.
//
//   PeelStyle style = ClampedStyle(request);
//   const PixelPosition p = BackPicturePixel(g, backSample, width, height);
//   WriteStyledBack(pixel, pixelBytes, colour, style, S, picture + offset of p);
#pragma once

#include <cstdint>

#include "peel/float_to_int.h"
#include "peel/peel_geometry.h"
#include "peel/peel_types.h"

namespace peel {

// The style's values inside their ranges; NaN takes the default.
inline PeelStyle ClampedStyle(PeelStyle style) {
  const auto clamp = [](double x, double lo, double hi, double fallback) {
    if (!(x == x)) return fallback;
    return x < lo ? lo : (x > hi ? hi : x);
  };
  style.foldAngle = clamp(style.foldAngle, kMinFoldAngle, kMaxFoldAngle, kDefaultFoldAngle);
  style.rollSize = clamp(style.rollSize, kMinRollSize, kMaxRollSize, 1.0);
  style.backMix = clamp(style.backMix, 0.0, 1.0, 0.0);
  style.light = clamp(style.light, 0.0, 1.0, 1.0);
  return style;
}

// The roll's shade at S: 1 - |S|, lifted towards 1 as the light flattens.
inline double BackLightness(double S, double light) {
  const double f = S < 0.0 ? 1.0 + S : 1.0 - S;
  if (light == 1.0) return f;
  return 1.0 - (1.0 - f) * light;
}

// The canonical pixel of the sheet whose back the sample shows, held inside
// the region: the box reaches past it where the frame is small beside it.
inline PixelPosition BackPicturePixel(const PeelGeometry& g, SamplePoint back, int32_t width,
                                      int32_t height) {
  PixelPosition p = SampleToPixel(g, back);
  if (p.row < 0) p.row = 0;
  if (p.row >= height) p.row = height - 1;
  if (p.column < 0) p.column = 0;
  if (p.column >= width) p.column = width - 1;
  return p;
}

// picture: the picture's pixel at BackPicturePixel, or null for the colour alone.
inline void WriteStyledBack(uint8_t* pixel, int32_t pixelBytes, const BackColour& colour,
                            const PeelStyle& style, double S, const uint8_t* picture) {
  const double f = BackLightness(S, style.light);
  double blue = colour.blue, green = colour.green, red = colour.red;
  if (picture != nullptr && style.backMix != 0.0) {
    const double m = style.backMix;
    blue = blue + (static_cast<double>(picture[0]) - blue) * m;
    green = green + (static_cast<double>(picture[1]) - green) * m;
    red = red + (static_cast<double>(picture[2]) - red) * m;
  }
  pixel[0] = TruncToByte(blue * f);
  pixel[1] = TruncToByte(green * f);
  pixel[2] = TruncToByte(red * f);
  if (pixelBytes == 4) pixel[3] = 255;  // the sheet's back is opaque
}

}  // namespace peel
