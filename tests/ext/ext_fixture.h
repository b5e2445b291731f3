// An empty extension registry with the calling thread recording errors, and test
// extensions whose init and terminate functions count their calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "base/ny/ny.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

struct ExtCalls {
  static inline int inits = 0;
  static inline int terminates = 0;
  static void reset() { inits = terminates = 0; }
};

template <qmoResult Result>
qmoResult countingInit() noexcept {
  ++ExtCalls::inits;
  return Result;
}

inline void countingTerminate() noexcept { ++ExtCalls::terminates; }

// Functions that only serve as distinct table entries.
inline int64_t entryA() noexcept { return 1; }
inline int64_t entryB() noexcept { return 2; }
inline int64_t entryC() noexcept { return 3; }

inline void* const kPlainTable[3] = {reinterpret_cast<void*>(&entryA), reinterpret_cast<void*>(&entryB),
                                     reinterpret_cast<void*>(&entryC)};

class ExtFixture : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    ExtCalls::reset();
    ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
    // The tests fill the registry themselves: the built-ins that are part of this
    // build are dropped again.
    qmoExtTerminate();
    ASSERT_EQ(g_qmoExtGlobals.count, 0);
    qmoErrorEnable();
  }
  void TearDown() override {
    qmoErrorDisable();
    qmoExtTerminate();
    g_qmoDeviceGlobals.appRunning.store(0);
    DeviceFixture::TearDown();
  }
  static uint32_t hashOf(const char* name) { return qmoNameHash(name); }
};

}  // namespace quillon::test
