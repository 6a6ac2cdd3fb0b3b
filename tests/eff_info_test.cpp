/*
 * Checks which bytes of the host's info record are written, with what values, and how texts are
 * cut to fit. The record starts as a known byte pattern, so a write outside the permitted ranges
 * shows as a difference from an untouched copy. Replacing the text loader separates the placing of
 * the texts from their content, and the built-in loader is then tested by itself. The last test
 * covers the stored module handle.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plugin/eff_info.h"
#include "plugin/effect_api.h"
#include "plugin/module_entry.h"

namespace peel {
namespace {

// A record larger than the host's, every byte a known pattern value.
struct PatternRecord {
  PatternRecord() {
    // Neighbouring bytes differ, so a stray write of a constant or a shifted copy is noticed: byte
    // 0 is 0xA5, byte 1 is 0xA5 ^ 0x25 = 0x80.
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
  }
  EffInfo* Info() { return reinterpret_cast<EffInfo*>(bytes); }
  int32_t IntegerAt(size_t offset) const {
    int32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
  }
  alignas(8) uint8_t bytes[320];
};

// Bytes the fill may write: the three text fields and the nine integers.
bool MayBeWritten(size_t offset) {
  // Half-open ranges. 0x2D to 0xC2 is two adjoining texts, 20 bytes up to 0x41 and 129 more; the
  // two bytes at 0xC2 must stay as they were.
  const std::pair<size_t, size_t> written[] = {{0x00, 0x19}, {0x2D, 0xC2}, {0xC4, 0xE0},
                                               {0xF8, 0xFC}, {0x108, 0x10C}};
  for (const auto& range : written)
    if (offset >= range.first && offset < range.second) return true;
  return false;
}

void ExpectIntegers(const PatternRecord& r) {
  const std::pair<size_t, int32_t> integers[] = {{0xC4, 0}, {0xC8, 240}, {0xCC, 64},
                                                 {0xD0, 64}, {0xD4, 9},  {0xD8, 0},
                                                 {0xDC, 1},  {0xF8, 0},  {0x108, 40}};
  for (const auto& field : integers) EXPECT_EQ(r.IntegerAt(field.first), field.second) << field.first;
}

TEST(EffInfo, FillsTextsAndIntegersAndNothingElse) {
  PatternRecord r;
  const PatternRecord pattern;
  EXPECT_EQ(vxDLLGetEffInfo(r.Info()), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.bytes + 0x2D), u8"翻頁-剝落");
  EXPECT_STREQ(reinterpret_cast<const char*>(r.bytes + 0x00), u8"剝落");
  EXPECT_STREQ(reinterpret_cast<const char*>(r.bytes + 0x41), u8"Va 如同被翻頁般地被剝落到一角。");
  ExpectIntegers(r);
  for (size_t i = 0; i < sizeof r.bytes; ++i)
    if (!MayBeWritten(i)) EXPECT_EQ(r.bytes[i], pattern.bytes[i]) << "byte " << i;

  PatternRecord again;
  EXPECT_EQ(vxDLLGetEffInfo(again.Info()), 1);
  EXPECT_EQ(vxDLLGetEffInfo(again.Info()), 1);
  // A second fill must change nothing, the bytes behind each text's terminator included.
  EXPECT_EQ(std::memcmp(again.bytes, r.bytes, sizeof r.bytes), 0);
}

TEST(EffInfo, NullRecordIsAccepted) { EXPECT_EQ(vxDLLGetEffInfo(nullptr), 1); }

// A loader that fills its whole buffer shows each field's place and capacity.
std::vector<std::pair<uint32_t, int32_t>> loads;

// The loader takes no context argument, so the calls are noted in the file-level vector, which the
// test clears first. The capacity must be at least 1, as one byte goes to the terminator.
void FillWholeBuffer(uint32_t id, char* buffer, int32_t capacity) {
  loads.emplace_back(id, capacity);
  std::memset(buffer, 'x', static_cast<size_t>(capacity) - 1);
  buffer[capacity - 1] = '\0';
}

void LoadNothing(uint32_t, char*, int32_t) {}

TEST(EffInfo, TextsGoInOrderIntoTheirFieldsAtTheirCapacity) {
  PatternRecord r;
  const PatternRecord pattern;
  loads.clear();
  FillEffInfo(*r.Info(), FillWholeBuffer);
  const std::vector<std::pair<uint32_t, int32_t>> want = {{101, 20}, {102, 25}, {103, 129}};
  EXPECT_EQ(loads, want);
  for (size_t i = 0; i < sizeof r.bytes; ++i) {
    if (!MayBeWritten(i)) EXPECT_EQ(r.bytes[i], pattern.bytes[i]) << "byte " << i;
  }
  // Nineteen characters and a terminator end at 0x40, just before the text at 0x41, so neither
  // neighbour has overwritten this field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes + 0x2D)), std::string(19, 'x'));
}

TEST(EffInfo, TextsThatCannotBeLoadedStillLeaveTheIntegers) {
  PatternRecord r;
  // The integers must not depend on the loader having delivered anything.
  FillEffInfo(*r.Info(), LoadNothing);
  ExpectIntegers(r);
}

TEST(EffInfo, BuiltinTextsAreCutOnACharacterBoundary) {
  const struct {
    uint32_t id;
    int32_t capacity;
    const char* text;
  } cases[] = {
      {101, 1, ""},          {101, 3, ""},           {101, 4, u8"翻"},  // 3 bytes per ideograph
      {101, 6, u8"翻"},      {101, 7, u8"翻頁"},     {101, 8, u8"翻頁-"},
      {101, 13, u8"翻頁-剝"}, {101, 14, u8"翻頁-剝落"}, {101, 20, u8"翻頁-剝落"},
      {102, 6, u8"剝"},      {102, 7, u8"剝落"},     {103, 3, "Va"},
      {103, 45, u8"Va 如同被翻頁般地被剝落到一角"}, {103, 46, u8"Va 如同被翻頁般地被剝落到一角。"},
      {100, 25, ""},         {104, 25, ""},
  };
  // Capacity counts the terminator. Text 103 is 3 + 14 * 3 = 45 bytes, so 46 holds it all, while
  // 45 drops the whole last character instead of leaving part of it.
  for (const auto& c : cases) {
    char buffer[160];
    std::memset(buffer, 0x7F, sizeof buffer);
    LoadEffText(c.id, buffer, c.capacity);
    EXPECT_STREQ(buffer, c.text) << c.id << " capacity " << c.capacity;
    EXPECT_EQ(buffer[c.capacity], 0x7F) << "wrote past capacity " << c.capacity;
  }
  char untouched = 0x7F;
  // With capacity 0 there is no room even for a terminator, so nothing may be written.
  LoadEffText(101, &untouched, 0);
  EXPECT_EQ(untouched, 0x7F);
}

TEST(ModuleEntry, OnlyProcessAttachStoresTheHandle) {
  int first = 0, other = 0;
  EXPECT_EQ(ModuleEntry(&first, 1), 1);
  for (const uint32_t reason : {0u, 2u, 3u}) {
    EXPECT_EQ(ModuleEntry(&other, reason), 1);
    EXPECT_EQ(ModuleHandle(), &first) << reason;
  }
  EXPECT_EQ(ModuleEntry(&other, 1), 1);
  EXPECT_EQ(ModuleHandle(), &other);
  // Replaces the address of a local, which is about to go out of scope, in the stored handle.
  ModuleEntry(nullptr, 1);
}

}  // namespace
}  // namespace peel
