#include "tools/peel_join/still_picture.h"

#include <libexif/exif-data.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace peel_join {
namespace {

struct ExifFree {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};
using Exif = std::unique_ptr<ExifData, ExifFree>;

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileClose>;

int OrientationOf(const Exif& exif) {
  if (!exif) return 1;
  const ExifEntry* entry = exif_data_get_entry(exif.get(), EXIF_TAG_ORIENTATION);
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->size < 2) return 1;
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

// TIFF data (or an APP1 payload) as libexif reads it: "Exif\0\0", then the TIFF data.
Exif ExifOf(std::vector<unsigned char> data) {
  static const unsigned char kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (data.size() < 6 || std::memcmp(data.data(), kHeader, 6) != 0) {
    data.insert(data.begin(), kHeader, kHeader + 6);
  }
  if (data.size() < 14) return nullptr;
  return Exif(exif_data_new_from_data(data.data(), static_cast<unsigned int>(data.size())));
}

uint32_t BigEndian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t LittleEndian(const unsigned char* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[0];
}

constexpr uint32_t kMaxChunk = 1u << 24;  // an EXIF block is 64 KB at most; more is damage

// The data of the first chunk named `name` in a PNG (big-endian length, name,
// data, CRC) or a RIFF file (name, little-endian length, data, padded to even).
std::vector<unsigned char> FindChunk(FILE* file, const char* name, bool png) {
  unsigned char head[8];
  while (std::fread(head, 1, 8, file) == 8) {
    const uint32_t size = png ? BigEndian(head) : LittleEndian(head + 4);
    const unsigned char* fourcc = png ? head + 4 : head;
    if (size > kMaxChunk) return {};
    if (std::memcmp(fourcc, name, 4) == 0) {
      std::vector<unsigned char> data(size);
      if (std::fread(data.data(), 1, size, file) != size) return {};
      return data;
    }
    if (png && std::memcmp(fourcc, "IDAT", 4) == 0) return {};  // eXIf comes before the pixels
    const long skip = static_cast<long>(size) + (png ? 4 : size % 2);
    if (std::fseek(file, skip, SEEK_CUR) != 0) return {};
  }
  return {};
}

}  // namespace

bool IsStillInput(const AVFormatContext& input) {
  const std::string name = input.iformat->name;
  return name == "image2" ||
         (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

int PhotoOrientation(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return 1;
  unsigned char magic[12] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file.get());
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got >= 8 && std::memcmp(magic, kPng, 8) == 0) {
    std::fseek(file.get(), 8, SEEK_SET);
    return OrientationOf(ExifOf(FindChunk(file.get(), "eXIf", true)));
  }
  if (got == 12 && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0) {
    return OrientationOf(ExifOf(FindChunk(file.get(), "EXIF", false)));
  }
  if (got >= 2 && magic[0] == 0xff && magic[1] == 0xd8) {
    // libexif's loader reads a JPEG only as far as its APP1 segment.
    return OrientationOf(Exif(exif_data_new_from_file(path.c_str())));
  }
  return 1;
}

std::string OrientationFilters(int tag) {
  switch (tag) {
    case 2: return "hflip,";
    case 3: return "hflip,vflip,";
    case 4: return "vflip,";
    case 5: return "transpose=cclock_flip,";  // the main diagonal
    case 6: return "transpose=clock,";
    case 7: return "transpose=clock_flip,";   // the other diagonal
    case 8: return "transpose=cclock,";
    default: return "";
  }
}

bool OrientationTurns(int tag) { return tag >= 5 && tag <= 8; }

}  // namespace peel_join
