/*
 * Runs the Windows entry twice with the same settings to predict a frei0r frame. The first run, on
 * blue-green-red copies of the pictures, gives the colours. The second, on frames whose pixels
 * hold serial numbers, tells which source pixel landed where, so that alpha, which 24-bit frames
 * cannot carry, can be looked up in the sources. FirstDifference then compares such a prediction
 * with another picture.
 */
#include "frei0r_reference.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "host_record.h"
#include "peel/screen_corner.h"
#include "plugin/effect_api.h"
#include "test_frames.h"

namespace peel_test {
namespace {

// The plug-in's frames are top row first; the test frames below keep that order.
uint32_t CornerFlagsOf(const char* name) {
  peel::ScreenCorner corner;
  if (!peel::ParseScreenCorner(name, &corner)) {
    // Building a std::string from a null pointer is undefined, so a null name is replaced before
    // the message is joined.
    throw std::invalid_argument(std::string("unknown corner ") + (name ? name : "(null)"));
  }
  return CornerFlagOf(peel::CornerCode(corner, peel::RowOrder::topRowFirst));
}

// Runs the Windows entry over whole frames.
TestFrame ApplyEffect(const TestFrame& a, const TestFrame& b, const PeelSettings& s,
                      uint32_t backColourWord) {
  TestFrame dst(a.frameWidth, a.rows);
  const BitmapHeader header(a.frameWidth);
  const EffApplyParams record =
      HostRecord({dst.Bits(), a.Bits(), b.Bits()}, header,
                 {static_cast<float>(s.progress),  // the nearest float
                  CornerFlagsOf(s.corner), s.reverse ? 1u : 0u, backColourWord, 0, 0,
                  a.frameWidth, a.rows});
  vxDLLApplyEffect(1, &record);
  return dst;
}

// Swaps red and blue and drops alpha; ExpectedFrame swaps them back when it reads the render.
TestFrame BlueGreenRed(const RgbaPicture& p) {
  TestFrame f(p.width, p.height);
  for (int32_t r = 0; r < p.height; ++r) {
    for (int32_t c = 0; c < p.width; ++c) {
      const uint8_t* from = p.Pixel(r, c);
      uint8_t* to = f.Pixel(r, c);
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return f;
}

// Every pixel of both sources carries a distinct non-zero 24-bit number, so
// that a render with a black back tells which source pixel each pixel shows
// (0 on the sheet's back).
TestFrame Numbered(int32_t width, int32_t height, uint32_t first) {
  TestFrame f(width, height);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      const uint32_t n = first + static_cast<uint32_t>(r * width + c);
      uint8_t* to = f.Pixel(r, c);
      to[0] = static_cast<uint8_t>(n);
      to[1] = static_cast<uint8_t>(n >> 8);
      to[2] = static_cast<uint8_t>(n >> 16);
    }
  }
  return f;
}

}  // namespace

RgbaPicture NoisePicture(int32_t width, int32_t height, uint32_t seed) {
  // Four times the width in three-byte pixels gives each row more than the width * 4 bytes copied
  // below.
  TestFrame noise(width * 4, height, 0);
  FillNoise(noise, seed);
  RgbaPicture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (int32_t r = 0; r < height; ++r) {
    // Each row is found through Pixel, so the copy does not depend on TestFrame's row pitch.
    std::memcpy(p.bytes.data() + static_cast<size_t>(r) * width * 4, noise.Pixel(r, 0),
                static_cast<size_t>(width) * 4);
  }
  return p;
}

RgbaPicture ExpectedFrame(const RgbaPicture& a, const RgbaPicture& b, const PeelSettings& s) {
  const uint32_t pixels = static_cast<uint32_t>(a.width * a.height);
  // The highest number is 2 * pixels and must fit in three bytes: 4096 x 2048 gives exactly 2^24
  // and is refused.
  if (2 * pixels >= (1u << 24)) throw std::invalid_argument("picture too large to number");
  const uint32_t colourWord = ColourWord(s.colour[0], s.colour[1], s.colour[2]);
  const TestFrame colours = ApplyEffect(BlueGreenRed(a), BlueGreenRed(b), s, colourWord);
  // Settings must match the colour run, or alpha would come from another pixel. Decoding needs the
  // effect to copy pixels whole, since blended numbers would name wrong ones.
  const TestFrame shown =
      ApplyEffect(Numbered(a.width, a.height, 1), Numbered(a.width, a.height, 1 + pixels), s, 0);

  RgbaPicture want{a.width, a.height, std::vector<uint8_t>(a.bytes.size())};
  for (int32_t r = 0; r < a.height; ++r) {
    for (int32_t c = 0; c < a.width; ++c) {
      const uint8_t* rgb = colours.Pixel(r, c);
      const uint8_t* id = shown.Pixel(r, c);
      const uint32_t n = id[0] | id[1] << 8 | id[2] << 16;
      uint8_t* to = want.Pixel(r, c);
      to[0] = rgb[2];
      to[1] = rgb[1];
      to[2] = rgb[0];
      if (n == 0) {
        to[3] = 255;
      } else {
        const RgbaPicture& source = n <= pixels ? a : b;
        // For 37 x 23, pixels is 851: a holds 1 to 851, b 852 to 1702. So n = 852 picks b, and 851
        // % 851 = 0 gives its first pixel, alpha at byte 3.
        to[3] = source.bytes[((n - 1) % pixels) * 4 + 3];
      }
    }
  }
  return want;
}

// Scans row by row and stops at the first mismatch. Passing 3 for channels leaves alpha out; more
// than 4 would run past the pixel.
std::string FirstDifference(const RgbaPicture& want, const RgbaPicture& got, int channels) {
  std::ostringstream out;
  if (want.width != got.width || want.height != got.height) {
    out << "size " << got.width << "x" << got.height << ", want " << want.width << "x"
        << want.height;
    return out.str();
  }
  for (int32_t r = 0; r < want.height; ++r) {
    for (int32_t c = 0; c < want.width; ++c) {
      for (int k = 0; k < channels; ++k) {
        // Held as int so that the stream prints numbers, not characters.
        const int w = want.Pixel(r, c)[k], g = got.Pixel(r, c)[k];
        if (w == g) continue;
        out << "row " << r << " column " << c << " channel " << "RGBA"[k] << ": " << g
            << ", want " << w;
        return out.str();
      }
    }
  }
  return "";
}

}  // namespace peel_test
