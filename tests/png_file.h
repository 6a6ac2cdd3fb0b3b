// png_file.h - RGBA pictures (frei0r_reference.h) to and from PNG files, for
// the tests that hand pictures to melt and read its frames back.
//
//   ASSERT_TRUE(peel_test::WritePng(dir + "/a.png", a));
//   RgbaPicture got;
//   EXPECT_TRUE(peel_test::ReadPng(dir + "/frame0.png", &got));
//
// Both return false when the file cannot be written or read; *picture is then
// left empty.
#pragma once

#include <string>

#include "frei0r_reference.h"

namespace peel_test {

bool WritePng(const std::string& path, const RgbaPicture& picture);
bool ReadPng(const std::string& path, RgbaPicture* picture);

}  // namespace peel_test
