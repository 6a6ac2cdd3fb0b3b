// back_picture.h - the OBS transition's look controls: a picture file for the
// sheet's back, decoded once, and the look of a frame from the settings.
//
//   settings.backPicture = BackPicture::Load(path);            // null: none or unreadable
//   const peel::PeelLook look = LookOf(settings, width, height);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peel/peel_look.h"

namespace peel_obs {

struct PeelSettings;  // staged_peel.h

class BackPicture {
 public:
  // The file decoded by stb_image (PNG, JPEG, ...), or null.
  static std::shared_ptr<BackPicture> Load(const std::string& path);
  const std::string& Path() const { return path_; }
  // The picture scaled to width x height in RGBA, rows packed: kept until
  // another size is asked for.
  const uint8_t* For(int32_t width, int32_t height);

 private:
  std::string path_;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> rgba_;
  std::mutex mutex_;  // the graphics thread asks; a copy of the settings may share it
  int32_t scaledWidth_ = 0, scaledHeight_ = 0;
  std::vector<uint8_t> scaled_;
};

// The frame's look: smooth, shadow and the look controls, the back picture
// in the frame's size (frames are RGBA).
peel::PeelLook LookOf(const PeelSettings& settings, int32_t width, int32_t height);

// Every look control at its default: the GPU draws these frames.
bool HasUsualLook(const PeelSettings& settings);

}  // namespace peel_obs
