// Debug output, the error show and failed OS allocations.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/debug/debug.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::LogCapture;

TEST(DebugOutput, LinesEndInOneNewlineAndAreCut) {
  const std::string longLine(600, 'x');
  const struct {
    std::string in, out;
  } cases[] = {
      {"abc", "abc\n"},
      {"abc\n", "abc\n"},
      {"", "\n"},
      {longLine, std::string(510, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    qmoDebugOutputString(c.in.c_str());
    EXPECT_EQ(log.text(), c.out) << c.in.size();
  }
  LogCapture log;
  qmoDebugOutputString(nullptr);
  qmoDebugOutputPrintf("%d-%s", 42, "z");
  EXPECT_EQ(log.text(), "42-z\n");
}

TEST(DebugOutput, TheSinkDropsADateStamp) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"12/14/2026 08:57:14.12 hello\n", " hello\n"},    // 23+ bytes, slashes at 2 and 5
      {"12/14/2026 08:57:14.12\n", "\n"},                     // exactly 23 bytes: cut
      {"12/14/20\n", "12/14/20\n"},                        // too short
      {"1214/2026 08:57:14.123 hello\n", "1214/2026 08:57:14.123 hello\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    qmoDebugOutputString_platform(c.in);
    EXPECT_EQ(log.text(), c.out) << c.in;
  }
}

class DebugOnThread : public quillon::test::DeviceFixture {};

TEST_F(DebugOnThread, NothingIsWrittenInsideInternalCalls) {
  LogCapture log;
  qmoInternalCallBegin();
  qmoDebugOutputString("hidden");
  qmoInternalCallEnd();
  qmoDebugOutputString("shown");
  EXPECT_EQ(log.text(), "shown\n");
}

TEST(ErrorShow, FormatsIntoTheMessageBufferAndIsIgnored) {
  LogCapture log;
  EXPECT_EQ(NyDebugErrorShow(""), 0);
  EXPECT_EQ(NyDebugErrorShow(nullptr), 0);
  EXPECT_EQ(NyDebugErrorShow("heap %d of %s", 3, "eight"), 0);
  EXPECT_EQ(log.text(), "Error\nError\nheap 3 of eight\n");

  const std::string huge(3000, 'y');
  LogCapture log2;
  NyDebugErrorShow("%s", huge.c_str());
  EXPECT_EQ(log2.text(), std::string(2046, 'y') + "\n");
}

TEST(OsAllocation, FailuresSetTheFlagAndShowTheirMessageWhenAsked) {
  qmoMemoryClearOutOfMemory();
  void* p = qmoMallocOS(64, 1);
  ASSERT_NE(p, nullptr);
  p = qmoReallocOS(p, 128, 1);
  ASSERT_NE(p, nullptr);
  qmoFreeOS(p);
  EXPECT_FALSE(qmoMemoryOutOfMemory());

  LogCapture quiet;
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoMallocOS(100, 0), nullptr);
  EXPECT_TRUE(qmoMemoryOutOfMemory());
  EXPECT_EQ(quiet.text(), "");
  qmoMemoryClearOutOfMemory();

  LogCapture log;
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoMallocOSGuarded(100, "debugheap", 1, 0), nullptr);
  void* keep = qmoMallocOS(8, 0);
  ASSERT_NE(keep, nullptr);
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoReallocOS(keep, 1u << 20, 1), nullptr);
  qmoFreeOSGuarded(keep);  // a failed resize leaves the block in place
  EXPECT_EQ(log.text(),
            "Out of memory in qmoMallocOS allocating 100 bytes\n"
            "Out of memory in qmoReallocOS allocating 1048576 bytes\n");
  EXPECT_TRUE(qmoMemoryOutOfMemory());
  qmoMemoryClearOutOfMemory();
}

// debug.h: what qmoDebugOutputString writes. A text without a final newline gets one
// (cut to 510 characters first); one that ends in a newline goes as it is, whatever its
// length or the lines it holds; one that begins like a date stamp (23 characters or more,
// '/' third and sixth) loses its first 22; NULL writes nothing.
TEST(DebugOutput, WhatTheLogReceives) {
  const std::string longLine = std::string(600, 'x') + "\n";
  const struct {
    const char* what;
    std::optional<std::string> in;  // nullopt: NULL
    std::string out;
  } cases[] = {
      {"no newline", "abc", "abc\n"},
      {"two lines", "one\ntwo", "one\ntwo\n"},
      {"a long line ending in a newline", longLine, longLine},
      {"a date stamp's shape", "12/14/2026 08:57:14.12 hello", " hello\n"},
      {"NULL", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    qmoDebugOutputString(c.in ? c.in->c_str() : nullptr);
    EXPECT_EQ(log.text(), c.out) << c.what;
  }
}

}  // namespace
