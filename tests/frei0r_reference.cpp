#include "frei0r_reference.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "plugin/effect_api.h"
#include "test_frames.h"

namespace peel_test {
namespace {

// A top-row-first frame has the screen's top in memory row 0, so "top-right"
// is memory row 0 and the last column: corner code 1, the host's bit 0x10.
uint32_t CornerFlagsOf(const std::string& corner) {
  if (corner == "top-right") return 0x10;     // code 1
  if (corner == "bottom-right") return 0x20;  // code 4
  if (corner == "top-left") return 0x40;      // code 3
  if (corner == "bottom-left") return 0x80;   // code 2
  throw std::invalid_argument("unknown corner " + corner);
}

// Runs the Windows entry over whole frames.
TestFrame ApplyEffect(const TestFrame& a, const TestFrame& b, const PeelSettings& s,
                      uint32_t backColourWord) {
  TestFrame dst(a.frameWidth, a.rows);
  uint8_t header[40] = {};
  std::memcpy(header + 4, &a.frameWidth, sizeof a.frameWidth);
  EffApplyParams record{};
  record.dstBits = dst.Bits();
  record.frameHeader = header;
  record.srcABits = a.Bits();
  record.srcBBits = b.Bits();
  record.cornerFlags = CornerFlagsOf(s.corner);
  record.directionFlags = s.reverse ? 1u : 0u;
  record.backColourWord = backColourWord;
  record.progress = static_cast<float>(s.progress);  // the nearest float
  record.regionWidth = a.frameWidth;
  record.regionHeight = a.rows;
  vxDLLApplyEffect(1, &record);
  return dst;
}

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
  TestFrame noise(width * 4, height, 0);
  FillNoise(noise, seed);
  RgbaPicture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (int32_t r = 0; r < height; ++r) {
    std::memcpy(p.bytes.data() + static_cast<size_t>(r) * width * 4, noise.Pixel(r, 0),
                static_cast<size_t>(width) * 4);
  }
  return p;
}

RgbaPicture ExpectedFrame(const RgbaPicture& a, const RgbaPicture& b, const PeelSettings& s) {
  const uint32_t pixels = static_cast<uint32_t>(a.width * a.height);
  if (2 * pixels >= (1u << 24)) throw std::invalid_argument("picture too large to number");
  const uint32_t colourWord = s.colour[0] | s.colour[1] << 8 | s.colour[2] << 16;
  const TestFrame colours = ApplyEffect(BlueGreenRed(a), BlueGreenRed(b), s, colourWord);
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
        to[3] = source.bytes[((n - 1) % pixels) * 4 + 3];
      }
    }
  }
  return want;
}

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
