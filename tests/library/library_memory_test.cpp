// The dynamic-library extension when the memory to count an open cannot be had: the
// open fails with the extension's own text and leaves nothing open. The allocations of
// this test program fail while the flag is set (its own operator new).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "services/library/library.h"

namespace {
std::atomic<bool> gFailAllocations{false};
}  // namespace

void* operator new(std::size_t bytes) {
  if (gFailAllocations.load()) throw std::bad_alloc();
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::string kDir = QUILLON_TEST_PLUGIN_DIR;

TEST(LibraryMemory, AnOpenThatCannotBeCountedFailsWithTheExtensionsTextAndHoldsNothing) {
  const std::string path = kDir + "/libTestPlugin.so";
  gFailAllocations.store(true);
  void* failed = qmoLibraryOpen(path.c_str());
  gFailAllocations.store(false);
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
