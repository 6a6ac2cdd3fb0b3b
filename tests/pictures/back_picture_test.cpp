// The back picture loader: photos upright by their EXIF orientation, other
// pictures as they are, unreadable files as none.
#include "pictures/back_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "oriented_jpeg.h"

namespace {

using peel_pictures::BackPicture;
using peel_pictures::BackPictureSlot;
using peel_test::Pixels;

std::string TempPath(const std::string& name) { return testing::TempDir() + "/pictures_" + name; }

// The picture's bytes at its own size.
std::vector<uint8_t> AtOwnSize(const std::string& path) {
  const std::shared_ptr<BackPicture> picture = BackPicture::Load(path);
  if (picture == nullptr) return {};
  const BackPicture::Scaled rgba = picture->For(picture->Width(), picture->Height());
  return rgba != nullptr ? *rgba : std::vector<uint8_t>{};
}

// Each orientation of a 3 x 2 block photo, stored turned as a camera stores
// it, loads as the same photo stored upright without a tag, byte for byte:
// width and height swapped back for 5..8, both TIFF byte orders. A tag
// outside 1..8 leaves the pixels as stored.
TEST(BackPicture, EachOrientationIsTurnedUpright) {
  const Pixels upright = peel_test::BlockPicture(3, 2);
  const std::string plainPath = TempPath("upright.jpg");
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(plainPath, upright, peel_test::kNoExif));
  const std::vector<uint8_t> want = AtOwnSize(plainPath);
  ASSERT_EQ(want.size(), upright.rgba.size());
  // Inside each block (the scaling filter blends its edges) `want` is the photo.
  for (int r = 0; r < upright.height; ++r) {
    for (int c = 0; c < upright.width; ++c) {
      if (r % 8 < 2 || r % 8 > 5 || c % 8 < 2 || c % 8 > 5) continue;
      for (size_t k = (static_cast<size_t>(r) * upright.width + c) * 4, end = k + 4; k < end; ++k) {
        ASSERT_NEAR(want[k], upright.rgba[k], 3) << "row " << r << " column " << c;
      }
    }
  }
  struct Case { int tag; bool bigEndian; };
  const Case cases[] = {{1, true}, {2, false}, {3, true}, {4, false}, {5, true},
                        {6, false}, {6, true},  {7, false}, {8, true}, {9, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.tag) + (c.bigEndian ? " MM" : " II"));
    const int stored = c.tag >= 1 && c.tag <= 8 ? c.tag : 1;
    const std::string path = TempPath("tag" + std::to_string(c.tag) + ".jpg");
    ASSERT_TRUE(peel_test::WriteOrientedJpeg(path, peel_test::StoredAs(upright, stored), c.tag,
                                             c.bigEndian));
    EXPECT_EQ(peel_pictures::FileOrientation(path), stored);
    const std::shared_ptr<BackPicture> picture = BackPicture::Load(path);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), upright.width);
    EXPECT_EQ(picture->Height(), upright.height);
    EXPECT_TRUE(AtOwnSize(path) == want);
  }
}

// A PNG is shown as stored, and so is a JPEG whose only tag is not the
// orientation's SHORT; the scaled copy keeps the picture's corners.
TEST(BackPicture, OtherPicturesAsStored) {
  const Pixels upright = peel_test::BlockPicture(4, 3);
  const Pixels stored = peel_test::StoredAs(upright, 6);
  const std::string png = TempPath("turned.png");
  ASSERT_TRUE(stbi_write_png(png.c_str(), stored.width, stored.height, 4, stored.rgba.data(),
                             stored.width * 4));
  EXPECT_EQ(peel_pictures::FileOrientation(png), 1);
  const std::shared_ptr<BackPicture> picture = BackPicture::Load(png);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Width(), stored.width);
  EXPECT_EQ(picture->Height(), stored.height);
  // Twice the size: each corner pixel is the stored corner block's colour.
  const BackPicture::Scaled big = picture->For(stored.width * 2, stored.height * 2);
  ASSERT_NE(big, nullptr);
  const int w = stored.width * 2, h = stored.height * 2;
  const int corners[4][2] = {{0, 0}, {0, w - 1}, {h - 1, 0}, {h - 1, w - 1}};
  for (const auto& rc : corners) {
    const size_t got = (static_cast<size_t>(rc[0]) * w + rc[1]) * 4;
    const size_t from = (static_cast<size_t>(rc[0] / 2) * stored.width + rc[1] / 2) * 4;
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ((*big)[got + ch], stored.rgba[from + ch]);
  }
  // Asked again at the same size: the same bytes, not made again.
  EXPECT_EQ(picture->For(w, h), big);
  EXPECT_EQ(picture->For(0, h), nullptr);
}

// No path, a missing file and a file that is not a picture give no picture;
// a slot says why once per path and reads a new path when it changes.
TEST(BackPicture, UnreadableGivesNone) {
  const std::string text = TempPath("not_a_picture.jpg");
  {
    std::FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\xff\xd8 not a JPEG", f);
    std::fclose(f);
  }
  for (const std::string& path : {std::string(), TempPath("missing.png"), text}) {
    std::string why;
    EXPECT_EQ(BackPicture::Load(path, &why), nullptr) << path;
    EXPECT_EQ(why.empty(), path.empty()) << path;
  }

  BackPictureSlot slot;
  std::string why;
  EXPECT_EQ(slot.Picture(text, &why), nullptr);
  EXPECT_FALSE(why.empty());
  why.clear();
  EXPECT_EQ(slot.Picture(text, &why), nullptr);
  EXPECT_TRUE(why.empty()) << "said twice: " << why;
  const std::string good = TempPath("good.jpg");
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(good, peel_test::BlockPicture(1, 1), 8));
  const std::shared_ptr<BackPicture> picture = slot.Picture(good, &why);
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(why.empty());
  EXPECT_EQ(slot.Picture(good), picture);  // read once
  EXPECT_EQ(slot.Picture(""), nullptr);
}

}  // namespace
