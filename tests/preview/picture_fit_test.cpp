#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/peel_preview/picture.h"

namespace peel_preview {
namespace {

namespace fs = std::filesystem;

constexpr Rgb kBars{1, 2, 3};

// Thirds of red, green and blue from left to right, `width` x `height`.
Picture Thirds(int32_t width, int32_t height) {
  Picture p(width, height);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      p.Pixel(row, column)[3 * column / width] = 255;
    }
  }
  return p;
}

bool IsBars(const Picture& p, int32_t row, int32_t column) {
  const uint8_t* px = p.Pixel(row, column);
  return px[0] == kBars.red && px[1] == kBars.green && px[2] == kBars.blue;
}

// The channel (0 red, 1 green, 2 blue) that dominates a pixel.
int Strongest(const Picture& p, int32_t row, int32_t column) {
  const uint8_t* px = p.Pixel(row, column);
  return px[0] >= px[1] && px[0] >= px[2] ? 0 : (px[1] >= px[2] ? 1 : 2);
}

TEST(FitPicture, ContainCoverAndStretch) {
  // A wide picture in a square frame: bars above and below, or the middle third.
  const Picture wide = Thirds(12, 4);
  const Picture contain = FitPicture(wide, 12, 12, FitMode::Contain, kBars);
  ASSERT_EQ(contain.width, 12);
  ASSERT_EQ(contain.height, 12);
  for (int32_t row = 0; row < 12; ++row) {
    SCOPED_TRACE(row);
    const bool bar = row < 4 || row >= 8;
    EXPECT_EQ(IsBars(contain, row, 0), bar);
    EXPECT_EQ(IsBars(contain, row, 11), bar);
  }
  EXPECT_EQ(Strongest(contain, 6, 0), 0);
  EXPECT_EQ(Strongest(contain, 6, 6), 1);
  EXPECT_EQ(Strongest(contain, 6, 11), 2);

  const Picture cover = FitPicture(wide, 12, 12, FitMode::Cover, kBars);
  for (int32_t column : {0, 6, 11}) {
    EXPECT_FALSE(IsBars(cover, 0, column));
    EXPECT_EQ(Strongest(cover, 6, column), 1) << column;  // only the middle third is left
  }

  const Picture stretch = FitPicture(wide, 12, 12, FitMode::Stretch, kBars);
  EXPECT_FALSE(IsBars(stretch, 0, 0));
  EXPECT_EQ(Strongest(stretch, 0, 0), 0);
  EXPECT_EQ(Strongest(stretch, 11, 11), 2);

  // A tall picture: bars left and right; odd leftovers go to the far side.
  const Picture tall = FitPicture(Thirds(3, 9), 10, 9, FitMode::Contain, kBars);
  for (int32_t column = 0; column < 10; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(IsBars(tall, 4, column), column < 3 || column >= 6);
  }
  EXPECT_EQ(Strongest(tall, 4, 4), 1);
}

TEST(LoadPicture, AlphaIsCompositedOverTheBackground) {
  const std::string path =
      (fs::temp_directory_path() / ("peel-alpha-" + std::to_string(getpid()) + ".png")).string();
  // The last pixel is half covered: 1 and 3 over black are 0.502 and 1.506, 1
  // over red 127.5: rounded 1, 2 and 128, cut 0, 1 and 127; 200 (100.39) stays 100.
  const uint8_t rgba[] = {255, 255, 255, 5, 10, 20, 30, 255, 200, 100, 0, 0, 1, 3, 200, 128};
  ASSERT_TRUE(stbi_write_png(path.c_str(), 4, 1, 4, rgba, 16));
  const Picture black = LoadPicture(path, Rgb{0, 0, 0});
  const Picture red = LoadPicture(path, Rgb{255, 0, 0});
  fs::remove(path);
  ASSERT_EQ(black.width, 4);
  EXPECT_EQ(std::vector<uint8_t>(black.rgb.begin(), black.rgb.end()),
            (std::vector<uint8_t>{5, 5, 5, 10, 20, 30, 0, 0, 0, 1, 2, 100}));
  EXPECT_EQ(std::vector<uint8_t>(red.rgb.begin(), red.rgb.end()),
            (std::vector<uint8_t>{255, 5, 5, 10, 20, 30, 255, 0, 0, 128, 2, 100}));
}

using Bytes = std::vector<uint8_t>;

void StoreBytes(Bytes* bytes, const void* data, int size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), p, p + size);
}

void Put16(Bytes& b, unsigned v, bool big) {
  const uint8_t high = static_cast<uint8_t>(v >> 8), low = static_cast<uint8_t>(v);
  b.insert(b.end(), {big ? high : low, big ? low : high});
}

void Put32(Bytes& b, uint32_t v, bool big) {
  Put16(b, big ? v >> 16 : v & 0xffff, big);
  Put16(b, big ? v & 0xffff : v >> 16, big);
}

// TIFF data with one IFD holding only the orientation tag (a SHORT).
Bytes OrientationTiff(int orientation, bool bigEndian) {
  Bytes t = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  Put16(t, 42, bigEndian);
  Put32(t, 8, bigEndian);  // the IFD's offset
  Put16(t, 1, bigEndian);  // one entry
  Put16(t, 0x0112, bigEndian);
  Put16(t, 3, bigEndian);  // SHORT
  Put32(t, 1, bigEndian);
  Put16(t, static_cast<unsigned>(orientation), bigEndian);
  Put16(t, 0, bigEndian);
  Put32(t, 0, bigEndian);  // no next IFD
  return t;
}

// An APP1 segment: its marker, its length, `header`, then `body`.
Bytes App1(const std::string& header, const Bytes& body) {
  Bytes app1 = {0xff, 0xe1};
  Put16(app1, static_cast<unsigned>(2 + header.size() + body.size()), true);
  app1.insert(app1.end(), header.begin(), header.end());
  app1.insert(app1.end(), body.begin(), body.end());
  return app1;
}

// A JPEG with an APP1 Exif segment after its JFIF segment; big-endian ones
// have an XMP segment (also APP1) before it, as some editors write.
Bytes TaggedJpeg(const Picture& p, int orientation, bool bigEndian) {
  Bytes jpeg;
  stbi_write_jpg_to_func([](void* c, void* d, int n) { StoreBytes(static_cast<Bytes*>(c), d, n); },
                         &jpeg, p.width, p.height, 3, p.rgb.data(), 95);
  Bytes segments = App1(std::string("Exif\0\0", 6), OrientationTiff(orientation, bigEndian));
  if (bigEndian) {
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const Bytes xmp = App1(std::string("http://ns.adobe.com/xap/1.0/\0", 29),
                           Bytes(packet.begin(), packet.end()));
    segments.insert(segments.begin(), xmp.begin(), xmp.end());
  }
  jpeg.insert(jpeg.begin() + 20, segments.begin(), segments.end());  // start marker, JFIF
  return jpeg;
}

// A PNG with an eXIf chunk right after its header chunk.
Bytes TaggedPng(const Picture& p, int orientation) {
  Bytes png;
  stbi_write_png_to_func([](void* c, void* d, int n) { StoreBytes(static_cast<Bytes*>(c), d, n); },
                         &png, p.width, p.height, 3, p.rgb.data(), p.width * 3);
  Bytes chunk;
  const Bytes tiff = OrientationTiff(orientation, true);
  Put32(chunk, static_cast<uint32_t>(tiff.size()), true);
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), tiff.begin(), tiff.end());
  Put32(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, chunk.size() - 4)), true);
  png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());  // signature, IHDR
  return png;
}

// Quarters of 'R'ed, 'G'reen, 'B'lue and 'W'hite, listed top-left, top-right,
// bottom-left, bottom-right.
Picture Quarters(int32_t width, int32_t height, const std::string& colours) {
  Picture p(width, height);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const char colour = colours[(row >= height / 2) * 2 + (column >= width / 2)];
      uint8_t* px = p.Pixel(row, column);
      px[0] = colour == 'R' || colour == 'W' ? 255 : 0;
      px[1] = colour == 'G' || colour == 'W' ? 255 : 0;
      px[2] = colour == 'B' || colour == 'W' ? 255 : 0;
    }
  }
  return p;
}

std::string QuarterColours(const Picture& p) {
  std::string colours;
  for (const int32_t row : {p.height / 4, p.height * 3 / 4}) {
    for (const int32_t column : {p.width / 4, p.width * 3 / 4}) {
      const uint8_t* px = p.Pixel(row, column);
      const bool r = px[0] > 128, g = px[1] > 128, b = px[2] > 128;
      const int lit = r + g + b;
      colours += lit == 3 ? 'W' : (lit != 1 ? '?' : (r ? 'R' : (g ? 'G' : 'B')));
    }
  }
  return colours;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A portrait photo shown 16x32 with red, green, blue and white quarters (RGBW),
// stored as a camera would for each tag: the stored quarters are read off where
// the tag puts the stored top row and left column on screen.
TEST(LoadPicture, EveryOrientationTagGivesThePictureAsShown) {
  struct Case {
    int orientation;
    const char* stored;  // the stored quarters
    const char* shown;   // what the loaded picture must show
  };
  const Case cases[] = {
      {1, "RGBW", "RGBW"}, {2, "GRWB", "RGBW"}, {3, "WBGR", "RGBW"}, {4, "BWRG", "RGBW"},
      {5, "RBGW", "RGBW"}, {6, "GWRB", "RGBW"}, {7, "WGBR", "RGBW"}, {8, "BRWG", "RGBW"},
      {0, "GWRB", "GWRB"}, {9, "GWRB", "GWRB"},  // not orientations: as stored
  };
  const std::string path =
      (fs::temp_directory_path() / ("peel-orient-" + std::to_string(getpid()))).string();
  for (const Case& c : cases) {
    const bool turned = c.orientation >= 5 && c.orientation <= 8;
    const Picture stored = turned ? Quarters(32, 16, c.stored) : Quarters(16, 32, c.stored);
    for (const bool png : {false, true}) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orientation
                                      << (png ? " PNG" : " JPEG"));
      WriteBytes(path, png ? TaggedPng(stored, c.orientation)
                           : TaggedJpeg(stored, c.orientation, c.orientation % 2 == 1));
      const Picture shown = LoadPicture(path, Rgb{0, 0, 0});
      EXPECT_EQ(shown.width, 16);
      EXPECT_EQ(shown.height, 32);
      EXPECT_EQ(QuarterColours(shown), c.shown);
    }
  }
  fs::remove(path);
}

}  // namespace
}  // namespace peel_preview
