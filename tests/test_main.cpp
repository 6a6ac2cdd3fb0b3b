// The main of the GoogleTest programs. Under CI=true (set by CI, which
// installs every package the suite declares) a skipped test fails: a test
// that could run there and did not is a gap, not a pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

class SkipFailsInCi : public testing::EmptyTestEventListener {
  // Runs before the result printer's OnTestEnd, so the test is reported failed.
  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult& result = *test.result();
    if (!result.Skipped()) return;
    std::string why;
    for (int k = 0; k < result.total_part_count(); ++k) {
      if (result.GetTestPartResult(k).skipped()) why += result.GetTestPartResult(k).message();
    }
    ADD_FAILURE() << "skipped under CI=true, where every test must run: " << why;
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* ci = std::getenv("CI");
  const bool inCi = ci != nullptr && std::strcmp(ci, "true") == 0;
  testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  if (inCi) tests.listeners().Append(new SkipFailsInCi);
  const int status = RUN_ALL_TESTS();
  // A skip in a global set-up runs no test at all.
  if (inCi && status == 0 && (tests.skipped_test_count() > 0 || tests.ad_hoc_test_result().Skipped())) {
    std::cerr << "tests skipped under CI=true, where every test must run\n";
    return 1;
  }
  return status;
}
