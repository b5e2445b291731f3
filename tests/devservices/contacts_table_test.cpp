// The contacts extension as a hosted program meets it: its table fetched by name, the
// header's example walked, and every entry run on the calling thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/device_platform.h"
#include "media/camera/camera.h"
#include "media/imagepicker/imagepicker.h"
#include "platform/addressbook/addressbook.h"
#include "platform/capture/capture.h"
#include "platform/picker/picker.h"
#include "quillon/contacts.h"
#include "services/contacts/contacts.h"
#include "tests/support/extension_harness.h"

namespace pf = quillon::platform;

namespace {

class ContactsTable : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    pf::ABContactStore::shared().reset();
    for (const char* first : {"Ada", "Bob"}) {
      pf::ABRecord r;
      r.values[pf::kABPersonFirstNameProperty].text = first;
      uids_.push_back(pf::ABContactStore::shared().add(r));
    }
    pf::ABRecord group;
    group.type = pf::kABGroupType;
    group.values[pf::kABPersonFirstNameProperty].text = "Friends";
    pf::ABContactStore::shared().add(group);
    // Fetching the table lists the contacts: the example needs no Update first.
    k = fetch<qmoContactsFns>(&qmoContactsRegisterExt, QMO_CONTACTS_EXT_NAME);
  }
  void TearDown() override {
    pf::ABContactStore::shared().reset();
    ExtensionHarness::TearDown();
  }
  qmoContactsFns k{};
  std::vector<int32_t> uids_;
};

TEST_F(ContactsTable, TheHeadersExampleReadsEveryContactsFirstName) {
  std::vector<std::string> names;
  quillon::test::locked([&] {
    char name[32];
    for (int32_t i = 0; i < k.GetNumRecords(); ++i) {
      k.GetField(k.GetUID(i), QMO_CONTACTS_FIELD_FIRST_NAME, name, sizeof name, 0);
      names.push_back(name);
    }
    return 0;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Bob"}));
  EXPECT_EQ(call(k.GetError), 0);
}

// Every entry, called with sound arguments while the UI thread is held: each runs
// inside the call on the calling thread and records nothing.
TEST_F(ContactsTable, EveryEntryRunsOnTheCallingThread) {
  const int32_t names[] = {QMO_CONTACTS_FIELD_FIRST_NAME};
  char buffer[64];
  const int32_t ada = uids_[0];
  int32_t made = -1;
  const Walked entries[] = {
      {"GetErrorString", [&] { EXPECT_EQ(call(k.GetErrorString), nullptr); }},
      {"GetError", [&] { call(k.GetError); }},
      {"GetInt", [&] { EXPECT_EQ(call(k.GetInt, int32_t(QMO_CONTACTS_PROP_AVAILABLE)), 1); }},
      {"GetFieldName", [&] { EXPECT_STREQ(call(k.GetFieldName, int32_t(1)), "FirstName"); }},
      {"Update", [&] { EXPECT_EQ(call(k.Update), QMO_SUCCESS); }},
      {"SimpleSearch", [&] { EXPECT_EQ(call(k.SimpleSearch, "ad", names, int32_t(1), int32_t(1)), QMO_SUCCESS); }},
      {"GetNumRecords", [&] { EXPECT_EQ(call(k.GetNumRecords), 1); }},
      {"GetUID", [&] { EXPECT_EQ(call(k.GetUID, int32_t(0)), ada); }},
      {"FieldSupported", [&] { EXPECT_EQ(call(k.FieldSupported, int32_t(1)), 1); }},
      {"GetNumEntries", [&] { EXPECT_EQ(call(k.GetNumEntries, ada, int32_t(1)), 1); }},
      {"GetMaxEntries", [&] { EXPECT_EQ(call(k.GetMaxEntries, int32_t(1)), 1); }},
      {"GetField",
       [&] {
         EXPECT_EQ(call(k.GetField, ada, int32_t(1), static_cast<char*>(buffer), int32_t(sizeof buffer), int32_t(0)),
                   QMO_SUCCESS);
       }},
      {"SetField", [&] { EXPECT_EQ(call(k.SetField, ada, int32_t(1), "Augusta", int32_t(0)), QMO_SUCCESS); }},
      {"Create", [&] { EXPECT_GT(made = call(k.Create), 0); }},
      {"Delete", [&] { EXPECT_EQ(call(k.Delete, made), QMO_SUCCESS); }},
  };
  static_assert(std::size(entries) * 8 == sizeof(qmoContactsFns), "every slot");
  walkOnTheCallingThread(entries, QMO_CONTACTS_EXT_HASH);
  EXPECT_STREQ(buffer, "Ada");
  const std::optional<pf::ABRecord> saved = pf::ABContactStore::shared().record(ada);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->values.at(pf::kABPersonFirstNameProperty).text, "Augusta");
  EXPECT_FALSE(pf::ABContactStore::shared().record(made).has_value());
}


// The first fetch runs Update: with no address book, or access refused, it fails, and
// every later fetch of the run fails too, the trouble gone or not.
class ContactsFirstFetch : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    // A system the camera runs on: its start-up reads the version through the shell.
    static constexpr qmoDeviceShell kShell = {nullptr, nullptr,
                                              [](int32_t* major, int32_t* minor) noexcept {
                                                *major = 9;
                                                *minor = 3;
                                              },
                                              nullptr, nullptr};
    qmoDeviceSetShell_platform(&kShell);
  }
  void TearDown() override {
    qmoDeviceSetShell_platform(nullptr);
    pf::ABContactStore::shared().reset();
    pf::captureResetSettings();
    pf::pickerSetLibraryAvailable(true);
    ExtensionHarness::TearDown();
  }
  static qmoResult fetchOnce(qmoContactsFns* k) {
    qmoInternalCallBegin();
    const qmoResult r = quillon::test::locked([&] { return qmoExtGet(QMO_CONTACTS_EXT_NAME, k, sizeof *k); });
    qmoInternalCallEnd();
    return r;
  }
  void expectFetchFailsForGood(void (*trouble)(bool on)) {
    pf::ABContactStore::shared().reset();
    qmoContactsRegisterExt();
    qmoContactsFns k{};
    trouble(true);
    EXPECT_EQ(fetchOnce(&k), QMO_FAILURE);
    EXPECT_EQ(k.GetNumRecords, nullptr) << "no table handed out";
    trouble(false);
    EXPECT_EQ(fetchOnce(&k), QMO_FAILURE) << "nor later";
    EXPECT_EQ(quillon::test::locked([] { return qmoExtGet(QMO_CONTACTS_EXT_NAME, nullptr, 0); }), QMO_FAILURE);
  }
};

TEST_F(ContactsFirstFetch, FailsForGoodWithoutAnAddressBook) {
  expectFetchFailsForGood([](bool on) { pf::ABContactStore::shared().setUnavailable(on); });
}

TEST_F(ContactsFirstFetch, FailsForGoodWhenAccessIsRefused) {
  expectFetchFailsForGood([](bool on) { pf::ABContactStore::shared().setAccessGranted(!on); });
}

TEST_F(ContactsFirstFetch, SucceedsWithAccessAndListsTheContacts) {
  pf::ABContactStore::shared().reset();
  pf::ABContactStore::shared().add(pf::ABRecord{});
  qmoContactsRegisterExt();
  qmoContactsFns k{};
  ASSERT_EQ(fetchOnce(&k), QMO_SUCCESS);
  EXPECT_EQ(call(k.GetNumRecords), 1);
  // The other built-ins of the table below start on a device that has what they need.
  qmoCameraRegisterExt();
  qmoCameraCaptureRegisterExt();
  qmoImagePickerRegisterExt();
  for (const char* name : {"qmoCamera", "qmoCameraCapture", "qmoImagePicker"}) {
    void* table[4] = {};
    qmoInternalCallBegin();
    EXPECT_EQ(quillon::test::locked([&] { return qmoExtGet(name, table, sizeof table); }), QMO_SUCCESS) << name;
    qmoInternalCallEnd();
    EXPECT_NE(table[0], nullptr) << name;
  }
}


// Every built-in extension whose start-up can fail on a device: without what it needs at
// the first fetch, that fetch fails and no table is handed out, nor later when the
// device has it again. Examples in the headers check the fetch for these.
TEST_F(ContactsFirstFetch, ABuiltInWhoseStartUpFailsIsNeverHandedOut) {
  const struct {
    const char* name;
    void (*registration)() noexcept;
    void (*lacking)(bool on);
  } builtIns[] = {
      {QMO_CONTACTS_EXT_NAME, &qmoContactsRegisterExt,
       [](bool on) { pf::ABContactStore::shared().setUnavailable(on); }},
      {"qmoCamera", &qmoCameraRegisterExt,
       [](bool on) { on ? pf::captureSetCameras(false, false) : pf::captureResetSettings(); }},
      {"qmoCameraCapture", &qmoCameraCaptureRegisterExt,
       [](bool on) { on ? pf::captureSetCameras(false, false) : pf::captureResetSettings(); }},
      {"qmoImagePicker", &qmoImagePickerRegisterExt, [](bool on) { pf::pickerSetLibraryAvailable(!on); }},
  };
  for (const auto& b : builtIns) {
    SCOPED_TRACE(b.name);
    b.registration();
    void* table[4] = {};
    b.lacking(true);
    qmoInternalCallBegin();
    EXPECT_EQ(quillon::test::locked([&] { return qmoExtGet(b.name, table, sizeof table); }), QMO_FAILURE);
    b.lacking(false);
    EXPECT_EQ(quillon::test::locked([&] { return qmoExtGet(b.name, table, sizeof table); }), QMO_FAILURE);
    qmoInternalCallEnd();
    EXPECT_EQ(table[0], nullptr) << "no table handed out";
  }
}

}  // namespace
