// The effect's texts where there is no Windows string table: UTF-8, the same
// words as the module's resources (plugin/peel.rc).
#include <cstddef>
#include <cstring>

#include "plugin/eff_info.h"

namespace peel {
namespace {

struct BuiltinText {
  uint32_t id;
  const char* utf8;
};

constexpr BuiltinText kTexts[] = {
    {kQualifiedNameTextId, u8"翻頁-剝落"},
    {kNameTextId, u8"剝落"},
    {kDescriptionTextId, u8"Va 如同被翻頁般地被剝落到一角。"},
};

// Longest prefix of at most `limit` bytes that does not split a character.
size_t CutOnCharacter(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
  return n;
}

}  // namespace

void LoadEffText(uint32_t id, char* buffer, int32_t capacity) {
  if (capacity <= 0) return;
  size_t length = 0;
  for (const BuiltinText& text : kTexts) {
    if (text.id != id) continue;
    length = CutOnCharacter(text.utf8, std::strlen(text.utf8), static_cast<size_t>(capacity) - 1);
    std::memcpy(buffer, text.utf8, length);
  }
  buffer[length] = '\0';
}

}  // namespace peel
