#include "oriented_jpeg.h"

#include <stb_image_write.h>

#include <cstdio>
#include <cstring>

namespace peel_test {
namespace {

void Append(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), p, p + size);
}

// APP1: "Exif\0\0", a TIFF header and one IFD with the orientation entry.
std::vector<uint8_t> ExifSegment(int orientation, bool bigEndian) {
  std::vector<uint8_t> tiff = {uint8_t(bigEndian ? 'M' : 'I'), uint8_t(bigEndian ? 'M' : 'I')};
  const auto put = [&tiff, bigEndian](uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) {
      const int shift = 8 * (bigEndian ? bytes - 1 - k : k);
      tiff.push_back(static_cast<uint8_t>(value >> shift));
    }
  };
  put(42, 2);
  put(8, 4);                                           // the first IFD's offset
  put(1, 2);                                           // one entry:
  put(0x0112, 2), put(3, 2), put(1, 4);                // Orientation, SHORT, one value
  put(static_cast<uint32_t>(orientation) & 0xffff, 2), put(0, 2);  // padded to 4 bytes
  put(0, 4);                                           // no next IFD
  std::vector<uint8_t> segment = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length);
  return segment;
}

}  // namespace

Pixels StoredAs(const Pixels& u, int orientation) {
  const int w = u.width, h = u.height;
  const bool swap = orientation >= 5 && orientation <= 8;
  Pixels s{swap ? h : w, swap ? w : h, std::vector<uint8_t>(u.rgba.size())};
  for (int r = 0; r < s.height; ++r) {
    for (int c = 0; c < s.width; ++c) {
      // The upright pixel stored at (r, c).
      int ur = r, uc = c;
      switch (orientation) {
        case 2: uc = w - 1 - c; break;                  // shown mirrored left to right
        case 3: ur = h - 1 - r, uc = w - 1 - c; break;  // shown turned half round
        case 4: ur = h - 1 - r; break;                  // shown mirrored top to bottom
        case 5: ur = c, uc = r; break;                  // shown mirrored on the main diagonal
        case 6: ur = c, uc = w - 1 - r; break;          // shown turned a quarter clockwise
        case 7: ur = h - 1 - c, uc = w - 1 - r; break;  // shown mirrored on the other diagonal
        case 8: ur = h - 1 - c, uc = r; break;          // shown turned a quarter anticlockwise
        default: break;
      }
      std::memcpy(&s.rgba[(static_cast<size_t>(r) * s.width + c) * 4],
                  &u.rgba[(static_cast<size_t>(ur) * w + uc) * 4], 4);
    }
  }
  return s;
}

bool WriteOrientedJpeg(const std::string& path, const Pixels& p, int orientation, bool bigEndian) {
  std::vector<uint8_t> jpeg;
  if (!stbi_write_jpg_to_func(Append, &jpeg, p.width, p.height, 4, p.rgba.data(), 100)) return false;
  if (jpeg.size() < 2 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return false;
  if (orientation != kNoExif) {
    const std::vector<uint8_t> app1 = ExifSegment(orientation, bigEndian);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());  // right after SOI
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
  return std::fclose(f) == 0 && written;
}

Pixels BlockPicture(int blocksWide, int blocksHigh) {
  Pixels p{blocksWide * 8, blocksHigh * 8, {}};
  p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
  for (int r = 0; r < p.height; ++r) {
    for (int c = 0; c < p.width; ++c) {
      const int block = (r / 8) * blocksWide + c / 8;
      uint8_t* px = &p.rgba[(static_cast<size_t>(r) * p.width + c) * 4];
      px[0] = static_cast<uint8_t>(30 + block * 37 % 200);
      px[1] = static_cast<uint8_t>(20 + block * 71 % 210);
      px[2] = static_cast<uint8_t>(240 - block * 53 % 200);
      px[3] = 255;
    }
  }
  return p;
}

}  // namespace peel_test
