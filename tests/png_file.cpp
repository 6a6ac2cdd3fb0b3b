/*
 * Writes and reads PNG files through stb, holding four bytes per pixel in memory whatever the file
 * stores.
 */
#include "png_file.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <utility>

namespace peel_test {

bool WritePng(const std::string& path, const RgbaPicture& p) {
  return stbi_write_png(path.c_str(), p.width, p.height, 4, p.bytes.data(), p.width * 4) != 0;
}

bool ReadPng(const std::string& path, RgbaPicture* picture) {
  RgbaPicture p;
  int channels = 0;
  // The last argument makes stb expand to RGBA; channels receives the file's own count.
  stbi_uc* pixels = stbi_load(path.c_str(), &p.width, &p.height, &channels, 4);
  if (pixels == nullptr) {
    *picture = RgbaPicture{};
    return false;
  }
  p.bytes.assign(pixels, pixels + static_cast<size_t>(p.width) * p.height * 4);
  stbi_image_free(pixels);
  *picture = std::move(p);
  return true;
}

}  // namespace peel_test
