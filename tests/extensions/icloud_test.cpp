// The cloud documents extension through its entries, over a container in a folder of
// the test's own: write and read back, missing and doubled names, an unavailable
// container, refused arguments, a new operation replacing the one on its way, injected
// failures, and conflicts resolved only when asked and one resolution at a time.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "extensions/icloud/icloud.h"
#include "extensions/icloud/icloud_platform.h"
#include "platform/cloud/cloud.h"
#include "core/edk/edk.h"
#include "tests/support/entry_answers.h"
#include "tests/support/extension_harness.h"
#include "tests/support/fail_new.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_held.h"

namespace {

namespace cloud = quillon::platform::cloud;
namespace fs = std::filesystem;
using Read = std::optional<std::string>;  // none: the read failed

struct ICloudFns {
  qmoResult (*Register)(int32_t, qmoCallback, void*);
  qmoResult (*UnRegister)(int32_t, qmoCallback);
  int32_t (*Start)(const char*, uint8_t);
  void (*Stop)();
  int32_t (*Write)(const char*, const void*, int32_t);
};
static_assert(sizeof(ICloudFns) == 8 * QMO_IOS_ICLOUD_SLOTS);

struct Events {
  std::vector<Read> reads;
  std::vector<intptr_t> writes;
  static int32_t onData(void* data, void* user) {
    const auto* file = static_cast<const qmoIOSiCloudFileData*>(data);
    // A failed read comes as data NULL with size 0; NULL with a size is noted as such.
    static_cast<Events*>(user)->reads.push_back(
        file->data != nullptr ? Read(std::string(static_cast<const char*>(file->data), size_t(file->size)))
        : file->size == 0     ? std::nullopt
                              : Read("NULL data of size " + std::to_string(file->size)));
    return 0;
  }
  static int32_t onWritten(void* data, void* user) {
    static_cast<Events*>(user)->writes.push_back(reinterpret_cast<intptr_t>(data));
    return 0;
  }
};

class ICloud : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    root_ = std::string(::testing::TempDir()) + "quillon_icloud_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    cloud::Container::shared().reset();
    cloud::Container::shared().setRoot(root_);
    cloud::holdDispatches(true);
    t = fetch<ICloudFns>(&qmoIOSiCloudRegisterExt, "qmoIOSiCloud");
    ASSERT_EQ(call(t.Register, QMO_IOS_ICLOUD_FILE_DATA, &Events::onData, static_cast<void*>(&events)), QMO_SUCCESS);
    ASSERT_EQ(call(t.Register, QMO_IOS_ICLOUD_WRITE_RESULT, &Events::onWritten, static_cast<void*>(&events)),
              QMO_SUCCESS);
  }
  void TearDown() override {
    call(t.Stop);
    cloud::runHeldDispatches();
    cloud::holdDispatches(false);
    cloud::Container::shared().reset();
    ExtensionHarness::TearDown();
    fs::remove_all(root_);
  }
  // Lets the query and the document finish, then collects the events.
  void settle() {
    uiTurns(8);
    yield(0);
  }
  int32_t write(const char* name, const std::string& bytes) {
    return call(t.Write, name, static_cast<const void*>(bytes.data()), int32_t(bytes.size()));
  }
  std::string path(const std::string& name) const { return root_ + "/Documents/" + name; }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ICloudFns t{};
  Events events;
  std::string root_;
};

// The log follows each step of the search, the write and the read. Each result waits,
// done, for a yield of the thread that registered its callback.
TEST_F(ICloud, AWrittenDocumentReadsBackTheSameBytes) {
  quillon::test::LogCapture log;
  const std::string bytes("save\0data\xff", 10);
  ASSERT_EQ(write("game.sav", bytes), QMO_IOS_ICLOUD_OK);
  uiTurns(8);
  EXPECT_EQ(contents(path("game.sav")), bytes);  // created under Documents
  EXPECT_TRUE(events.writes.empty()) << "before the yield";
  yield(0);
  EXPECT_EQ(events.writes, std::vector<intptr_t>{QMO_IOS_ICLOUD_OK});
  ASSERT_EQ(call(t.Start, "game.sav", uint8_t(0)), QMO_IOS_ICLOUD_OK);
  uiTurns(8);
  EXPECT_TRUE(events.reads.empty()) << "before the yield";
  yield(0);
  EXPECT_EQ(events.reads, std::vector<Read>{bytes});
  size_t at = 0;
  for (const char* step : {"Creating query", "Query started", "Starting write", "Write succeeded", "Creating query",
                           "Starting read", "Read succeeded"}) {
    at = log.text().find(step, at);
    ASSERT_NE(at, std::string::npos) << step << " in\n" << log.text();
  }
}

// A refusal shows only in what the entry answers (1 for a registration, a code for a
// start or a write) and leaves no code that a program can read: the table has no
// GetError, and neither the extension registry nor the device holds one.
TEST_F(ICloud, RefusalsShowOnlyInTheAnswerAndLeaveNoCodeToRead) {
  call(qmoExtGetError);
  call(qmoDeviceGetError);
  void* const user = &events;
  const qmoResult refused[] = {
      call(t.Register, 2, &Events::onData, user),
      call(t.Register, QMO_IOS_ICLOUD_FILE_DATA, static_cast<qmoCallback>(nullptr), user),
      call(t.Register, QMO_IOS_ICLOUD_FILE_DATA, &Events::onData, user),  // registered by SetUp
  };
  for (const qmoResult r : refused) EXPECT_EQ(r, QMO_FAILURE);
  EXPECT_EQ(call(t.UnRegister, QMO_IOS_ICLOUD_FILE_DATA, &Events::onWritten), QMO_FAILURE);
  EXPECT_EQ(call(t.Start, "../up.sav", uint8_t(0)), QMO_IOS_ICLOUD_BAD_ARGUMENT);
  EXPECT_EQ(write("", "x"), QMO_IOS_ICLOUD_BAD_ARGUMENT);
  cloud::Container::shared().setAvailable(false);
  EXPECT_EQ(call(t.Start, "game.sav", uint8_t(0)), QMO_IOS_ICLOUD_UNAVAILABLE);
  EXPECT_EQ(write("game.sav", "x"), QMO_IOS_ICLOUD_UNAVAILABLE);
  cloud::Container::shared().setAvailable(true);
  EXPECT_EQ(call(qmoExtGetError), 0);
  EXPECT_EQ(call(qmoDeviceGetError), 0);
}

// Every entry, with good and refused arguments, leaves no error code that a program can
// read: the table has no error getter, and the registry's and the device's read none.
// (A refused registration leaves the callback service's code under the extension's
// name, where no entry reads it.)
// What the registrations answer (the code is the callback service's, under the
// extension's name, where no entry of the table reads it): refused for an id of 2 or
// more, a null fn or one registered already; a negative id taken as a valid one is; a
// removal fails when none matches, but one with id -1, which removes every registration
// this thread made and answers 0 even when there was none.
TEST_F(ICloud, TheRegistrationsAnswerAsTheCallbackServiceDoes) {
  const auto code = []() noexcept { return qmoEdkErrorGet(QMO_ICLOUD_EXT_HASH); };
  quillon::test::expectRegistrationAnswers(t.Register, t.UnRegister, QMO_IOS_ICLOUD_FILE_DATA, 2, code, nullptr, true);
  quillon::test::expectRegistrationIdEdges(t.Register, t.UnRegister, 1, code, false, true);
  EXPECT_EQ(call(t.UnRegister, QMO_IOS_ICLOUD_WRITE_RESULT, &Events::onWritten), QMO_FAILURE)
      << "SetUp's registration went with id -1";
}

// Across threads: another application thread's registrations are its own; a thread the
// runtime did not start is refused a registration and its removals take every thread's.
TEST_F(ICloud, RegistrationsOfEachThreadAreItsOwn) {
  expectRegistrationsOfEachThread(
      {t.Register, t.UnRegister, QMO_IOS_ICLOUD_FILE_DATA, []() noexcept { return qmoEdkErrorGet(QMO_ICLOUD_EXT_HASH); }});
}

TEST_F(ICloud, NoEntryLeavesAnErrorCodeToRead) {
  const char* const none = nullptr;
  const Walked entries[] = {
      {"Register", [&] { call(t.Register, 5, static_cast<qmoCallback>(nullptr), nullptr); }},
      {"UnRegister", [&] { call(t.UnRegister, 5, static_cast<qmoCallback>(nullptr)); }},
      {"Start", [&] { call(t.Start, none, uint8_t(0)); call(t.Start, "game.sav", uint8_t(1)); }},
      {"Stop", [&] { call(t.Stop); call(t.Stop); }},
      {"Write",
       [&] {
         call(t.Write, none, static_cast<const void*>(nullptr), -1);
         write("game.sav", "x");
       }},
  };
  static_assert(std::size(entries) == QMO_IOS_ICLOUD_SLOTS);
  walkLeavingNoErrorToRead(entries);
  settle();
}

// Start, Stop and Write wait for the UI thread; the registrations run on the caller's.
TEST_F(ICloud, StartStopAndWriteRunOnTheUIThreadWhileTheCallerWaits) {
  const struct {
    const char* name;
    std::function<void()> run;
    bool onUI;
  } entries[] = {
      {"Register", [&] { call(t.Register, QMO_IOS_ICLOUD_FILE_DATA, &Events::onWritten, static_cast<void*>(&events)); }, false},
      {"UnRegister", [&] { call(t.UnRegister, QMO_IOS_ICLOUD_FILE_DATA, &Events::onWritten); }, false},
      {"Start", [&] { call(t.Start, "game.sav", uint8_t(0)); }, true},
      {"Stop", [&] { call(t.Stop); }, true},
      {"Write", [&] { write("game.sav", "x"); }, true},
  };
  static_assert(std::size(entries) == QMO_IOS_ICLOUD_SLOTS);
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(waitsForTheUIThread(e.run), e.onUI);
  }
  // A thread the runtime did not start does the work itself, with no wait.
  for (const auto& e : entries) {
    if (!e.onUI) continue;
    SCOPED_TRACE(std::string(e.name) + " off the runtime's threads");
    quillon::test::offTheRuntimesThreadsWhileUIHeld(e.run);
  }
  settle();
}

// The document a read or write opened stays for its own name only: a write of another
// name that the search does not find creates that document and leaves the first alone.
TEST_F(ICloud, AWriteOfAnotherNameCreatesItsOwnDocument) {
  const struct {
    bool readFirst;  // a.sav opened by a read, else by a write of "A2"
    std::string a;   // a.sav at the end
    std::vector<intptr_t> writes;
    std::vector<Read> reads;
  } cases[] = {
      {true, "A", {QMO_IOS_ICLOUD_OK, QMO_IOS_ICLOUD_OK}, {"A", "B", std::string(), "C"}},
      {false, "A2", {QMO_IOS_ICLOUD_OK, QMO_IOS_ICLOUD_OK, QMO_IOS_ICLOUD_OK}, {"B", std::string(), "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    fs::remove_all(path(""));
    fs::create_directories(path(""));
    std::ofstream(path("a.sav")) << "A";
    events = {};
    ASSERT_EQ(c.readFirst ? call(t.Start, "a.sav", uint8_t(0)) : write("a.sav", "A2"), QMO_IOS_ICLOUD_OK);
    settle();
    ASSERT_EQ(write("b.sav", "B"), QMO_IOS_ICLOUD_OK);
    settle();
    ASSERT_EQ(call(t.Start, "b.sav", uint8_t(0)), QMO_IOS_ICLOUD_OK);
    settle();
    // A read of a missing name, then a write of it: the write creates it too.
    ASSERT_EQ(call(t.Start, "c.sav", uint8_t(0)), QMO_IOS_ICLOUD_OK);
    settle();
    ASSERT_EQ(write("c.sav", "C"), QMO_IOS_ICLOUD_OK);
    settle();
    ASSERT_EQ(call(t.Start, "c.sav", uint8_t(0)), QMO_IOS_ICLOUD_OK);
    settle();
    EXPECT_EQ(contents(path("a.sav")), c.a);
    EXPECT_EQ(contents(path("b.sav")), "B");
    EXPECT_EQ(contents(path("c.sav")), "C");
    EXPECT_EQ(events.writes, c.writes);
    EXPECT_EQ(events.reads, c.reads);
  }
}

TEST_F(ICloud, AMissingOrDoubledNameDeliversAnEmptyDocument) {
  fs::create_directories(path("a"));
  fs::create_directories(path("b"));
  std::ofstream(path("a/twice.sav")) << "one";
  std::ofstream(path("b/twice.sav")) << "two";
  for (const char* name : {"missing.sav", "twice.sav"}) {
    ASSERT_EQ(call(t.Start, name, uint8_t(0)), QMO_IOS_ICLOUD_OK) << name;
    settle();
  }
  EXPECT_EQ(events.reads, (std::vector<Read>{std::string(), std::string()}));
}

TEST_F(ICloud, WithoutAContainerBothCallsAnswerUnavailableAndNothingFollows) {
  cloud::Container::shared().setAvailable(false);
  EXPECT_EQ(call(t.Start, "game.sav", uint8_t(1)), QMO_IOS_ICLOUD_UNAVAILABLE);
  EXPECT_EQ(write("game.sav", "x"), QMO_IOS_ICLOUD_UNAVAILABLE);
  settle();
  EXPECT_TRUE(events.reads.empty());
  EXPECT_TRUE(events.writes.empty());
  cloud::Container::shared().setAvailable(true);
  EXPECT_EQ(write("game.sav", "x"), QMO_IOS_ICLOUD_OK);  // nothing was left in flight
}

// After the extension's end there is no wrapper: both entries answer 4 and nothing follows.
TEST_F(ICloud, AfterTheEndStartAndWriteAnswerNotStarted) {
  const int32_t answers[] = {fromUI([] {
                               qmoIOSiCloudTerminate_platform();
                               return qmoIOSiCloudStart_platform("game.sav", 0);
                             }),
                             fromUI([] { return qmoIOSiCloudWrite_platform("game.sav", "x", 1); }),
                             // Arguments refused while it runs: the end is what counts.
                             fromUI([] { return qmoIOSiCloudStart_platform(nullptr, 0); }),
                             fromUI([] { return qmoIOSiCloudStart_platform("../up.sav", 0); }),
                             fromUI([] { return qmoIOSiCloudWrite_platform("game.sav", nullptr, 4); }),
                             fromUI([] { return qmoIOSiCloudWrite_platform("game.sav", "x", -1); })};
  for (const int32_t answer : answers) EXPECT_EQ(answer, QMO_IOS_ICLOUD_NOT_STARTED);
  settle();
  EXPECT_TRUE(events.reads.empty());
  EXPECT_TRUE(events.writes.empty());
  EXPECT_FALSE(fs::exists(path("game.sav")));
  ASSERT_EQ(fromUI([] { return qmoIOSiCloudInit_platform(); }), QMO_SUCCESS);
}

TEST_F(ICloud, BadNamesAndDataAreRefused) {
  for (const char* name : {"", "a/b", "..", "../up.sav", "a..b", "/abs", "."}) {
    EXPECT_EQ(call(t.Start, name, uint8_t(0)), QMO_IOS_ICLOUD_BAD_ARGUMENT) << name;
    EXPECT_EQ(write(name, "x"), QMO_IOS_ICLOUD_BAD_ARGUMENT) << name;
  }
  const char* none = nullptr;
  EXPECT_EQ(call(t.Start, none, uint8_t(0)), QMO_IOS_ICLOUD_BAD_ARGUMENT);
  EXPECT_EQ(call(t.Write, none, static_cast<const void*>("data"), 4), QMO_IOS_ICLOUD_BAD_ARGUMENT);
  EXPECT_EQ(call(t.Write, "ok.sav", static_cast<const void*>(nullptr), 4), QMO_IOS_ICLOUD_BAD_ARGUMENT);
  EXPECT_EQ(call(t.Write, "ok.sav", static_cast<const void*>(nullptr), 0), QMO_IOS_ICLOUD_BAD_ARGUMENT);
  EXPECT_EQ(call(t.Write, "ok.sav", static_cast<const void*>("data"), -1), QMO_IOS_ICLOUD_BAD_ARGUMENT);
  settle();
  EXPECT_TRUE(events.reads.empty());
  EXPECT_TRUE(events.writes.empty());
  EXPECT_FALSE(fs::exists(root_ + "/up.sav"));
  EXPECT_FALSE(fs::exists(path("ok.sav")));
}

TEST_F(ICloud, ANewOperationReplacesTheOneOnItsWay) {
  // Made in one turn of the UI loop, so that the earlier ones are surely still on their way.
  int32_t results[3] = {-1, -1, -1};
  onUI([&] {
    results[0] = t.Write("first.sav", "1", 1);
    results[1] = t.Write("second.sav", "2", 1);
    results[2] = t.Start("second.sav", 0);
  });
  EXPECT_EQ(results[0], QMO_IOS_ICLOUD_OK);
  EXPECT_EQ(results[1], QMO_IOS_ICLOUD_OK);
  EXPECT_EQ(results[2], QMO_IOS_ICLOUD_OK);
  settle();
  // Only the start is carried out: the writes it replaced write nothing and report nothing.
  EXPECT_EQ(events.reads, std::vector<Read>{std::string()});
  EXPECT_TRUE(events.writes.empty());
  EXPECT_FALSE(fs::exists(path("first.sav")));
  EXPECT_FALSE(fs::exists(path("second.sav")));
  events.reads.clear();
  onUI([&] {
    results[0] = t.Start("first.sav", 0);
    results[1] = t.Write("first.sav", "1", 1);
  });
  EXPECT_EQ(results[0], QMO_IOS_ICLOUD_OK);
  EXPECT_EQ(results[1], QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_TRUE(events.reads.empty()) << "the start was replaced by the write";
  EXPECT_EQ(events.writes, std::vector<intptr_t>{QMO_IOS_ICLOUD_OK});
  EXPECT_EQ(contents(path("first.sav")), "1");
  onUI([&] {
    results[0] = t.Start("first.sav", 0);
    t.Stop();  // a stop ends the operation: nothing is delivered, the next may start
  });
  EXPECT_EQ(results[0], QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_TRUE(events.reads.empty());
  ASSERT_EQ(call(t.Start, "first.sav", uint8_t(0)), QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_EQ(events.reads, std::vector<Read>{std::string("1")});
  // A start replaces a start: only the second document is read.
  events.reads.clear();
  onUI([&] {
    results[0] = t.Start("second.sav", 0);
    results[1] = t.Start("first.sav", 0);
  });
  EXPECT_EQ(results[0], QMO_IOS_ICLOUD_OK);
  EXPECT_EQ(results[1], QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_EQ(events.reads, std::vector<Read>{std::string("1")}) << "the first start was replaced";
}

// What an accepted start or write delivers, by what comes after it while it is on its
// way: its own result when nothing does; nothing when a stop or another operation comes
// first (the later operation's own result follows).
TEST_F(ICloud, AnAcceptedOperationDeliversItsResultUnlessAStopOrAnotherComesFirst) {
  ASSERT_EQ(write("kept.sav", "k"), QMO_IOS_ICLOUD_OK);
  settle();
  events.writes.clear();
  const struct {
    const char* name;
    std::function<void(ICloudFns&)> calls;  // made in one turn of the UI loop
    std::vector<Read> reads;
    std::vector<intptr_t> writes;
  } cases[] = {
      {"start", [](ICloudFns& c) { c.Start("kept.sav", 0); }, {std::string("k")}, {}},
      {"write", [](ICloudFns& c) { c.Write("w.sav", "w", 1); }, {}, {QMO_IOS_ICLOUD_OK}},
      {"start, stop", [](ICloudFns& c) {
         c.Start("kept.sav", 0);
         c.Stop();
       }, {}, {}},
      {"write, stop", [](ICloudFns& c) {
         c.Write("w.sav", "w", 1);
         c.Stop();
       }, {}, {}},
      {"write, write", [](ICloudFns& c) {
         c.Write("w.sav", "1", 1);
         c.Write("w.sav", "2", 1);
       }, {},
       {QMO_IOS_ICLOUD_OK}},
      {"start, write", [](ICloudFns& c) {
         c.Start("kept.sav", 0);
         c.Write("w.sav", "w", 1);
       }, {},
       {QMO_IOS_ICLOUD_OK}},
      {"write, start", [](ICloudFns& c) {
         c.Write("w.sav", "w", 1);
         c.Start("kept.sav", 0);
       }, {std::string("k")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onUI([&] { c.calls(t); });
    settle();
    EXPECT_EQ(events.reads, c.reads);
    EXPECT_EQ(events.writes, c.writes);
    events.reads.clear();
    events.writes.clear();
    call(t.Stop);
  }
}

TEST_F(ICloud, InjectedFailuresOfSaveAndOpen) {
  cloud::Container::shared().failNextSaves(1);
  ASSERT_EQ(write("game.sav", "one"), QMO_IOS_ICLOUD_OK);
  settle();
  ASSERT_EQ(write("game.sav", "two"), QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_EQ(events.writes, (std::vector<intptr_t>{QMO_IOS_ICLOUD_FAILED, QMO_IOS_ICLOUD_OK}));
  cloud::Container::shared().failNextOpens(1);
  ASSERT_EQ(call(t.Start, "game.sav", uint8_t(0)), QMO_IOS_ICLOUD_OK);
  settle();
  ASSERT_EQ(call(t.Start, "game.sav", uint8_t(0)), QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_EQ(events.reads, (std::vector<Read>{std::nullopt, std::string("two")}));  // failed, then read
}

TEST_F(ICloud, AConflictIsResolvedWhenAskedWithTheCurrentVersionWinningOneResolutionAtATime) {
  ASSERT_EQ(write("game.sav", "mine"), QMO_IOS_ICLOUD_OK);
  settle();
  cloud::Container::shared().addConflictVersion(path("game.sav"), "theirs");
  ASSERT_EQ(call(t.Start, "game.sav", uint8_t(1)), QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_EQ(events.reads, std::vector<Read>{std::string("mine")});
  EXPECT_EQ(cloud::heldDispatches(), 1u);
  // The write opens the document in conflict again while the first resolution waits.
  ASSERT_EQ(write("game.sav", "mine 2"), QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_EQ(cloud::heldDispatches(), 1u);
  EXPECT_EQ(cloud::runHeldDispatches(), 1u);
  EXPECT_TRUE(cloud::Container::shared().otherVersionsOfItemAtURL(path("game.sav")).empty());
  EXPECT_EQ(contents(path("game.sav")), "mine 2");
}

// Every non-zero resolveConflicts asks for the resolution, each document its own: the
// current version is read and wins, and no conflicting one is left.
TEST_F(ICloud, EveryNonZeroResolveConflictsResolvesWithTheCurrentVersionWinning) {
  std::vector<Read> expected;
  for (int value = 1; value <= 255; ++value) {
    SCOPED_TRACE(value);
    const std::string name = "game" + std::to_string(value) + ".sav", mine = "mine " + std::to_string(value);
    ASSERT_EQ(write(name.c_str(), mine), QMO_IOS_ICLOUD_OK);
    settle();
    cloud::Container::shared().addConflictVersion(path(name), "theirs");
    ASSERT_EQ(call(t.Start, name.c_str(), uint8_t(value)), QMO_IOS_ICLOUD_OK);
    settle();
    EXPECT_EQ(cloud::runHeldDispatches(), 1u);
    EXPECT_TRUE(cloud::Container::shared().otherVersionsOfItemAtURL(path(name)).empty());
    EXPECT_EQ(contents(path(name)), mine);
    expected.push_back(mine);
  }
  EXPECT_EQ(events.reads, expected);
}

TEST_F(ICloud, AConflictStaysUnlessAStartAsksForItsResolution) {
  ASSERT_EQ(write("game.sav", "mine"), QMO_IOS_ICLOUD_OK);
  settle();
  cloud::Container::shared().addConflictVersion(path("game.sav"), "theirs");
  ASSERT_EQ(write("game.sav", "again"), QMO_IOS_ICLOUD_OK);  // no start asked for resolution
  settle();
  ASSERT_EQ(call(t.Start, "game.sav", uint8_t(0)), QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_EQ(events.writes, (std::vector<intptr_t>{QMO_IOS_ICLOUD_OK, QMO_IOS_ICLOUD_OK}));
  EXPECT_EQ(events.reads, std::vector<Read>{std::string("again")});
  EXPECT_EQ(cloud::heldDispatches(), 0u);
  EXPECT_EQ(cloud::Container::shared().unresolvedConflictVersionsOfItemAtURL(path("game.sav")).size(), 1u);
}

}  // namespace

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Each kind of document that is no regular file: a folder, a pipe (which a read would
// wait on for ever) and a device that never ends: each is delivered empty.
TEST_F(ICloud, ADocumentThatIsNoRegularFileIsDeliveredEmpty) {
  fs::create_directories(path("folder.sav"));
  std::ofstream(path("folder.sav/inside")) << "x";
  ASSERT_EQ(mkfifo(path("pipe.sav").c_str(), 0600), 0);
  // A character device like /dev/zero where one may be made, else a link to it.
  if (mknod(path("device.sav").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) {
    fs::create_symlink("/dev/zero", path("device.sav"));
  }
  for (const char* name : {"folder.sav", "pipe.sav", "device.sav"}) {
    ASSERT_EQ(call(t.Start, name, uint8_t(0)), QMO_IOS_ICLOUD_OK) << name;
    settle();
  }
  EXPECT_EQ(events.reads, (std::vector<Read>{std::string(), std::string(), std::string()}));
}

}  // namespace

namespace {

// Memory that runs short as a start or a write would begin its search: each answers
// QMO_IOS_ICLOUD_NOT_STARTED and no callback follows; the next write works.
TEST_F(ICloud, NoMemoryToStartTheSearchAnswersNotStartedAndNothingFollows) {
  if (!quillon::test::kCanFailNew) GTEST_SKIP() << "this build keeps the race checker's operator new";
  const struct {
    const char* what;
    int32_t (*run)();
  } cases[] = {
      {"Start", [] { return qmoIOSiCloudStart_platform("game.sav", 0); }},
      {"Write", [] { return qmoIOSiCloudWrite_platform("game.sav", "x", 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t answer = fromUI([&] {
      quillon::test::failNextNewOnThisThread(1);
      const int32_t r = c.run();
      quillon::test::failNextNewOnThisThread(0);
      return r;
    });
    EXPECT_EQ(answer, QMO_IOS_ICLOUD_NOT_STARTED);
    settle();
    EXPECT_TRUE(events.reads.empty());
    EXPECT_TRUE(events.writes.empty());
  }
  EXPECT_FALSE(fs::exists(path("game.sav")));
  ASSERT_EQ(write("game.sav", "x"), QMO_IOS_ICLOUD_OK);
  settle();
  EXPECT_EQ(events.writes, std::vector<intptr_t>{QMO_IOS_ICLOUD_OK});
}

}  // namespace
