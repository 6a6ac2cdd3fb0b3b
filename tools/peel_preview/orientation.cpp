/*
 * Finds how a JPEG or PNG is meant to be shown from its leading bytes, not its name, and copies a
 * picture's pixels into that order. FileOrientation gives libexif either the eXIf data of a PNG or
 * the path of a JPEG, and both ways end in OrientationOf, which turns an absent or malformed tag
 * into 1. Orient needs only that number and a decoded picture, and touches no file.
 */
#include "tools/peel_preview/orientation.h"

#include <libexif/exif-data.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/orientation.h"

namespace peel_preview {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct ExifFree {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};
using Exif = std::unique_ptr<ExifData, ExifFree>;

int OrientationOf(const Exif& exif) {
  if (!exif) return 1;
  const ExifEntry* entry = exif_data_get_entry(exif.get(), EXIF_TAG_ORIENTATION);
  // exif_get_short reads two bytes from the entry's data, so type, count and size are checked
  // first.
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) {
    return 1;
  }
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

// The bytes are widened before the shift: a plain byte promotes to signed int, which 0x80 << 24
// would overflow.
uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The eXIf chunk's TIFF data, or nothing; walks the chunk headers only.
std::vector<unsigned char> PngExif(FILE* file) {
  unsigned char header[8];
  // FileOrientation has read the 8-byte signature, so the file stands at the first chunk: 4 bytes
  // of length, then 4 of type.
  while (std::fread(header, 1, 8, file) == 8) {
    const uint32_t length = BigEndian32(header);
    if (length > 0x7fffffffu) break;
    if (std::memcmp(header + 4, "IEND", 4) == 0) break;
    if (std::memcmp(header + 4, "eXIf", 4) == 0) {
      std::vector<unsigned char> tiff(length);
      if (std::fread(tiff.data(), 1, length, file) != length) break;
      return tiff;
    }
    // An IHDR chunk of 13 data bytes is passed by skipping 17.
    if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) break;  // data, CRC
  }
  return {};
}

Exif PngExifData(FILE* file) {
  std::vector<unsigned char> tiff = PngExif(file);
  if (tiff.empty()) return nullptr;
  // libexif reads an APP1 payload: the "Exif\0\0" header, then the TIFF data.
  static const unsigned char kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  tiff.insert(tiff.begin(), kHeader, kHeader + sizeof kHeader);
  return Exif(exif_data_new_from_data(tiff.data(), static_cast<unsigned int>(tiff.size())));
}

}  // namespace

int FileOrientation(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return 1;
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file.get());
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got == 8 && std::memcmp(magic, kPng, 8) == 0) return OrientationOf(PngExifData(file.get()));
  if (got >= 2 && magic[0] == 0xff && magic[1] == 0xd8) {
    // libexif's loader reads the file only as far as the APP1 segment.
    return OrientationOf(Exif(exif_data_new_from_file(path.c_str())));
  }
  return 1;
}

Picture Orient(const Picture& picture, int orientation) {
  if (orientation < 2 || orientation > 8) return picture;
  const int32_t w = picture.width, h = picture.height;
  const bool swap = orientation >= 5;
  Picture shown(swap ? h : w, swap ? w : h);
  for (int32_t row = 0; row < shown.height; ++row) {
    for (int32_t column = 0; column < shown.width; ++column) {
      // Walking the shown picture fills each of its pixels once; w and h stay the stored size,
      // even when swapped.
      const peel_pictures::StoredPixel p =
          peel_pictures::StoredPixelShownAt(orientation, w, h, row, column);
      std::memcpy(shown.Pixel(row, column), picture.Pixel(p.row, p.column), 3);
    }
  }
  return shown;
}

}  // namespace peel_preview
