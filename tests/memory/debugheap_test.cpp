// The debug heap extension: one raw OS block sized by MemSizeDebug.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/debugheap/debugheap.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "tests/ext/ext_fixture.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

// A negative MemSizeDebug asks the OS allocator for a size no allocation meets. The C
// library answers NULL; under the address checker the allocator must answer so too.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#elif defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

using quillon::test::ConfigSettings;

class DebugHeap : public quillon::test::ExtFixture {
 protected:
  void SetUp() override {
    ExtFixture::SetUp();
    qmoDebugHeapRegisterExt();
  }
  using Fns = void* [2];
};

TEST_F(DebugHeap, BothNamesGiveTheSameTwoFunctionsUnderTheLock) {
  Fns byName = {}, byOtherName = {};
  ASSERT_EQ(qmoExtGet("qmoDebugHeap", byName, sizeof byName), QMO_SUCCESS);
  ASSERT_EQ(qmoExtGet("qmoExtDebugHeap", byOtherName, sizeof byOtherName), QMO_SUCCESS);
  EXPECT_EQ(byName[0], reinterpret_cast<void*>(&qmoExtDebugHeap));
  EXPECT_EQ(byName[1], reinterpret_cast<void*>(&qmoExtDebugHeapSize));
  EXPECT_EQ(byOtherName[0], byName[0]);
  EXPECT_EQ(byOtherName[1], byName[1]);
  for (const char* name : {"qmoDebugHeap", "qmoExtDebugHeap"}) {
    const qmoExtInfo* ext = qmoExtLookup(hashOf(name));
    ASSERT_NE(ext, nullptr) << name;
    EXPECT_EQ(ext->tableBytes, 16u);
    ASSERT_NE(ext->flags, nullptr);
    EXPECT_EQ(ext->flags[0] | ext->flags[1], 0u);
    EXPECT_EQ(ext->init, nullptr);
    EXPECT_EQ(ext->globalsBytes, 0u);
  }
}

TEST_F(DebugHeap, OneBlockOfTheDefaultSizeUntilTheRegistryStops) {
  ConfigSettings settings;
  EXPECT_EQ(qmoExtDebugHeapSize(), 5242880);
  EXPECT_EQ(g_qmoExtGlobals.debugHeapBlock, nullptr) << "nothing before the first request";
  auto* block = static_cast<unsigned char*>(qmoExtDebugHeap());
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xA5, 5242880);  // the whole block is the program's
  EXPECT_EQ(qmoExtDebugHeap(), block);
  EXPECT_EQ(g_qmoExtGlobals.debugHeapBlock, block);
  qmoExtTerminate();
  EXPECT_EQ(g_qmoExtGlobals.debugHeapBlock, nullptr);
}

TEST_F(DebugHeap, SizeIsTheBlocksOnceItExists) {
  ConfigSettings settings({{"MemSizeDebug", "4096"}});
  EXPECT_EQ(qmoExtDebugHeapSize(), 4096);
  ASSERT_NE(qmoExtDebugHeap(), nullptr);
  settings.set("MemSizeDebug", "8192");
  EXPECT_EQ(qmoExtDebugHeapSize(), 4096) << "the block keeps the size it was allocated with";
  qmoExtTerminate();
  EXPECT_EQ(qmoExtDebugHeapSize(), 8192) << "without a block the setting counts";
  // A setting that is no number: the default size, for the answer and for the block.
  settings.set("MemSizeDebug", "lots");
  EXPECT_EQ(qmoExtDebugHeapSize(), QMO_DEBUG_HEAP_DEFAULT_SIZE);
  ASSERT_NE(qmoExtDebugHeap(), nullptr);
  EXPECT_EQ(qmoExtDebugHeapSize(), QMO_DEBUG_HEAP_DEFAULT_SIZE);
  qmoConfigGetError();
}

TEST_F(DebugHeap, AFailedAllocationIsShownAndTriedAgain) {
  ConfigSettings settings({{"MemSizeDebug", "1000"}});
  {
    quillon::test::LogCapture log;
    qmoMemoryFailNextOSAllocations(1);
    EXPECT_EQ(qmoExtDebugHeap(), nullptr);
    EXPECT_TRUE(qmoMemoryOutOfMemory());
    const std::string text = log.text();
    const size_t os = text.find("Out of memory in qmoMallocOS allocating 1000 bytes");
    const size_t heap =
        text.find("Out of memory allocating 1000 bytes for debug heap. Debug heap is not available.");
    EXPECT_NE(os, std::string::npos) << text;
    EXPECT_NE(heap, std::string::npos) << text;
    EXPECT_LT(os, heap) << "the allocator's message comes first";
    qmoMemoryClearOutOfMemory();
  }
  EXPECT_EQ(qmoExtDebugHeapSize(), 1000);
  EXPECT_NE(qmoExtDebugHeap(), nullptr) << "the next call tries again";
}

// The out-of-memory error is reported as qmoDebugErrorShow reports any: shown only when
// SysErrorDontStop asks for the dialog, nothing by default or with 1. Whatever the
// setting, the call answers NULL and the next one tries again.
TEST_F(DebugHeap, TheOutOfMemoryErrorIsShownAsTheErrorSettingsSay) {
  const uint32_t savedMode = g_qmoDebugGlobals.errorMode.load();
  const struct {
    const char* dontStop;  // SysErrorDontStop; NULL: not set
    bool shown;
  } cases[] = {{nullptr, false}, {"1", false}, {"-1", false}, {"0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dontStop != nullptr ? c.dontStop : "not set");
    ConfigSettings settings({{"MemSizeDebug", "1000"}});
    if (c.dontStop != nullptr) settings.set("SysErrorDontStop", c.dontStop);
    qmoDebugReadConfig();
    {
      quillon::test::LogCapture log;
      qmoMemoryFailNextOSAllocations(1);
      EXPECT_EQ(qmoExtDebugHeap(), nullptr);
      EXPECT_EQ(log.text().find("Out of memory allocating 1000 bytes for debug heap.") != std::string::npos, c.shown)
          << log.text();
      qmoMemoryClearOutOfMemory();
    }
    EXPECT_NE(qmoExtDebugHeap(), nullptr) << "the next call tries again";
    qmoExtTerminate();
  }
  g_qmoDebugGlobals.errorMode.store(savedMode);
}

// A negative MemSizeDebug is a size no allocation meets: no block, the message, and the
// size read as configured.
TEST_F(DebugHeap, ANegativeSizeCannotBeAllocated) {
  ConfigSettings settings({{"MemSizeDebug", "-1"}});
  quillon::test::LogCapture log;
  EXPECT_EQ(qmoExtDebugHeap(), nullptr);
  EXPECT_NE(log.text().find("Out of memory allocating -1 bytes for debug heap."), std::string::npos) << log.text();
  EXPECT_EQ(qmoExtDebugHeapSize(), -1);
  qmoMemoryClearOutOfMemory();
  settings.set("MemSizeDebug", "64");
  EXPECT_NE(qmoExtDebugHeap(), nullptr) << "the next call tries again";
  EXPECT_EQ(qmoExtDebugHeapSize(), 64);
}

// No entry records an error code of its own, not even when the block cannot be had:
// after each call, every module's slot of the calling thread and the extension's own are
// empty, but for the configuration module's code left by reading MemSizeDebug when it is
// not set (QMO_ERR_NOT_FOUND) or is no number (QMO_ERR_SYSTEM).
TEST_F(DebugHeap, NoEntryRecordsAnErrorCodeOfItsOwn) {
  const auto recorded = [] {
    std::string found;
    for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device)
      if (const int32_t code = qmoErrorPeek(device, nullptr); code != 0)
        found += " device " + std::to_string(device) + ": " + std::to_string(code);
    for (const char* name : {"qmoDebugHeap", "qmoExtDebugHeap"})
      if (const int32_t code = qmoErrorPeek(hashOf(name), nullptr); code != 0)
        found += std::string(" ") + name + ": " + std::to_string(code);
    return found;
  };
  const auto config = [](int32_t code) { return " device " + std::to_string(QMO_DEVICE_CONFIG) + ": " + std::to_string(code); };
  const struct {
    const char* setting;  // MemSizeDebug; NULL: not set
    std::string left;     // what a call that reads it leaves
  } settingCases[] = {
      {"1000", ""},
      {nullptr, config(QMO_ERR_NOT_FOUND)},
      {"lots", config(QMO_ERR_SYSTEM)},
  };
  for (const auto& s : settingCases) {
    SCOPED_TRACE(s.setting != nullptr ? s.setting : "not set");
    ConfigSettings settings;
    if (s.setting != nullptr) settings.set("MemSizeDebug", s.setting);
    // The walk sees a code that is there.
    qmoErrorSet_internal(QMO_DEVICE_MEMORY, QMO_ERR_NO_MEMORY, 1);
    ASSERT_EQ(recorded(), " device 9: 8");
    qmoErrorGet(QMO_DEVICE_MEMORY);
    const struct {
      const char* what;
      int failures;      // OS allocations made to fail first
      bool readsSetting;  // the call reads MemSizeDebug
      void (*call)();
    } cases[] = {
        {"DebugHeapSize before the block", 0, true, [] { qmoExtDebugHeapSize(); }},
        {"DebugHeap failing", 1, true, [] { EXPECT_EQ(qmoExtDebugHeap(), nullptr); }},
        {"DebugHeap", 0, true, [] { EXPECT_NE(qmoExtDebugHeap(), nullptr); }},
        {"DebugHeap again", 0, false, [] { EXPECT_NE(qmoExtDebugHeap(), nullptr); }},
        {"DebugHeapSize of the block", 0, false, [] { qmoExtDebugHeapSize(); }},
    };
    for (const auto& c : cases) {
      quillon::test::LogCapture log;
      if (c.failures != 0) qmoMemoryFailNextOSAllocations(c.failures);
      c.call();
      EXPECT_EQ(recorded(), c.readsSetting ? s.left : std::string()) << c.what;
      qmoErrorGet(QMO_DEVICE_CONFIG);
      qmoMemoryClearOutOfMemory();
    }
    qmoExtTerminate();  // the next setting starts without a block
  }
}

}  // namespace
