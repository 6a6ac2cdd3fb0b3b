// back_picture.h - the picture file on the sheet's back, for the Linux hosts:
// decoded once (stb_image: PNG, JPEG, ...), turned upright by a JPEG's EXIF
// orientation, then scaled to each frame size asked (stb_image_resize).
//
//   std::string why;
//   auto picture = peel_pictures::BackPicture::Load(path, &why);  // null: unreadable
//   BackPicture::Scaled rgba = picture->For(width, height);       // null: no memory
//   look.backPicture = rgba->data();                              // held while drawing
//
//   peel_pictures::BackPictureSlot slot;  // one per transition: read when the path changes
//   auto picture = slot.Picture(path, &why);  // why is set once, when a new path fails
//
// Both are safe to use from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peel_pictures {

// A JPEG's EXIF orientation tag, 1..8 (1 as stored, 6 turned a quarter
// clockwise to be shown, ...); 1 for any other file and a missing or damaged tag.
int FileOrientation(const std::string& path);

// RGBA pixels, rows packed, as shown for `orientation` (5..8 swap width and
// height); any value outside 2..8 leaves them as they are.
std::vector<uint8_t> Oriented(const std::vector<uint8_t>& rgba, int32_t width, int32_t height,
                              int orientation);

class BackPicture {
 public:
  using Scaled = std::shared_ptr<const std::vector<uint8_t>>;

  // The file decoded and upright, or null (no path, not a picture, no
  // memory), with the reason in *why when asked.
  static std::shared_ptr<BackPicture> Load(const std::string& path, std::string* why = nullptr);

  const std::string& Path() const { return path_; }
  int32_t Width() const { return width_; }  // upright
  int32_t Height() const { return height_; }

  // The upright picture scaled to width x height in RGBA, rows packed, or
  // null for an empty size or without memory. The last size is kept; a
  // frame holds its copy while another size is made.
  Scaled For(int32_t width, int32_t height);

 private:
  std::string path_;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> rgba_;
  std::mutex mutex_;
  int32_t scaledWidth_ = 0, scaledHeight_ = 0;
  Scaled scaled_;
};

// The picture of the path last asked for, read again only when the path changes.
class BackPictureSlot {
 public:
  // Null for an empty path or an unreadable file; *why is set only when the
  // path is new and cannot be read, so a host says so once.
  std::shared_ptr<BackPicture> Picture(const std::string& path, std::string* why = nullptr);

 private:
  std::mutex mutex_;
  std::string path_;
  std::shared_ptr<BackPicture> picture_;
};

}  // namespace peel_pictures
