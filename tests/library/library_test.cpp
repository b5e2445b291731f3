// The dynamic-library extension: a library built with the tests, opened under a name
// in other letter case; its symbol; the failure texts; paths and handles it refuses.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/edk/edk.h"
#include "services/library/library.h"

namespace {

const std::string kDir = QUILLON_TEST_PLUGIN_DIR;

TEST(Library, OpensUnderAWrongCaseNameAndFindsTheSymbol) {
  void* lib = qmoLibraryOpen((kDir + "/LIBTESTPLUGIN.SO").c_str());
  ASSERT_NE(lib, nullptr) << qmoLibraryGetErrorString();
  EXPECT_EQ(qmoLibraryGetErrorString(), nullptr) << "a success leaves no text";
  auto answer = reinterpret_cast<int (*)()>(qmoLibraryGetSymbol(lib, "quillonPluginAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(qmoEdkLibraryGetSymbol(lib, "quillonPluginAnswer"), reinterpret_cast<void*>(answer));
  EXPECT_NE(qmoLibraryGetSymbol(nullptr, "quillonPluginAnswer"), nullptr) << "the default search sees it too";
  EXPECT_EQ(qmoLibraryClose(lib), 1);
  EXPECT_EQ(qmoLibraryClose(lib), 0) << "closed as often as opened";
}

// Every symbol is bound at the open: a library calling a function that nothing defines
// is refused then, with the system's text naming it, rather than failing at the call.
TEST(Library, ALibraryWithAnUnboundFunctionIsRefusedAtTheOpen) {
  EXPECT_EQ(qmoLibraryOpen((kDir + "/libTestPluginUnbound.so").c_str()), nullptr);
  const char* text = qmoLibraryGetErrorString();
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("quillonPluginNowhere"), std::string::npos) << text;
}

TEST(Library, FailureTextsStayUntilTheNextOperation) {
  EXPECT_EQ(qmoLibraryOpen((kDir + "/libMissing.so").c_str()), nullptr);
  const char* first = qmoLibraryGetErrorString();
  ASSERT_NE(first, nullptr);
  const std::string text = first;
  EXPECT_NE(text.find("libMissing.so"), std::string::npos) << text;
  // Another failing call of the system between the two queries changes nothing.
  qmoEdkLibraryGetSymbol(nullptr, "quillonNoSuchSymbolAnywhere");
  qmoLibraryOpen((kDir + "/libMissing.so").c_str());
  EXPECT_EQ(std::string(qmoLibraryGetErrorString()), text);
  EXPECT_EQ(std::string(qmoLibraryGetErrorString()), text);
}

// The library copied under a name that makes its path 255 bytes, the longest taken: it
// opens under that path and in other letter case. Each longer path begins with those
// 255 bytes, so a path cut at the bound would open the library: it is refused whole.
TEST(Library, PathsOf255BytesOpenAndLongerOnesAreRefusedWhole) {
  std::string dir = testing::TempDir() + "quillon_library_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string prefix = dir + "/libLong";
  ASSERT_LT(prefix.size(), 255u - 4) << "the temporary directory leaves no room for the name";
  const std::string longest = prefix + std::string(255 - prefix.size() - 3, 'y') + ".so";
  ASSERT_EQ(longest.size(), 255u);
  std::filesystem::copy_file(kDir + "/libTestPlugin.so", longest);
  std::string otherCase = longest;
  for (size_t i = dir.size() + 1; i < otherCase.size(); ++i) otherCase[i] = char(std::toupper(otherCase[i]));

  for (const std::string& path : {longest, otherCase}) {
    void* lib = qmoLibraryOpen(path.c_str());
    ASSERT_NE(lib, nullptr) << path << ": " << qmoLibraryGetErrorString();
    EXPECT_NE(qmoLibraryGetSymbol(lib, "quillonPluginAnswer"), nullptr);
    EXPECT_EQ(qmoLibraryClose(lib), 1);
  }
  for (const size_t extra : {1u, 2u, 256u, 257u, 4096u}) {
    const std::string longer = longest + std::string(extra, 'x');
    EXPECT_EQ(qmoLibraryOpen(longer.c_str()), nullptr) << longer.size() << " bytes";
    EXPECT_NE(qmoLibraryGetErrorString(), nullptr) << longer.size() << " bytes";
  }
  std::filesystem::remove_all(dir);
}

// Each of Open, Close and GetSymbol, failing, leaves the system's text, which stays
// through any number of reads; each, succeeding, leaves none.
TEST(Library, EachCallLeavesTheTextOfItsFailureOrNoneAfterASuccess) {
  void* lib = qmoLibraryOpen((kDir + "/libTestPlugin.so").c_str());
  ASSERT_NE(lib, nullptr) << qmoLibraryGetErrorString();
  void* closing = qmoLibraryOpen((kDir + "/libTestPlugin.so").c_str());
  ASSERT_EQ(closing, lib);
  const struct {
    const char* what;
    std::function<bool()> call;  // true when it succeeded
    bool fails;
  } cases[] = {
      {"Open of a missing file", [] { return qmoLibraryOpen((kDir + "/libMissing.so").c_str()) != nullptr; }, true},
      {"Open", [] { return qmoLibraryOpen((kDir + "/libTestPlugin.so").c_str()) != nullptr; }, false},
      {"GetSymbol of a missing symbol", [lib] { return qmoLibraryGetSymbol(lib, "quillonNoSuchSymbol") != nullptr; },
       true},
      {"GetSymbol", [lib] { return qmoLibraryGetSymbol(lib, "quillonPluginAnswer") != nullptr; }, false},
      {"Close of a foreign handle", [] {
         static int notALibrary = 0;
         return qmoLibraryClose(&notALibrary) == 1;
       }, true},
      {"Close", [closing] { return qmoLibraryClose(closing) == 1; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), !c.fails);
    const char* text = qmoLibraryGetErrorString();
    EXPECT_EQ(text != nullptr, c.fails);
    if (text == nullptr) continue;
    EXPECT_FALSE(std::string(text).empty());
    const std::string kept = text;
    for (int read = 0; read < 3; ++read) {
      const char* again = qmoLibraryGetErrorString();
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(std::string(again), kept);
    }
  }
  EXPECT_EQ(qmoLibraryClose(lib), 1);
  EXPECT_EQ(qmoLibraryClose(lib), 1);
}

TEST(Library, ForeignHandlesAreRefused) {
  int notALibrary = 0;
  EXPECT_EQ(qmoLibraryClose(&notALibrary), 0);
  EXPECT_NE(qmoLibraryGetErrorString(), nullptr);
  EXPECT_EQ(qmoLibraryGetSymbol(&notALibrary, "quillonPluginAnswer"), nullptr);
  EXPECT_EQ(qmoLibraryClose(nullptr), 0);
  // A handle closed as often as it was opened is refused like one never given out,
  // with the extension's own text.
  void* closed = qmoLibraryOpen((kDir + "/libTestPlugin.so").c_str());
  ASSERT_NE(closed, nullptr) << qmoLibraryGetErrorString();
  int closes = 0;
  while (closes < 10 && qmoLibraryClose(closed) == 1) ++closes;
  EXPECT_EQ(closes, 1);
  const std::string refused = "not a library handle of this extension";
  EXPECT_EQ(qmoLibraryGetErrorString(), refused);
  EXPECT_EQ(qmoLibraryGetSymbol(closed, "quillonPluginAnswer"), nullptr);
  EXPECT_EQ(qmoLibraryGetErrorString(), refused);
  EXPECT_EQ(qmoLibraryClose(nullptr), 0);
  EXPECT_EQ(qmoLibraryGetErrorString(), refused);
}

// Whose text a failure leaves, walked over every failure the extension finds itself:
// a handle not held open, a NULL argument and a path longer than 255 bytes each leave
// the extension's own text; a failure of the system leaves the system's.
TEST(Library, EachRefusalOfTheExtensionLeavesItsOwnTextAndASystemFailureTheSystems) {
  void* lib = qmoLibraryOpen((kDir + "/libTestPlugin.so").c_str());
  ASSERT_NE(lib, nullptr) << qmoLibraryGetErrorString();
  static int notALibrary = 0;
  const std::string tooLong = kDir + "/" + std::string(256, 'x') + ".so";
  const struct {
    const char* what;
    std::function<bool()> call;  // true when it succeeded
    const char* own;             // the extension's text, or NULL for the system's
  } cases[] = {
      {"Open of NULL", [] { return qmoLibraryOpen(nullptr) != nullptr; }, "no library path"},
      {"Open of a path over 255 bytes", [&] { return qmoLibraryOpen(tooLong.c_str()) != nullptr; },
       "library path too long"},
      {"Close of NULL", [] { return qmoLibraryClose(nullptr) == 1; }, "not a library handle of this extension"},
      {"Close of a foreign handle", [] { return qmoLibraryClose(&notALibrary) == 1; },
       "not a library handle of this extension"},
      {"GetSymbol of a NULL name", [lib] { return qmoLibraryGetSymbol(lib, nullptr) != nullptr; }, "no symbol name"},
      {"GetSymbol of a NULL name in every library", [] { return qmoLibraryGetSymbol(nullptr, nullptr) != nullptr; },
       "no symbol name"},
      {"GetSymbol in a foreign handle", [] { return qmoLibraryGetSymbol(&notALibrary, "quillonPluginAnswer") != nullptr; },
       "not a library handle of this extension"},
      {"Open of a missing file", [] { return qmoLibraryOpen((kDir + "/libMissing.so").c_str()) != nullptr; }, nullptr},
      {"GetSymbol of a missing symbol", [lib] { return qmoLibraryGetSymbol(lib, "quillonNoSuchSymbol") != nullptr; },
       nullptr},
  };
  const std::set<std::string> own = {"no library path", "library path too long",
                                     "not a library handle of this extension", "no symbol name"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.call());
    const char* text = qmoLibraryGetErrorString();
    ASSERT_NE(text, nullptr);
    if (c.own != nullptr)
      EXPECT_STREQ(text, c.own);
    else
      EXPECT_FALSE(own.contains(text)) << text;
  }
  EXPECT_EQ(qmoLibraryClose(lib), 1);
}

// As many distinct libraries as the system will open: copies of the plugin, each its
// own file.
TEST(Library, ManyDistinctLibrariesOpenAtOnce) {
  constexpr int kCount = 100;
  std::string name = testing::TempDir() + "quillon_library_XXXXXX";
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  const std::filesystem::path dir = name;
  std::vector<void*> handles;
  for (int i = 0; i < kCount; ++i) {
    const std::filesystem::path copy = dir / ("libCopy" + std::to_string(i) + ".so");
    std::filesystem::copy_file(kDir + "/libTestPlugin.so", copy, std::filesystem::copy_options::overwrite_existing);
    void* lib = qmoLibraryOpen(copy.c_str());
    ASSERT_NE(lib, nullptr) << i << ": " << qmoLibraryGetErrorString();
    handles.push_back(lib);
  }
  EXPECT_EQ(std::set<void*>(handles.begin(), handles.end()).size(), size_t(kCount));
  for (void* lib : handles) EXPECT_NE(qmoLibraryGetSymbol(lib, "quillonPluginAnswer"), nullptr);
  for (void* lib : handles) EXPECT_EQ(qmoLibraryClose(lib), 1);
  for (void* lib : handles) EXPECT_EQ(qmoLibraryClose(lib), 0) << "closed as often as opened";
  std::filesystem::remove_all(dir);
}

// The stop closes what was left open and ends the last failure's text: NULL after it.
TEST(Library, TheRegistryStopClosesWhatWasLeftOpen) {
  void* lib = qmoLibraryOpen((kDir + "/libTestPlugin.so").c_str());
  ASSERT_NE(lib, nullptr);
  ASSERT_EQ(qmoLibraryOpen((kDir + "/libTestPlugin.so").c_str()), lib);
  EXPECT_EQ(qmoLibraryOpen((kDir + "/libMissing.so").c_str()), nullptr);
  ASSERT_NE(qmoLibraryGetErrorString(), nullptr);
  qmoLibraryCloseAll();
  EXPECT_EQ(qmoLibraryGetErrorString(), nullptr) << "the stop ends the text";
  EXPECT_EQ(qmoLibraryClose(lib), 0) << "no longer one of the extension's handles";
}

}  // namespace

namespace {

// The last failure's text is one for all threads: a failure on one thread is the text
// another reads, and a success on that other thread ends it for the first. Each call of
// Open, Close or GetSymbol, from either thread, replaces it. The threads take turns:
// each runs to its end before the other reads.
TEST(Library, TheTextIsOneForAllThreads) {
  const std::string missing = kDir + "/libMissingOnOneThread.so";
  std::thread failing([&] { EXPECT_EQ(qmoLibraryOpen(missing.c_str()), nullptr); });
  failing.join();
  const char* text = qmoLibraryGetErrorString();
  ASSERT_NE(text, nullptr) << "a failure on another thread";
  EXPECT_NE(std::string(text).find("libMissingOnOneThread.so"), std::string::npos) << text;

  void* lib = qmoLibraryOpen((kDir + "/libTestPlugin.so").c_str());
  ASSERT_NE(lib, nullptr) << qmoLibraryGetErrorString();
  std::string seen = "unread";
  std::thread reading([&] {
    const char* there = qmoLibraryGetErrorString();
    seen = there == nullptr ? "NULL" : there;
  });
  reading.join();
  EXPECT_EQ(seen, "NULL") << "a success on this thread ends the text for the other";

  std::thread refusing([&] { EXPECT_EQ(qmoLibraryGetSymbol(nullptr, nullptr), nullptr); });
  refusing.join();
  EXPECT_STREQ(qmoLibraryGetErrorString(), "no symbol name");
  std::thread closing([&] { EXPECT_EQ(qmoLibraryClose(lib), 1) << "a handle opened on another thread"; });
  closing.join();
  EXPECT_EQ(qmoLibraryGetErrorString(), nullptr);
}


// GetSymbol with a NULL handle searches the global scope: a library the system loaded
// apart (RTLD_LOCAL, as a GL driver is loaded) is not searched; once this extension
// opens the same library, which makes it global, its symbol is found. The library and
// its symbol are this test's alone.
TEST(Library, ANullHandleSearchesTheGlobalScopeNotALibraryLoadedApart) {
  ASSERT_EQ(qmoLibraryGetSymbol(nullptr, "quillonPluginApart"), nullptr) << "loaded already";
  const std::string path = kDir + "/libTestPluginApart.so";
  void* apart = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(apart, nullptr) << dlerror();
  void* const address = dlsym(apart, "quillonPluginApart");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(qmoLibraryGetSymbol(nullptr, "quillonPluginApart"), nullptr) << "loaded, but not in the global scope";
  EXPECT_NE(qmoLibraryGetErrorString(), nullptr);
  void* lib = qmoLibraryOpen(path.c_str());
  ASSERT_NE(lib, nullptr) << qmoLibraryGetErrorString();
  EXPECT_EQ(qmoLibraryGetSymbol(nullptr, "quillonPluginApart"), address);
  EXPECT_EQ(qmoLibraryClose(lib), 1);
  EXPECT_EQ(dlclose(apart), 0);
}
}  // namespace
