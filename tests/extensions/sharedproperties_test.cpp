// The shared properties through their table, and two applications over one keychain.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <functional>
#include <semaphore>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "extensions/sharedproperties/sharedproperties.h"
#include "quillon/sharedproperties_numbers.h"
#include "platform/keychain/keychain.h"
#include "platform/sandbox/sandbox.h"
#include "platform/url/url.h"
#include "tests/support/extension_harness.h"
#include "tests/support/hostile_json.h"

namespace {

namespace pf = quillon::platform;
namespace sp = quillon::sharedprops;

struct SharedFns {
  qmoResult (*Read)(char* buffer, int32_t size, int32_t slot);
  int32_t (*Write)(int32_t slot, const char* text);
  int32_t (*GetBufSize)(int32_t slot);
};
static_assert(sizeof(SharedFns) == 8 * ZEL_SHARED_PROPERTIES_SLOTS);

const std::string kOwnGroup = std::string(sp::kMakerTeam1) + ".com.quillon.game";

std::string gOpened;
bool recordURL(const std::string& url) noexcept {
  gOpened = url;
  return true;
}

class SharedProperties : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    dir_ = std::string(::testing::TempDir()) + "quillon_shared_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = dir_ + "/items.json";
  }
  void TearDown() override {
    ExtensionHarness::TearDown();
    pf::Keychain::configureShared(dir_ + "/unused.json", {"LOCAL.tests"});
  }
  // This application's keychain entitled to its own group and `shared`; the table.
  SharedFns open(std::vector<std::string> shared) {
    shared.insert(shared.begin(), kOwnGroup);
    pf::Keychain::configureShared(file_, shared);
    return fetch<SharedFns>(&zelSharedPropertiesRegisterExt, "zelSharedProperties");
  }
  // The store item as the file holds it.
  std::optional<pf::KeychainItem> storeItem() {
    for (pf::KeychainItem& item : pf::Keychain(file_, {}).allItems())
      if (item.attributes[pf::kKeychainGeneric] == "QXSDK") return item;
    return std::nullopt;
  }
  std::string read(const SharedFns& f, int32_t slot) {
    char buffer[128];
    EXPECT_EQ(call(f.Read, buffer, int32_t(sizeof buffer), slot), QMO_SUCCESS);
    return buffer;
  }
  std::string dir_, file_;
};

TEST_F(SharedProperties, SlotTextSequence) {
  const SharedFns f = open({sp::sharedGroup(1)});
  EXPECT_EQ(call(f.GetBufSize, 3), 0);
  EXPECT_FALSE(storeItem()) << "the item comes with the first write";
  EXPECT_EQ(call(f.Write, 3, "a=1;b=2"), 0);
  ASSERT_TRUE(storeItem());
  EXPECT_EQ(storeItem()->data, "3%=%a=1;b=2");
  EXPECT_EQ(call(f.GetBufSize, 3), 8);
  EXPECT_EQ(call(f.Write, 3, "b=5;c="), 0);
  EXPECT_EQ(read(f, 3), "a=1;b=5;c=");
  EXPECT_EQ(call(f.Write, 1, "x=1"), 0);
  EXPECT_EQ(storeItem()->data, "1%=%x=1%slot_end%3%=%a=1;b=5;c=");
  EXPECT_EQ(call(f.Write, 1, "y=2;"), 0) << "a trailing separator adds the empty pair";
  EXPECT_EQ(read(f, 1), "=;x=1;y=2");
  EXPECT_EQ(call(f.Write, -1, "k=1=2"), 0) << "a second '=' ends the pair's text";
  EXPECT_EQ(read(f, -1), "k=1");
  EXPECT_NE(storeItem()->data.find("-1%=%k=1"), std::string::npos);
  // The properties live in the item's protected data only.
  const pf::KeychainItem item = *storeItem();
  for (const auto& [name, value] : item.attributes) EXPECT_EQ(value.find("x=1"), std::string::npos) << name;
  EXPECT_EQ(item.attributes.at(pf::kKeychainAccessGroup), sp::sharedGroup(1));
}

// No write takes a pair away: whatever a write's text holds (a key alone, an empty
// value, nothing, separators only), every key that was there stays, some with a new value.
TEST_F(SharedProperties, NoWriteRemovesAPair) {
  const SharedFns f = open({sp::sharedGroup(1)});
  const auto keys = [](const std::string& text) {
    std::set<std::string> k;
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find(';', start), text.size());
      const std::string pair = text.substr(start, end - start);
      k.insert(pair.substr(0, pair.find('=')));
      start = end + 1;
    }
    return k;
  };
  const char* writes[] = {"a", "a=", "", ";", ";;", "=", "b", "=b", "a=;b=", "c=3", "a;b", "a=1;a", "b=;c"};
  ASSERT_EQ(call(f.Write, 3, "a=1;b=2"), 0);
  std::set<std::string> before = keys(read(f, 3));
  ASSERT_EQ(before, (std::set<std::string>{"a", "b"}));
  for (const char* text : writes) {
    SCOPED_TRACE(std::string("write \"") + text + "\"");
    call(f.Write, 3, text);
    const std::set<std::string> after = keys(read(f, 3));
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end())) << read(f, 3);
    before = after;
  }
}

TEST_F(SharedProperties, BufferTableAndRefusedTexts) {
  const SharedFns f = open({sp::sharedGroup(1)});
  ASSERT_EQ(call(f.Write, 3, "a=1;b=2"), 0);
  const struct {
    bool buffer;
    int32_t size;
    qmoResult result;
    std::string filled;  // the first `size` bytes, or what stays when nothing is written
  } cases[] = {
      {false, 8, QMO_FAILURE, ""},
      {false, 0, QMO_FAILURE, ""},
      {true, 0, QMO_SUCCESS, std::string(4, '#')},  // nothing asked, nothing written
      {true, -1, QMO_FAILURE, std::string(4, '#')},
      {false, -1, QMO_FAILURE, ""},
      {true, INT32_MIN, QMO_FAILURE, std::string(4, '#')},
      {true, 1, QMO_SUCCESS, "a"},
      {true, 3, QMO_SUCCESS, "a=1"},
      {true, 7, QMO_SUCCESS, "a=1;b=2"},  // one short of its size: no zero
      {true, 8, QMO_SUCCESS, std::string("a=1;b=2\0", 8)},
      {true, 10, QMO_SUCCESS, std::string("a=1;b=2\0\0\0", 10)},
  };
  for (const auto& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(call(f.Read, c.buffer ? buffer : nullptr, c.size, 3), c.result) << c.size;
    if (!c.buffer) continue;
    EXPECT_EQ(std::string(buffer, c.filled.size()), c.filled) << c.size;
    EXPECT_EQ(buffer[std::max<int32_t>(c.size, 4)], '#') << "nothing past the size: " << c.size;
  }
  char absent[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(call(f.Read, absent, 4, 9), QMO_SUCCESS);
  EXPECT_EQ(std::string(absent, 4), std::string(4, '\0'));
  const char* refused[] = {nullptr, "k=a%slot_end%5%=%x=y", "k%=%v=1", "k=\xC3"};
  for (const char* text : refused) EXPECT_EQ(call(f.Write, 3, text), 1) << (text ? text : "null");
  EXPECT_EQ(storeItem()->data, "3%=%a=1;b=2");
  EXPECT_EQ(call(f.GetBufSize, 5), 0) << "no slot made up";
  // Texts that hold no separator but would form one with the separator beside them in
  // the store (slot 1 and slot 3 then have a slot after them): a value ending in
  // "%slot_end", a slot's first key beginning with "slot_end%". A near miss is taken.
  ASSERT_EQ(call(f.Write, 1, "z=0"), 0);
  ASSERT_EQ(call(f.Write, 5, "y=9"), 0);
  const std::string before = storeItem()->data;
  const std::pair<int32_t, const char*> joining[] = {{3, "k=a%slot_end"}, {1, "slot_end%k=v"}};
  for (const auto& [slot, text] : joining) {
    SCOPED_TRACE(text);
    EXPECT_EQ(call(f.Write, slot, text), 1);
    EXPECT_EQ(storeItem()->data, before) << "the store's text left as it was";
  }
  EXPECT_EQ(call(f.Write, 3, "k=a%slot_"), 0);
  char slot5[8] = {};
  EXPECT_EQ(call(f.Read, slot5, int32_t(sizeof slot5), 5), QMO_SUCCESS);
  EXPECT_STREQ(slot5, "y=9");
}

// Every entry, with good and refused arguments, runs on the calling thread and records
// no error code.
TEST_F(SharedProperties, EveryEntryRunsOnTheCallingThreadAndRecordsNoErrorCode) {
  const SharedFns f = open({sp::sharedGroup(1)});
  char buffer[16];
  const Walked entries[] = {
      {"Read",
       [&] {
         call(f.Read, static_cast<char*>(nullptr), 8, 3);
         call(f.Read, buffer, -1, 3);
         call(f.Read, buffer, int32_t(sizeof buffer), -7);
         call(f.Read, buffer, int32_t(sizeof buffer), 3);
       }},
      {"Write",
       [&] {
         call(f.Write, 3, static_cast<const char*>(nullptr));
         call(f.Write, 3, "k%=%v=1");
         call(f.Write, 3, "a=1");
       }},
      {"GetBufSize", [&] { call(f.GetBufSize, -1); call(f.GetBufSize, 3); }},
  };
  static_assert(std::size(entries) == ZEL_SHARED_PROPERTIES_SLOTS);
  walkOnTheCallingThread(entries, ZEL_SHARED_PROPERTIES_EXT_HASH);
  EXPECT_EQ(read(f, 3), "a=1");
}

TEST_F(SharedProperties, AFailedWriteAnswersOneAndKeepsTheOldText) {
  const SharedFns f = open({sp::sharedGroup(1)});
  ASSERT_EQ(call(f.Write, 3, "a=1"), 0);
  for (pf::KeychainStatus status : {pf::kKeychainFailed, pf::kKeychainNotEntitled}) {
    pf::Keychain::shared().failWrites(status, 1);
    EXPECT_EQ(call(f.Write, 3, "a=2;b=1"), 1) << status;
    EXPECT_EQ(read(f, 3), "a=1") << status;
    EXPECT_EQ(storeItem()->data, "3%=%a=1") << status;
  }
  EXPECT_EQ(call(f.Write, 3, "a=2"), 0) << "the store stays usable";
  EXPECT_EQ(read(f, 3), "a=2");
}

// A keychain file that is a folder cannot be read: Write answers 1 and keeps nothing,
// and the slot reads as absent.
TEST_F(SharedProperties, AWriteToAKeychainThatCannotBeReadAnswersOne) {
  std::filesystem::create_directories(file_);
  const SharedFns f = open({sp::sharedGroup(1)});
  EXPECT_EQ(call(f.Write, 3, "a=1"), 1);
  EXPECT_EQ(call(f.GetBufSize, 3), 0);
  EXPECT_TRUE(std::filesystem::is_directory(file_));
}

// A run that sets no entitlements stands for one of the maker's applications set up
// as deployed: its own group and both shared groups; the slots read and write.
TEST_F(SharedProperties, ADefaultApplicationIsEntitledToTheMakersGroups) {
  const std::vector<std::string> groups(std::begin(pf::kDefaultAccessGroups), std::end(pf::kDefaultAccessGroups));
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.front().substr(0, groups.front().find('.')), sp::kMakerTeam1) << "the maker's own group first";
  for (int32_t which : {1, 2})
    EXPECT_NE(std::find(groups.begin(), groups.end(), sp::sharedGroup(which)), groups.end()) << which;
  pf::Keychain::configureShared(file_, groups);
  const size_t shown = pf::alertShownCount();
  const SharedFns f = fetch<SharedFns>(&zelSharedPropertiesRegisterExt, "zelSharedProperties");
  uiTurns();
  EXPECT_EQ(call(f.Write, 1, "a=1"), 0);
  EXPECT_EQ(read(f, 1), "a=1");
  EXPECT_EQ(storeItem()->attributes[pf::kKeychainAccessGroup], sp::sharedGroup(1));
  EXPECT_EQ(pf::alertShownCount(), shown);
}

TEST_F(SharedProperties, TheSecondGroupServesWhenTheFirstIsNotEntitled) {
  const size_t shown = pf::alertShownCount();
  const SharedFns f = open({sp::sharedGroup(2)});
  uiTurns();
  EXPECT_EQ(call(f.Write, 0, "k=v"), 0);
  EXPECT_EQ(storeItem()->attributes[pf::kKeychainAccessGroup], sp::sharedGroup(2));
  EXPECT_EQ(read(f, 0), "k=v");
  EXPECT_EQ(pf::alertShownCount(), shown);
}

TEST_F(SharedProperties, WithoutAWritableGroupTheStoreIsUnusableAndTheMakerIsTold) {
  const pf::URLOpenHandler saved = pf::setURLOpenHandler(&recordURL);
  gOpened.clear();
  // An item another application left in the first group is not this one's to read.
  pf::Keychain other(file_, {sp::sharedGroup(1)});
  ASSERT_EQ(other.add({{{pf::kKeychainGeneric, "QXSDK"}, {pf::kKeychainService, "QXSDK"}}, "3%=%a=1"}),
            pf::kKeychainSuccess);
  const SharedFns f = open({});
  uiTurns();
  EXPECT_EQ(read(f, 3), "");
  EXPECT_EQ(call(f.GetBufSize, 3), 0);
  EXPECT_EQ(call(f.Write, 3, "a=2"), 1);
  std::string title;
  std::vector<std::string> buttons;
  ASSERT_TRUE(topAlert(&title, &buttons));
  EXPECT_EQ(title, "Keychain access denied");
  EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Open help"}));
  EXPECT_TRUE(pressButton(1));
  uiTurns();
  EXPECT_EQ(gOpened, sp::kHelpPage);
  pf::setURLOpenHandler(saved);
}

TEST_F(SharedProperties, AnotherMakersApplicationGetsNoAlert) {
  pf::Keychain::configureShared(file_, {"ZZ00000000.org.other.game"});
  const size_t shown = pf::alertShownCount();
  const SharedFns f = fetch<SharedFns>(&zelSharedPropertiesRegisterExt, "zelSharedProperties");
  uiTurns();
  EXPECT_EQ(call(f.Write, 1, "a=1"), 1);
  EXPECT_EQ(pf::alertShownCount(), shown);
}

// A keychain file that nests deeper than JSON is read, or holds no items, cannot be
// read: every operation fails and the file is left as it is.
TEST_F(SharedProperties, AHostileKeychainFileFailsAndStays) {
  for (const auto& c : quillon::test::hostileJSON()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(pf::writeFileAtomically(file_, c.text));
    pf::Keychain keychain(file_, {kOwnGroup});
    EXPECT_EQ(keychain.add({{{pf::kKeychainGeneric, "QXSDK"}}, "x"}), pf::kKeychainFailed);
    std::string kept;
    ASSERT_TRUE(pf::readWholeFile(file_, kept));
    EXPECT_EQ(kept, c.text);
    ASSERT_TRUE(pf::writeFileAtomically(file_, R"({"items": )" + c.text + "}"));
    EXPECT_EQ(keychain.find({}, nullptr), pf::kKeychainFailed);
    EXPECT_TRUE(keychain.allItems().empty());
  }
}

// Two applications of the maker, each with its own keychain object over one file, on
// threads of their own that take turns at gates.
TEST_F(SharedProperties, TwoApplicationsWritesBothSurvive) {
  pf::Keychain first(file_, {kOwnGroup, sp::sharedGroup(1)});
  pf::Keychain second(file_, {std::string(sp::kMakerTeam2) + ".com.quillon.other", sp::sharedGroup(1)});
  std::binary_semaphore firstTurn{0}, secondTurn{0};
  std::optional<std::string> seenBySecond, slot1, slot2;
  std::thread a([&] {
    sp::SharedPropertiesImpl store(first);
    secondTurn.release();  // both open before either writes
    firstTurn.acquire();
    EXPECT_EQ(store.writePropertiesToSlot("a=1", 1), 0);
    secondTurn.release();
    firstTurn.acquire();
    EXPECT_EQ(store.writePropertiesToSlot("c=3", 2), 0);
    slot1 = store.readPropertiesFromSlot(1);
    slot2 = store.readPropertiesFromSlot(2);
  });
  std::thread b([&] {
    secondTurn.acquire();
    sp::SharedPropertiesImpl store(second);
    firstTurn.release();
    secondTurn.acquire();
    seenBySecond = store.readPropertiesFromSlot(1);
    EXPECT_EQ(store.writePropertiesToSlot("b=2", 1), 0);
    firstTurn.release();
  });
  a.join();
  b.join();
  EXPECT_EQ(seenBySecond, "a=1");
  EXPECT_EQ(slot1, "a=1;b=2");
  EXPECT_EQ(slot2, "c=3");
}

// While the keychain file is no regular file (a folder, a pipe, which is not waited on, a
// device) or a file whose bytes cannot be read (here the test's own memory file, whose
// first page is not mapped), every slot reads as absent and a Write answers 1 and keeps
// nothing: the thing stays as it was, and the store put back holds its old text.
TEST_F(SharedProperties, AKeychainThatIsNoReadableFileReadsAsAbsentAndKeepsNoWrite) {
  namespace fs = std::filesystem;
  const SharedFns f = open({sp::sharedGroup(1)});
  ASSERT_EQ(call(f.Write, 3, "a=1"), 0);
  const std::string saved = dir_ + "/items.saved";
  const struct {
    const char* what;
    std::function<void()> make;
  } kinds[] = {
      {"a folder", [&] { fs::create_directories(file_); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }},
      {"a device", [&] { fs::create_symlink("/dev/zero", file_); }},
      {"a file that cannot be read", [&] { fs::create_symlink("/proc/self/mem", file_); }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    fs::rename(file_, saved);
    k.make();
    const fs::file_status before = fs::symlink_status(file_);
    for (const int32_t slot : {3, 0, -1}) {
      EXPECT_EQ(call(f.GetBufSize, slot), 0) << slot;
      char buffer[8];
      std::memset(buffer, '#', sizeof buffer);
      EXPECT_EQ(call(f.Read, buffer, int32_t(sizeof buffer), slot), QMO_SUCCESS) << slot;
      EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0')) << slot;
    }
    EXPECT_EQ(call(f.Write, 3, "a=2;b=1"), 1);
    EXPECT_EQ(call(f.Write, 4, "c=1"), 1);
    EXPECT_EQ(fs::symlink_status(file_).type(), before.type()) << "left as it was";
    fs::remove_all(file_);
    fs::rename(saved, file_);
    EXPECT_EQ(read(f, 3), "a=1");
    EXPECT_EQ(call(f.GetBufSize, 4), 0);
  }
}

}  // namespace

namespace {

// GetBufSize is the slot's text length in bytes, UTF-8 counted byte by byte, plus 1: a
// buffer of that size reads the whole text and its zero. A slot that was never written
// answers 0; so does every slot while the store cannot be read (the keychain file is a
// folder here), the slots written before included.
TEST_F(SharedProperties, GetBufSizeIsTheTextsBytesPlusOneOrZeroForNoSlot) {
  const SharedFns f = open({sp::sharedGroup(1)});
  const struct {
    int32_t slot;
    const char* written;  // nullptr: never written
    const char* text;     // what the slot then reads
    int32_t size;
  } cases[] = {
      {3, "a=1;b=2", "a=1;b=2", 8},
      {4, "k=\xC3\xA9\xE2\x82\xAC", "k=\xC3\xA9\xE2\x82\xAC", 8},
      {-1, "=", "=", 2},
      {5, "", "", 1},
      {6, nullptr, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    if (c.written != nullptr) {
      ASSERT_EQ(call(f.Write, c.slot, c.written), 0);
    }
    EXPECT_EQ(call(f.GetBufSize, c.slot), c.size);
    EXPECT_EQ(read(f, c.slot), c.text);
    if (c.size == 0) continue;
    std::string buffer(size_t(c.size) + 1, '#');
    ASSERT_EQ(call(f.Read, buffer.data(), c.size, c.slot), QMO_SUCCESS);
    EXPECT_EQ(buffer, std::string(c.text) + '\0' + '#') << "the whole text and its zero";
  }
  const std::string saved = dir_ + "/items.saved";
  std::filesystem::rename(file_, saved);
  std::filesystem::create_directories(file_);
  for (const auto& c : cases) EXPECT_EQ(call(f.GetBufSize, c.slot), 0) << c.slot << ": the store cannot be read";
  std::filesystem::remove_all(file_);
  std::filesystem::rename(saved, file_);
  EXPECT_EQ(call(f.GetBufSize, 3), 8) << "readable again";
}

}  // namespace
