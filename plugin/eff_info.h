// eff_info.h - the description fill and its text source, as seams for tests.
//
//   FillEffInfo(info, LoadEffText);     // what vxDLLGetEffInfo does with a record
//   LoadEffText(102, buffer, 25);       // "剝落" in the system's encoding
//
// A TextLoader writes the text of string `id` into `buffer`: at most
// capacity - 1 bytes, then a zero byte; capacity 0 or less writes nothing.
// The fill writes the three texts and the nine integers, nothing else, and
// reads nothing of the record.
#pragma once

#include <cstdint>

#include "plugin/effect_api.h"

namespace peel {

constexpr uint32_t kQualifiedNameTextId = 101;
constexpr uint32_t kNameTextId = 102;
constexpr uint32_t kDescriptionTextId = 103;

using TextLoader = void (*)(uint32_t id, char* buffer, int32_t capacity);

void FillEffInfo(EffInfo& info, TextLoader load);

// The module's own texts. On Windows: the string table, through LoadStringA,
// in the ANSI code page. Elsewhere: a built-in UTF-8 table, cut on a
// character boundary. An unknown id gives the empty text.
void LoadEffText(uint32_t id, char* buffer, int32_t capacity);

}  // namespace peel
