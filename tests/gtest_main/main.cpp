// The main of every test program. GoogleTest reports each case of a suite whose shared set-up
// failed as "[  SKIPPED ]", and CTest reads that line as a deliberate skip: a broken set-up would
// then pass unnoticed. Such a case ends the program with a failure instead, before the skip is
// printed (end events reach the listeners in reverse order, so this one comes before the printer).

#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

class SuiteSetUpFailureFails : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
    if (!test.result()->Skipped() || !suite || !suite->ad_hoc_test_result().Failed()) return;
    std::printf("[  FAILED  ] %s.%s: the suite's set-up failed\n", test.test_suite_name(), test.name());
    std::fflush(stdout);
    std::_Exit(1);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailureFails);
  return RUN_ALL_TESTS();
}
