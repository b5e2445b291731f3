// The main of every test program: a scratch folder per process, quiet runtime output,
// and an exit status that tells a run with skipped tests from one that passed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/log/log.h"

int main(int argc, char** argv) {
  // Each test process keeps its files in a folder of its own, so the same suite run
  // at once from two builds (or by two repeats) never shares a fixture's folder.
  char scratch[] = "/tmp/quillon-test-XXXXXX";
  if (mkdtemp(scratch) == nullptr) return 1;
  setenv("TEST_TMPDIR", scratch, 1);
  const pid_t owner = getpid();

  ::testing::InitGoogleTest(&argc, argv);
  // Runtime messages are checked through the capture; keep the test output readable.
  quillon::platform::logSetEcho(false);
  int result = RUN_ALL_TESTS();
  // A run that passed with tests skipped says so, for ctest to report the skip.
  if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) result = QUILLON_TEST_SKIPPED;

  if (getpid() == owner) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
  return result;
}
