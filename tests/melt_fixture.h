// melt_fixture.h - the base of the tests that run melt: finds it on PATH and
// gives each test a fresh folder, removed when the test passes.
//
//   class MyMeltTest : public peel_test::MeltFixture {
//    protected:
//     MyMeltTest() : MeltFixture("peel-mine") {}   // folder /tmp/peel-mine-XXXXXX
//   };
//
// Skips the test when melt is not installed, fails it instead when
// PEEL_REQUIRE_MELT is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "frei0r_host.h"

namespace peel_test {

class MeltFixture : public testing::Test {
 protected:
  explicit MeltFixture(std::string stem) : stem_(std::move(stem)) {}

  void SetUp() override {
    melt_ = FindOnPath("melt");
    if (melt_.empty()) {
      if (std::getenv("PEEL_REQUIRE_MELT")) FAIL() << "melt is not installed";
      GTEST_SKIP() << "melt is not installed (Debian package melt)";
    }
    dir_ = MakeTempDir(stem_);
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
    if (HasFailure()) std::cerr << "melt's files kept in " << dir_ << "\n";
  }

  std::string melt_;  // melt's path
  std::string dir_;   // this test's folder

 private:
  std::string stem_;
};

}  // namespace peel_test
