#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <filesystem>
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
  const uint8_t rgba[] = {255, 255, 255, 5, 10, 20, 30, 255, 200, 100, 0, 0};
  ASSERT_TRUE(stbi_write_png(path.c_str(), 3, 1, 4, rgba, 12));
  const Picture black = LoadPicture(path, Rgb{0, 0, 0});
  const Picture red = LoadPicture(path, Rgb{255, 0, 0});
  fs::remove(path);
  ASSERT_EQ(black.width, 3);
  EXPECT_EQ(std::vector<uint8_t>(black.rgb.begin(), black.rgb.end()),
            (std::vector<uint8_t>{5, 5, 5, 10, 20, 30, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(red.rgb.begin(), red.rgb.end()),
            (std::vector<uint8_t>{255, 5, 5, 10, 20, 30, 255, 0, 0}));
}

}  // namespace
}  // namespace peel_preview
