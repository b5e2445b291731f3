// The URL-launching extension: the fallback rule, the exit after a launch, and URLs
// handed to the opener program as one argument.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/url/url.h"
#include "quillon/osexec_numbers.h"
#include "services/osexec/osexec.h"
#include "services/osexec/osexec_platform.h"
#include "tests/support/extension_harness.h"

namespace pf = quillon::platform;

namespace {

std::vector<std::string> gOpened;
int gExits = 0;
int32_t gExitValue = -1;
bool openOnlyWeb(const std::string& url) noexcept {
  gOpened.push_back(url);
  return url.rfind("http", 0) == 0;
}
void countExit(int32_t value) noexcept {
  ++gExits;
  gExitValue = value;
}

TEST(OSExec, TheURLTable) {
  pf::setURLOpenHandler(&openOnlyWeb);
  qmoOSExecSetExit_platform(&countExit);
  struct Case {
    const char* url;
    const char* fallback;
    bool withFallback;
    int32_t exitAfter;
    qmoResult result;
    std::vector<std::string> opened;
    int exits;
  };
  const Case cases[] = {
      {"", nullptr, false, 1, 1, {}, 0},
      {nullptr, nullptr, false, 1, 1, {}, 0},
      {"https://a.example/", nullptr, false, 0, 0, {"https://a.example/"}, 0},
      {"app://x", nullptr, false, 1, 1, {"app://x"}, 1},
      {"app://x", "ftp://b.example/", true, 0, 1, {}, 0},
      {"app://x", "", true, 0, 1, {}, 0},
      {"app://x", "HTTP://b.example/", true, 0, 1, {}, 0},
      {"app://x", "http://b.example/", true, 1, 0, {"app://x", "http://b.example/"}, 1},
      {"", "https://b.example/", true, 0, 0, {"https://b.example/"}, 0},
      {"app://x", nullptr, true, 0, 1, {"app://x"}, 0},
      // exitAfter: a refused fallback or no URL at all returns; a fallback tried ends it.
      {"app://x", "ftp://b.example/", true, 1, 1, {}, 0},
      {nullptr, nullptr, true, 1, 1, {}, 0},
      {"", "https://b.example/", true, 1, 0, {"https://b.example/"}, 1},
      {nullptr, "https://b.example/", true, 1, 0, {"https://b.example/"}, 1},
      // A URL that opens leaves the fallback alone, and ends the application as Execute does.
      {"https://a.example/", "https://b.example/", true, 0, 0, {"https://a.example/"}, 0},
      {"https://a.example/", "https://b.example/", true, 1, 0, {"https://a.example/"}, 1},
      {"https://a.example/", nullptr, true, 1, 0, {"https://a.example/"}, 1},
  };
  for (const Case& c : cases) {
    gOpened.clear();
    gExits = 0;
    const qmoResult r = c.withFallback ? qmoOSExecExecuteWithFallbackURL(c.url, c.fallback, c.exitAfter)
                                       : qmoOSExecExecute(c.url, c.exitAfter);
    const std::string what = std::string(c.url ? c.url : "(null)") + " / " + (c.fallback ? c.fallback : "(null)");
    EXPECT_EQ(r, c.result) << what;
    EXPECT_EQ(gOpened, c.opened) << what;
    EXPECT_EQ(gExits, c.exits) << what;
    if (c.exits > 0) {
      EXPECT_EQ(gExitValue, 0) << what << ": the exit value";
    }
  }
  pf::setURLOpenHandler(nullptr);
  qmoOSExecSetExit_platform(nullptr);
}

TEST(OSExec, TheURLIsOneArgumentNeverReadByAShell) {
  const std::string marker = ::testing::TempDir() + "quillon_osexec_marker";
  std::remove(marker.c_str());
  // printf prints its one argument; through a shell the text after ';' would run.
  EXPECT_TRUE(pf::spawnURLOpener("true", "x; touch " + marker));
  EXPECT_FALSE(pf::spawnURLOpener("false", "https://a.example/"));
  EXPECT_FALSE(pf::spawnURLOpener("quillon-no-such-opener", "https://a.example/"));
  EXPECT_NE(std::system(("test -e " + marker).c_str()), 0) << "nothing ran the rest of the URL";
}

// osexec.h: no entry records an error code, whatever it is given: each case of both
// entries, as the program calls it through the table, leaves none for the registry, the
// device or any module to read.
struct OSExecFns {
  qmoResult (*Execute)(const char*, int32_t);
  qmoResult (*ExecuteWithFallbackURL)(const char*, const char*, int32_t);
};

class OSExecEntries : public quillon::test::ExtensionHarness {};

TEST_F(OSExecEntries, NoEntryRecordsAnErrorCode) {
  pf::setURLOpenHandler(&openOnlyWeb);
  qmoOSExecSetExit_platform(&countExit);
  const OSExecFns t = fetch<OSExecFns>(&qmoOSExecRegisterExt, QMO_OSEXEC_EXT_NAME);
  const char* const none = nullptr;
  const Walked entries[] = {
      {"Execute", [&] {
         for (const char* url : {none, "", "https://a.example/", "app://x"})
           for (const int32_t exitAfter : {0, 1}) call(t.Execute, url, exitAfter);
       }},
      {"ExecuteWithFallbackURL", [&] {
         for (const char* url : {none, "", "https://a.example/", "app://x"})
           for (const char* fallback : {none, "", "ftp://b.example/", "https://b.example/"})
             for (const int32_t exitAfter : {0, 1}) call(t.ExecuteWithFallbackURL, url, fallback, exitAfter);
       }},
  };
  walkLeavingNoErrorToRead(entries);
  pf::setURLOpenHandler(nullptr);
  qmoOSExecSetExit_platform(nullptr);
}

}  // namespace
