// The store and the getters: hashing, sharing, overwriting, conversions, error codes
// and priorities, and concurrent reading.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ny/ny.h"
#include "core/callbacks/callbacks.h"
#include "core/debug/debug.h"
#include "core/error/error.h"
#include "core/thread/thread.h"
#include "tests/config/config_fixture.h"

namespace quillon::test {
namespace {

using ConfigStore = ConfigFixture;

// Writes settings with qmoConfigSetString and reads them back by name, by hash, as text or as
// integers, checking the result, the outputs and the recorded error. Most tests run on a fixture
// whose get() returns a setting's text. Two do without it: one calls the getters with nothing
// started, the other starts the runtime itself so that it can make an allocation fail and then
// shut down in order. The last test is apart from the store and checks how surface widths are
// rounded, against the sizes listed in a header.
TEST_F(ConfigStore, SectionAndKeyIgnoreCaseAndShareOneHashWithoutSeparator) {
  qmoConfigSetString("qmo", "MemSize", "1", 1);
  EXPECT_EQ(get("QMO", "memsize"), "1");
  // The hash runs over section and key as one text: AB with C and A with BC both give ABC, so the
  // two pairs name the same setting.
  qmoConfigSetString("AB", "C", "first", 1);
  EXPECT_EQ(get("A", "BC"), "first");
  EXPECT_EQ(qmoConfigGetStringHash(qmoNameHash("abc"), nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoConfigGetError(), 1);
}

// config.h: both getters that take a section and a key find them whatever their ASCII
// case, each spelling of either.
TEST_F(ConfigStore, BothGettersFindSectionAndKeyInAnyASCIICase) {
  qmoConfigSetString("Game", "Lives", "3", 1);
  const std::pair<const char*, const char*> spellings[] = {
      {"Game", "Lives"}, {"GAME", "LIVES"}, {"game", "lives"}, {"gAmE", "lIvEs"}};
  for (const auto& [section, key] : spellings) {
    SCOPED_TRACE(std::string(section) + " " + key);
    int32_t v = 0;
    EXPECT_EQ(qmoConfigGetInt(section, key, &v), QMO_SUCCESS);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(get(section, key), "3");
  }
}

TEST_F(ConfigStore, OverwriteFlagKeepsOrReplaces) {
  qmoConfigSetString("S", "K", "old", 1);
  qmoConfigSetString("S", "K", "new", 0);
  EXPECT_EQ(get("S", "K"), "old");
  qmoConfigSetString("S", "K", "new", 1);
  EXPECT_EQ(get("S", "K"), "new");
}

// Only the 300 keys differ; the values repeat seven short texts, so K299 holds 5. All writes come
// before the first read, so an entry lost or misplaced while the store grows shows up here.
TEST_F(ConfigStore, ManySettingsSurviveGrowth) {
  for (int i = 0; i < 300; ++i) {
    char key[16], value[16];
    std::snprintf(key, sizeof key, "K%d", i);
    std::snprintf(value, sizeof value, "%d", i % 7);
    qmoConfigSetString("Grow", key, value, 1);
  }
  for (int i = 0; i < 300; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "K%d", i);
    int32_t v = -1;
    ASSERT_EQ(qmoConfigGetInt("Grow", key, &v), QMO_SUCCESS);
    EXPECT_EQ(v, i % 7);
  }
}

// Number texts follow the C prefixes: 0x10 is 16 and 010 is octal 8. Leading spaces are skipped
// and text after the digits is ignored. The words match by their beginning and without regard to
// case, so onwards counts as on. 4294967297 is 2^32 + 1 and keeps its low 32 bits, 1.
TEST_F(ConfigStore, IntegerTexts) {
  struct Case {
    const char* text;
    qmoResult result;
    int32_t value;
  } cases[] = {
      {"131072", 0, 131072}, {"  -5", 0, -5},   {"0x10", 0, 16},  {"010", 0, 8},       {"12abc", 0, 12},
      {"true", 0, 1},        {"TRUEISH", 0, 1}, {"on", 0, 1},     {"onwards", 0, 1},   {"Off", 0, 0},
      {"false", 0, 0},       {"abc", 1, 99},    {"", 1, 99},      {"4294967297", 0, 1},
  };
  for (const Case& c : cases) {
    int32_t v = 99;
    EXPECT_EQ(qmoConfigGetIntFromString(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// The int form returns the whole number and the bool form its low eight bits: 256 is 0x100, so it
// gives 0, while 2 stays 2 and is not turned into 1. A text that is no number gives the default,
// 77, just as a missing setting does.
TEST_F(ConfigStore, GetBoolReadsTheLowEightBitsAndGetTakesDefaults) {
  struct Case {
    const char* value;
    int32_t get;
    uint8_t getBool;
  } cases[] = {{"256", 256, 0}, {"2", 2, 2}, {"0x10", 16, 16}, {"010", 8, 8}, {"on", 1, 1}, {"text", 77, 77}};
  for (const Case& c : cases) {
    qmoConfigSetString("QMO", "Flag", c.value, 1);
    EXPECT_EQ(qmoConfigGet("Flag", 77), c.get) << c.value;
    EXPECT_EQ(qmoConfigGetBool("Flag", 77), c.getBool) << c.value;
  }
  EXPECT_EQ(qmoConfigGet("Missing", -3), -3);
  EXPECT_EQ(qmoConfigGetBool("Missing", 0x101), 1);
}

// Error code and priority after each failing call.
TEST_F(ConfigStore, GetterErrorCodes) {
  qmoConfigSetString("S", "Num", "42", 1);
  qmoConfigSetString("S", "Text", "words", 1);
  char out[QMO_CONFIG_STRING_MAX];
  int32_t v = 5;
  // The lambdas capture nothing, so they convert to plain function pointers and calls with
  // different signatures fit in one table. Each gets both outputs and uses the one its getter
  // needs.
  struct Call {
    const char* what;
    qmoResult (*call)(char*, int32_t*);
    int32_t error;
  } calls[] = {
      {"string null section", [](char* o, int32_t*) { return qmoConfigGetString(nullptr, "K", o); }, 1},
      {"string null key", [](char* o, int32_t*) { return qmoConfigGetString("S", nullptr, o); }, 1},
      {"string null destination", [](char*, int32_t*) { return qmoConfigGetString("S", "Num", nullptr); }, 1},
      {"string missing", [](char* o, int32_t*) { return qmoConfigGetString("S", "None", o); }, 4},
      {"hash null destination",
       [](char*, int32_t*) { return qmoConfigGetStringHash(quillon::config::hashOf("S", "Num"), nullptr); }, 1},
      {"hash missing", [](char* o, int32_t*) { return qmoConfigGetStringHash(1234, o); }, 4},
      {"int null section", [](char*, int32_t* p) { return qmoConfigGetInt(nullptr, "Num", p); }, 1},
      {"int null key", [](char*, int32_t* p) { return qmoConfigGetInt("S", nullptr, p); }, 1},
      {"int null output", [](char*, int32_t*) { return qmoConfigGetInt("S", "Num", nullptr); }, 1},
      {"int missing", [](char*, int32_t* p) { return qmoConfigGetInt("S", "None", p); }, 4},
      {"int not a number", [](char*, int32_t* p) { return qmoConfigGetInt("S", "Text", p); }, 6},
      {"int hash null output", [](char*, int32_t*) { return qmoConfigGetIntHash(1, nullptr); }, 1},
      {"int hash missing", [](char*, int32_t* p) { return qmoConfigGetIntHash(1234, p); }, 4},
      {"int hash not a number",
       [](char*, int32_t* p) { return qmoConfigGetIntHash(quillon::config::hashOf("S", "Text"), p); }, 6},
      {"int QMO null output", [](char*, int32_t*) { return qmoConfigGetIntQMO("X", nullptr); }, 1},
      {"many null output",
       [](char*, int32_t*) {
         const char* s[] = {"S", nullptr};
         const char* k[] = {"Num", nullptr};
         return qmoConfigGetIntMany(s, k, nullptr);
       },
       1},
  };
  for (const Call& c : calls) {
    // Reading the error also clears it, so what is read below belongs to this call alone.
    qmoConfigGetError();
    v = 5;
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(c.call(out, &v), QMO_FAILURE) << c.what;
    EXPECT_EQ(v, 5) << c.what;
    EXPECT_EQ(std::count(std::begin(out), std::end(out), '#'), QMO_CONFIG_STRING_MAX) << c.what << ": text left as it was";
    // Null outputs of the integer getters are priority 1; other null arguments 2.
    const uint32_t priority = c.error == 4 ? 0u : c.error == 6 ? 2u : std::string(c.what).find("output") != std::string::npos ? 1u : 2u;
    // The priority is looked up before qmoConfigGetError takes the error away. A missing setting
    // has 0 and a text that is no number 2. For nulls the case's name decides: int null output
    // gives 1, string null destination 2.
    EXPECT_EQ(qmoDeviceGetTLS()->errors[QMO_DEVICE_CONFIG].priority, priority) << c.what;
    EXPECT_EQ(qmoConfigGetError(), c.error) << c.what;
  }
  EXPECT_EQ(qmoConfigGetError(), 0);
  EXPECT_STREQ(qmoConfigGetErrorString(), "");
}

TEST_F(ConfigStore, TwoAndManyFormsTakeTheFirstNumber) {
  qmoConfigSetString("CORE", "Size", "7", 1);
  qmoConfigSetString("QMO", "Bad", "none", 1);
  // The same key exists in both sections, first as a word and then as a number, so the integer and
  // text forms can be told apart: the integer form gives 9 and the text form the word from QMO.
  qmoConfigSetString("CORE", "Bad", "9", 1);
  int32_t v = 0;
  EXPECT_EQ(qmoConfigGetInt2("QMO", "CORE", "Size", &v), QMO_SUCCESS);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(qmoConfigGetInt2("QMO", "CORE", "Bad", &v), QMO_SUCCESS);  // skips a non-number
  EXPECT_EQ(v, 9);
  EXPECT_EQ(qmoConfigGetInt2("QMO", "CORE", "Absent", &v), QMO_FAILURE);
  char out[QMO_CONFIG_STRING_MAX];
  EXPECT_EQ(qmoConfigGetString2("QMO", "CORE", "Bad", out), QMO_SUCCESS);
  EXPECT_STREQ(out, "none");

  // The shorter list keeps supplying its last entry.
  qmoConfigSetString("B", "k3", "33", 1);
  // Pairs are tried in step: A with k1, B with k2, then B again with k3, the only one of the three
  // that is set.
  const char* sections[] = {"A", "B", nullptr};
  const char* keys[] = {"k1", "k2", "k3", nullptr};
  EXPECT_EQ(qmoConfigGetIntMany(sections, keys, &v), QMO_SUCCESS);
  EXPECT_EQ(v, 33);
  const char* none[] = {nullptr};
  EXPECT_EQ(qmoConfigGetIntMany(none, none, &v), QMO_FAILURE);
}

TEST_F(ConfigStore, LongValuesAreCutToTheDestination) {
  const std::string longValue(3000, 'v');
  qmoConfigSetString("S", "Long", longValue.c_str(), 1);
  EXPECT_EQ(get("S", "Long"), std::string(1023, 'v'));
  // At the edge: 1023 bytes and the terminator come back whole, a byte more is cut.
  for (const size_t length : {size_t(0), size_t(1), size_t(1022), size_t(1023), size_t(1024), size_t(1025)}) {
    qmoConfigSetString("S", "Edge", std::string(length, 'e').c_str(), 1);
    EXPECT_EQ(get("S", "Edge"), std::string(std::min<size_t>(length, QMO_CONFIG_STRING_MAX - 1), 'e')) << length;
  }
  const std::string longNumber = "5" + std::string(2000, ' ');
  qmoConfigSetString("S", "N", longNumber.c_str(), 1);
  int32_t v = 0;
  EXPECT_EQ(qmoConfigGetInt("S", "N", &v), QMO_SUCCESS);
  EXPECT_EQ(v, 5);
}

// Uses no fixture, so this test has started no config module. The text and hash getters must fail,
// and qmoConfigGet must fall back to the default it is given.
TEST(ConfigNotStarted, GettersFailWithoutRecording) {
  char out[QMO_CONFIG_STRING_MAX];
  int32_t v = 3;
  EXPECT_EQ(qmoConfigGetString("S", "K", out), QMO_FAILURE);
  EXPECT_EQ(qmoConfigGetStringHash(1, out), QMO_FAILURE);
  EXPECT_EQ(qmoConfigGetIntHash(1, &v), QMO_FAILURE);
  EXPECT_EQ(qmoConfigGet("K", 3), 3);
}

// The two values differ in length and in every letter, so a read that mixes an old and a new
// value, such as bbbb, matches neither.
TEST_F(ConfigStore, ReadersOnAnotherThreadSeeWholeValues) {
  qmoConfigSetString("QMO", "Shared", "aaaa", 1);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    char out[QMO_CONFIG_STRING_MAX];
    while (!stop.load()) {
      if (qmoConfigGetStringQMO("Shared", out) == QMO_SUCCESS) {
        const std::string s(out);
        if (s != "aaaa" && s != "bbbbbbbb") bad.fetch_add(1);
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    qmoConfigSetString("QMO", "Shared", (i & 1) ? "aaaa" : "bbbbbbbb", 1);
    // A new key on each turn makes the store grow while the reader is looking up Shared.
    qmoConfigSetString("Other", std::to_string(i).c_str(), "x", 1);
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

// The store grows through the OS allocator. A growth that fails drops the setting and
// shows its message once the store is free again: here an error callback on the main
// application thread reads a setting while the message is shown.
TEST(ConfigStoreMemory, FailedGrowthDropsTheSettingAndReportsWithTheStoreFree) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_CALLBACKS | QMO_MODULE_CONFIG),
            QMO_SUCCESS);
  ASSERT_NE(qmoThreadGetCurrent_internal(), nullptr);
  qmoConfigSetString("QMO", "Probe", "42", 1);
  // The callback is a plain function pointer and cannot capture locals, so it reports through
  // statics. They outlive the test and are reset before use.
  static std::atomic<int32_t> readInMessage{-1};
  static std::string shown;
  readInMessage = -1;
  shown.clear();
  const qmoCallback onError = [](void* text, void*) -> int32_t {
    shown = static_cast<const char*>(text);
    // 42 shows that the lookup worked during the message; 0 would be the default, and -1 would
    // mean the callback did not run.
    readInMessage = qmoConfigGet("Probe", 0);
    return 0;  // handled: no dialog
  };
  ASSERT_EQ(qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, onError, nullptr), QMO_SUCCESS);
  qmoMemoryClearOutOfMemory();
  // Just one allocation fails, so the second write of Fresh below can succeed.
  qmoMemoryFailNextOSAllocations(1);
  // A text the pool already held might need no memory, and then the failure would not be reached.
  qmoConfigSetString("QMO", "Fresh", "a text the pool has not seen", 1);
  char out[QMO_CONFIG_STRING_MAX];
  EXPECT_EQ(qmoConfigGetStringQMO("Fresh", out), QMO_FAILURE) << "the setting is dropped";
  EXPECT_TRUE(qmoMemoryOutOfMemory());
  EXPECT_EQ(shown.rfind("Out of memory in qmoReallocOS allocating ", 0), 0u) << shown;
  EXPECT_EQ(readInMessage.load(), 42);
  qmoConfigSetString("QMO", "Fresh", "stored", 1);
  EXPECT_EQ(qmoConfigGetStringQMO("Fresh", out), QMO_SUCCESS) << "the next growth works";
  EXPECT_STREQ(out, "stored");
  // Shutdown mirrors the start: the callback goes while the runtime is still up, the modules stop
  // next and memory is finalised last.
  qmoDebugUnRegister(QMO_DEBUG_CALLBACK_ERROR, onError);
  qmoMemoryClearOutOfMemory();
  qmoThreadMainAppThreadDone();
  qmoDeviceTerminate(0xFFFFFFFFu);
  qmoMemoryFinalise();
}

TEST(SurfaceQuantise, RoundsUpToTheStandardSizes) {
  const int32_t cases[][2] = {{0, 128},     {128, 128},   {129, 176},   {640, 640},  {641, 768},
                              {1136, 1152}, {2732, 2732}, {7680, 7680}, {7681, 7681}, {-5, 128}};
  for (const auto& c : cases) EXPECT_EQ(qmoSurfaceQuantise(c[0]), c[1]) << c[0];
  // The sizes surface_numbers.h lists are the steps, in order; a larger size stays.
  std::ifstream in(QUILLON_SOURCE_DIR "/include/quillon/surface_numbers.h");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t from = text.find("QMO_SURFACE_QUANTISED_WIDTH");
  ASSERT_NE(from, std::string::npos);
  const size_t start = text.find(':', from), end = text.find("*/", from);
  std::istringstream listed(text.substr(start + 1, end - start - 1));
  std::vector<int32_t> sizes;
  for (int32_t n; listed >> n;) sizes.push_back(n);
  ASSERT_FALSE(sizes.empty());
  for (int32_t w = 0; w <= sizes.back() + 100; ++w) {
    // lower_bound finds the first listed size not below w, so a listed width maps to itself and
    // 129 to 176. The loop runs 100 past the largest size to cover widths that stay as they are.
    const int32_t want = w <= sizes.back() ? *std::lower_bound(sizes.begin(), sizes.end(), w) : w;
    ASSERT_EQ(qmoSurfaceQuantise(w), want) << w;
  }
}

}  // namespace
}  // namespace quillon::test
