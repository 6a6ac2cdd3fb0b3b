/*
 * Decodes a picture file to upright RGBA and hands out scaled copies of it. Load decodes the
 * pixels, reads the orientation tag in a separate pass over the file, and turns the pixels before
 * anyone else can see the object. For then resizes from those pixels and keeps the latest result,
 * while the slot keeps the latest path's picture. Each has its own mutex, held through the slow
 * work, so a second caller waits and reuses the result.
 */
#include "pictures/back_picture.h"
#include "pictures/orientation.h"

#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libexif/exif-data.h>
#include <stb_image.h>
#include <stb_image_resize.h>
}

namespace peel_pictures {
namespace {

struct ExifFree {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};

bool IsJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char magic[2] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  return got == 2 && magic[0] == 0xff && magic[1] == 0xd8;
}

}  // namespace

int FileOrientation(const std::string& path) {
  if (!IsJpeg(path)) return 1;
  // libexif's loader reads the file only as far as the APP1 segment.
  const std::unique_ptr<ExifData, ExifFree> exif(exif_data_new_from_file(path.c_str()));
  if (!exif) return 1;
  const ExifEntry* entry = exif_data_get_entry(exif.get(), EXIF_TAG_ORIENTATION);
  // The type and size are checked first because exif_get_short reads two bytes from the entry's
  // data.
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
      entry->size < 2) {
    return 1;
  }
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

std::vector<uint8_t> Oriented(const std::vector<uint8_t>& rgba, int32_t width, int32_t height,
                              int orientation) {
  if (orientation < 2 || orientation > 8) return rgba;
  const int32_t w = width, h = height;
  const bool swap = orientation >= 5;
  const int32_t shownWidth = swap ? h : w, shownHeight = swap ? w : h;
  std::vector<uint8_t> shown(rgba.size());
  for (int32_t row = 0; row < shownHeight; ++row) {
    for (int32_t column = 0; column < shownWidth; ++column) {
      // Walks the shown picture and fetches each stored pixel, so every output position is filled.
      // With a 4 x 2 picture and orientation 6, the result is 2 wide and 4 high, and its top left
      // comes from stored row 1, column 0: byte offset (1 * 4 + 0) * 4 = 16.
      const StoredPixel p = StoredPixelShownAt(orientation, w, h, row, column);
      std::memcpy(&shown[(static_cast<size_t>(row) * shownWidth + column) * 4],
                  &rgba[(static_cast<size_t>(p.row) * w + p.column) * 4], 4);
    }
  }
  return shown;
}

std::shared_ptr<BackPicture> BackPicture::Load(const std::string& path, std::string* why) {
  if (path.empty()) return nullptr;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    if (why != nullptr) *why = stbi_failure_reason();
    return nullptr;
  }
  std::shared_ptr<BackPicture> picture;
  try {
    picture = std::make_shared<BackPicture>();
    picture->rgba_.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    stbi_image_free(pixels);
    // Cleared so that the handler below doesn't free the buffer twice if turning the pixels runs
    // out of memory.
    pixels = nullptr;
    const int orientation = FileOrientation(path);
    picture->rgba_ = Oriented(picture->rgba_, w, h, orientation);
    const bool swap = orientation >= 5;
    picture->width_ = swap ? h : w;
    picture->height_ = swap ? w : h;
    picture->path_ = path;
  } catch (const std::bad_alloc&) {
    stbi_image_free(pixels);
    if (why != nullptr) *why = "out of memory";
    return nullptr;
  }
  return picture;
}

BackPicture::Scaled BackPicture::For(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (scaled_ == nullptr || scaledWidth_ != width || scaledHeight_ != height) {
    // Lets go of the old size before allocating the new one; a frame still holding it keeps it
    // alive. If a later step fails, the empty cache makes the next call try again.
    scaled_.reset();
    std::shared_ptr<std::vector<uint8_t>> bytes;
    try {
      bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 4);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    if (!stbir_resize_uint8(rgba_.data(), width_, height_, 0, bytes->data(), width, height, 0,
                            4)) {
      return nullptr;
    }
    scaled_ = std::move(bytes);
    scaledWidth_ = width;
    scaledHeight_ = height;
  }
  return scaled_;
}

std::shared_ptr<BackPicture> BackPictureSlot::Picture(const std::string& path, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path != path_) {
    // Recorded before loading, so a path that fails is remembered with a null picture and isn't
    // read again until the path changes.
    path_ = path;
    picture_.reset();
    if (!path.empty()) {
      std::string reason;
      picture_ = BackPicture::Load(path, &reason);
      if (picture_ == nullptr && why != nullptr) *why = reason;
    }
  }
  return picture_;
}

}  // namespace peel_pictures
