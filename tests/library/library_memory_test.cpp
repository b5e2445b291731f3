// The dynamic-library extension when the memory to count an open cannot be had: the
// open fails with the extension's own text and leaves nothing open. The allocations of
// this test program fail on demand (tests/support/fail_new.h).
#include <gtest/gtest.h>

#include <string>

#include "services/library/library.h"
#include "tests/support/fail_new.h"

namespace {

const std::string kDir = QUILLON_TEST_PLUGIN_DIR;

TEST(LibraryMemory, AnOpenThatCannotBeCountedFailsWithTheExtensionsTextAndHoldsNothing) {
  if (!quillon::test::kCanFailNew) GTEST_SKIP() << "this build keeps the race checker's operator new";
  const std::string path = kDir + "/libTestPlugin.so";
  quillon::test::failNextNewOnThisThread(1);
  void* failed = qmoLibraryOpen(path.c_str());
  quillon::test::failNextNewOnThisThread(0);
  EXPECT_EQ(failed, nullptr);
  const char* text = qmoLibraryGetErrorString();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "out of memory");

  // The failed open was given back: the next open is the only one held, so one close
  // ends it.
  void* lib = qmoLibraryOpen(path.c_str());
  ASSERT_NE(lib, nullptr) << qmoLibraryGetErrorString();
  EXPECT_EQ(qmoLibraryClose(lib), 1);
  EXPECT_EQ(qmoLibraryClose(lib), 0) << "the failed open is not counted";
}

}  // namespace
