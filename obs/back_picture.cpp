/*
 * Decodes a picture file into RGBA bytes, keeps one resized copy of it, and builds the renderer's
 * look from the transition's settings. LookOf asks For for the copy in the frame's size, and the
 * look then carries a bare pointer into scaled_. That pointer holds only until For is called with
 * another size.
 */
#include "obs/back_picture.h"

#include <cstring>
#include <new>

extern "C" {
#include <stb_image.h>
#include <stb_image_resize.h>
}

#include "obs/staged_peel.h"

namespace peel_obs {

std::shared_ptr<BackPicture> BackPicture::Load(const std::string& path) {
  if (path.empty()) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The last argument makes stb_image deliver four channels whatever the file has, so every later
  // size counts 4 bytes a pixel.
  stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (pixels == nullptr) return nullptr;
  std::shared_ptr<BackPicture> picture(new (std::nothrow) BackPicture);
  if (picture != nullptr) {
    picture->path_ = path;
    picture->width_ = w;
    picture->height_ = h;
    picture->rgba_.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  }
  stbi_image_free(pixels);
  return picture;
}

const uint8_t* BackPicture::For(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty scaled_ marks a failed resize, so the next call tries again even at the size last
  // recorded.
  if (width != scaledWidth_ || height != scaledHeight_ || scaled_.empty()) {
    scaled_.assign(static_cast<size_t>(width) * height * 4, 0);
    if (!stbir_resize_uint8(rgba_.data(), width_, height_, 0, scaled_.data(), width, height, 0,
                            4)) {
      scaled_.clear();
      return nullptr;
    }
    scaledWidth_ = width;
    scaledHeight_ = height;
  }
  return scaled_.data();
}

peel::PeelLook LookOf(const PeelSettings& settings, int32_t width, int32_t height) {
  peel::PeelLook look{settings.smooth, settings.shadow};
  look.foldAngle = settings.foldAngle;
  look.rollSize = settings.rollSize;
  look.seeThrough = settings.seeThrough;
  look.light = settings.light;
  if (settings.backPicture != nullptr) {
    look.backPicture = settings.backPicture->For(width, height);
  }
  return look;
}

// Smooth, shadow and the back picture do not count here; a rollSize of 1.01 alone gives false.
bool HasUsualLook(const PeelSettings& settings) {
  return settings.foldAngle == peel::kDefaultFoldAngle && settings.rollSize == 1.0 &&
         settings.seeThrough == 0.0 && settings.light == 1.0;
}

}  // namespace peel_obs
