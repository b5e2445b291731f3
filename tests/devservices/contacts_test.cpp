// The contacts extension over a seeded address book: the field table, label counts,
// cut texts, set limits, search and denied access.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <latch>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/addressbook/addressbook.h"
#include "platform/clock/clock.h"
#include "services/contacts/contacts.h"
#include "tests/thread/threadcore_fixture.h"

namespace pf = quillon::platform;

namespace {

pf::ABValue text(const std::string& t) {
  pf::ABValue v;
  v.text = t;
  return v;
}

class Contacts : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::ABContactStore::shared().reset();
    pf::ABRecord ada;
    ada.values[pf::kABPersonFirstNameProperty] = text("Augustina");
    ada.values[pf::kABPersonLastNameProperty] = text("L\xC3\xB6vel\xC3\xA1");
    pf::ABValue phones;
    phones.entries = {{pf::kABHomeLabel, "111", {}}, {pf::kABPersonPhoneMainLabel, "222", {}},
                      {pf::kABPersonPhoneMobileLabel, "333", {}}, {pf::kABPersonPhoneHomeFAXLabel, "444", {}}};
    ada.values[pf::kABPersonPhoneProperty] = phones;
    pf::ABValue mail;
    mail.entries = {{pf::kABWorkLabel, "ada@example.org", {}}};
    ada.values[pf::kABPersonEmailProperty] = mail;
    ada_ = pf::ABContactStore::shared().add(ada);
    pf::ABRecord bob;
    bob.values[pf::kABPersonFirstNameProperty] = text("Bob");
    bob_ = pf::ABContactStore::shared().add(bob);
    ASSERT_EQ(qmoContactsUpdate(), QMO_SUCCESS);
    qmoContactsGetError();
  }
  void TearDown() override { pf::ABContactStore::shared().reset(); }
  std::string get(int32_t uid, int32_t field, int32_t index = 0, int32_t length = 300) {
    std::string b(size_t(length > 0 ? length : 1), '#');
    result_ = qmoContactsGetField(uid, field, b.data(), length, index);
    return b.c_str();
  }
  int32_t ada_ = 0, bob_ = 0;
  qmoResult result_ = 0;
};

TEST_F(Contacts, TheFieldTable) {
  const int unsupported[] = {0, 14, 19, 22, 23, 24, 27, 28, 30, 31, 37, 38, 39, 40, 41, 42};
  for (int32_t f = 0; f < 44; ++f) {
    const bool off = std::find(std::begin(unsupported), std::end(unsupported), f) != std::end(unsupported);
    EXPECT_EQ(qmoContactsFieldSupported(f), off ? 0 : 1) << f;
    if (off) {
      EXPECT_EQ(qmoContactsGetMaxEntries(f), 0) << f;
    }
    EXPECT_EQ(qmoContactsGetError(), 0) << f;
  }
  // Every field's name, as the SDK lists them.
  const char* const names[QMO_CONTACTS_FIELD_COUNT] = {
      "DisplayName", "FirstName", "LastName", "MiddleName", "NickName", "HomePhone", "MobilePhone",
      "WorkPhone", "EMailAddr", "URL", "Address", "City", "PostalCode", "Country", "PhotoURL",
      "FormattedName", "HonorificPrefix", "HonorificSuffix", "PhoneNumber", "AddressFormatted", "Region",
      "PhoneNumberType", "PhoneNumberPref", "EMailAddrType", "EMailAddrPref", "IMID", "IMType", "IMPref",
      "AddressPref", "AddressType", "OrganizationPref", "OrganizationType", "Organization", "Department",
      "Title", "Birthday", "Note", "PhotoURLPref", "PhotoURLType", "UserDataPref", "UserDataType", "UserData",
      "URLPref", "URLType"};
  for (int32_t f = 0; f < QMO_CONTACTS_FIELD_COUNT; ++f) EXPECT_STREQ(qmoContactsGetFieldName(f), names[f]) << f;
  EXPECT_STREQ(qmoContactsGetFieldName(44), "Invalid");
  EXPECT_STREQ(qmoContactsGetFieldName(-1), "Invalid");
  EXPECT_STREQ(qmoContactsGetFieldName(21), "PhoneNumberType");
  EXPECT_EQ(qmoContactsGetMaxEntries(1), 1);
  EXPECT_EQ(qmoContactsGetMaxEntries(18), 0x7FFFFFFF);
  EXPECT_EQ(qmoContactsGetMaxEntries(44), 0);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoContactsGetInt(QMO_CONTACTS_PROP_AVAILABLE), 1);
  EXPECT_EQ(qmoContactsGetError(), 0);
  for (const int32_t other : {-1, 0, 2, 3, 0x7FFFFFFF}) {
    EXPECT_EQ(qmoContactsGetInt(other), 1) << other;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << other;
  }
}

// GetError answers the code the latest failure recorded, whatever succeeded since,
// then 0 until another failure.
TEST_F(Contacts, GetErrorAnswersTheLatestCodeOnceThenZero) {
  const std::function<void()> paramFailure = [] { qmoContactsGetUID(-1); };
  const std::function<void()> noRecord = [] { qmoContactsDelete(999); };
  const std::function<void()> success = [this] { ASSERT_EQ(qmoContactsGetUID(0), ada_); };
  const struct {
    const char* what;
    std::vector<std::function<void()>> calls;
    int32_t code;
  } cases[] = {
      {"nothing failed", {success}, 0},
      {"one failure", {paramFailure}, QMO_ERR_PARAM},
      {"a failure, then successes", {paramFailure, success, success}, QMO_ERR_PARAM},
      {"two failures: the later", {paramFailure, noRecord}, QMO_CONTACTS_ERR_NO_RECORD},
      {"the other order", {noRecord, success, paramFailure}, QMO_ERR_PARAM},
  };
  for (const auto& c : cases) {
    for (const auto& call : c.calls) call();
    EXPECT_EQ(qmoContactsGetError(), c.code) << c.what;
    EXPECT_EQ(qmoContactsGetError(), 0) << c.what << ": cleared by the read";
  }
}

TEST_F(Contacts, PhoneLabelCounts) {
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, 5), 2);   // home and main
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, 6), 1);   // mobile
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, 7), 0);   // work
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, 18), 4);
  EXPECT_EQ(get(ada_, 21, 1), "main");
  EXPECT_EQ(get(ada_, 21, 3), "main") << "home fax reads as main";
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, 50), -1);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoContactsGetNumEntries(999, 1), -1);
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_NO_RECORD);

  // Labelled iPhone or mobile: both are the mobile phone.
  pf::ABRecord cy;
  pf::ABValue phones;
  phones.entries = {{pf::kABPersonPhoneIPhoneLabel, "555", {}},
                    {pf::kABWorkLabel, "666", {}},
                    {pf::kABPersonPhoneMobileLabel, "777", {}}};
  cy.values[pf::kABPersonPhoneProperty] = phones;
  const int32_t uid = pf::ABContactStore::shared().add(cy);
  ASSERT_EQ(qmoContactsUpdate(), QMO_SUCCESS);
  EXPECT_EQ(qmoContactsGetNumEntries(uid, 6), 2);
  EXPECT_EQ(get(uid, 6, 0), "555");
  EXPECT_EQ(get(uid, 6, 1), "777");
  EXPECT_EQ(qmoContactsGetNumEntries(uid, 7), 1);
}

// Each phone label, and none, against the three phone fields that go by label:
// HomePhone takes home and main, MobilePhone mobile and iPhone, WorkPhone work; no
// other label reaches any of them.
TEST_F(Contacts, EachPhoneLabelReachesOnlyItsField) {
  struct Label {
    std::optional<std::string> stored;
    bool home, mobile, work;
  };
  const Label labels[] = {
      {pf::kABHomeLabel, true, false, false},
      {pf::kABPersonPhoneMainLabel, true, false, false},
      {pf::kABPersonPhoneMobileLabel, false, true, false},
      {pf::kABPersonPhoneIPhoneLabel, false, true, false},
      {pf::kABWorkLabel, false, false, true},
      {pf::kABOtherLabel, false, false, false},
      {pf::kABPersonPhoneHomeFAXLabel, false, false, false},
      {pf::kABPersonPhoneWorkFAXLabel, false, false, false},
      {pf::kABPersonPhonePagerLabel, false, false, false},
      {pf::kABPersonHomePageLabel, false, false, false},
      {"my own", false, false, false},
      {std::nullopt, false, false, false},
  };
  for (const Label& l : labels) {
    SCOPED_TRACE(l.stored.value_or("no label"));
    pf::ABRecord cy;
    pf::ABValue phones;
    phones.entries = {{l.stored, "555", {}}};
    cy.values[pf::kABPersonPhoneProperty] = phones;
    const int32_t uid = pf::ABContactStore::shared().add(cy);
    const std::pair<int32_t, bool> fields[] = {{QMO_CONTACTS_FIELD_HOME_PHONE, l.home},
                                               {QMO_CONTACTS_FIELD_MOBILE_PHONE, l.mobile},
                                               {QMO_CONTACTS_FIELD_WORK_PHONE, l.work}};
    for (const auto& [field, reached] : fields) {
      EXPECT_EQ(qmoContactsGetNumEntries(uid, field), reached ? 1 : 0) << field;
      EXPECT_EQ(get(uid, field), reached ? "555" : "") << field;
    }
    EXPECT_EQ(qmoContactsGetNumEntries(uid, QMO_CONTACTS_FIELD_PHONE_NUMBER), 1) << "every number";
    qmoContactsGetError();
  }
}

TEST_F(Contacts, CutTextsAreReportedAndEndBetweenCharacters) {
  EXPECT_EQ(get(ada_, 1, 0, 8), "Augusti");
  EXPECT_EQ(result_, QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_TOO_LONG);
  EXPECT_EQ(get(ada_, 1), "Augustina");
  EXPECT_EQ(result_, QMO_SUCCESS);
  EXPECT_EQ(qmoContactsGetError(), 0);
  // "Lövelá": the cut never splits the two-byte letters.
  EXPECT_EQ(get(ada_, 2, 0, 3), "L");
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_TOO_LONG);
  EXPECT_EQ(get(ada_, 2, 0, 4), "L\xC3\xB6");
  EXPECT_EQ(get(ada_, 15), "Augustina L\xC3\xB6vel\xC3\xA1");
  EXPECT_EQ(get(ada_, 15, 3), "Augustina L\xC3\xB6vel\xC3\xA1") << "the composite name is read at any index";
  EXPECT_EQ(qmoContactsGetField(ada_, 1, nullptr, 8, 0), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
  // However large the buffer, a text that does not fit is reported; a buffer of no
  // bytes takes nothing.
  const std::string longest(256, 'x');
  ASSERT_EQ(qmoContactsSetField(ada_, 1, longest.c_str(), 0), QMO_SUCCESS);
  struct Case {
    int32_t length;
    std::string kept;
    qmoResult result;
    int32_t error;
  } cases[] = {
      {257, longest, QMO_SUCCESS, 0},
      {256, longest.substr(0, 255), QMO_FAILURE, QMO_CONTACTS_ERR_TOO_LONG},
      {1, "", QMO_FAILURE, QMO_CONTACTS_ERR_TOO_LONG},
      {0, "#", QMO_FAILURE, QMO_CONTACTS_ERR_TOO_LONG},  // the buffer untouched
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(ada_, 1, 0, c.length), c.kept) << c.length;
    EXPECT_EQ(result_, c.result) << c.length;
    EXPECT_EQ(qmoContactsGetError(), c.error) << c.length;
  }
}

// Every field's most entries is 0 (unsupported), 1 or QMO_CONTACTS_UNLIMITED, and no
// contact holds more entries of a field than that: contacts with several phones, mails,
// URLs, addresses and messaging ids, walked over every field.
TEST_F(Contacts, NoContactHoldsMoreEntriesThanItsFieldsMost) {
  pf::ABRecord many;
  for (const auto property : {pf::kABPersonPhoneProperty, pf::kABPersonEmailProperty, pf::kABPersonURLProperty,
                              pf::kABPersonAddressProperty, pf::kABPersonInstantMessageProperty}) {
    pf::ABValue v;
    v.entries = {{pf::kABHomeLabel, "1", {}}, {pf::kABWorkLabel, "2", {}}, {pf::kABPersonPhoneMobileLabel, "3", {}},
                 {pf::kABPersonPhoneMobileLabel, "4", {}}};
    many.values[property] = v;
  }
  many.values[pf::kABPersonFirstNameProperty] = text("Cy");
  const int32_t uid = pf::ABContactStore::shared().add(many);
  ASSERT_EQ(qmoContactsUpdate(), QMO_SUCCESS);
  int unlimitedWithSeveral = 0;
  for (int32_t f = 0; f < QMO_CONTACTS_FIELD_COUNT; ++f) {
    const int32_t most = qmoContactsGetMaxEntries(f);
    EXPECT_TRUE(most == 0 || most == 1 || most == QMO_CONTACTS_UNLIMITED) << f << ": " << most;
    if (most == 0) continue;
    for (const int32_t who : {ada_, bob_, uid}) {
      const int32_t n = qmoContactsGetNumEntries(who, f);
      EXPECT_LE(n, most) << "field " << f << " of " << who;
      if (most == QMO_CONTACTS_UNLIMITED && n > 1) ++unlimitedWithSeveral;
    }
  }
  EXPECT_GT(unlimitedWithSeveral, 0);
}

// A length below 1 takes nothing: 1 and QMO_CONTACTS_ERR_TOO_LONG for an entry with a
// text, 0 and no code for an empty one.
TEST_F(Contacts, ALengthBelowOneTakesNothing) {
  // A contact without names: its composite name is an entry with no text.
  const int32_t empty = pf::ABContactStore::shared().add(pf::ABRecord{});
  ASSERT_EQ(qmoContactsUpdate(), QMO_SUCCESS);
  ASSERT_EQ(get(empty, QMO_CONTACTS_FIELD_FORMATTED_NAME), "");
  ASSERT_EQ(result_, QMO_SUCCESS) << qmoContactsGetError();
  for (const int32_t length : {0, -1, -300}) {
    char b[4] = "##";
    EXPECT_EQ(qmoContactsGetField(ada_, 1, b, length, 0), QMO_FAILURE) << length;
    EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_TOO_LONG) << length;
    EXPECT_STREQ(b, "##") << length;
    EXPECT_EQ(qmoContactsGetField(empty, QMO_CONTACTS_FIELD_FORMATTED_NAME, b, length, 0), QMO_SUCCESS) << length;
    EXPECT_EQ(qmoContactsGetError(), 0) << length;
    EXPECT_STREQ(b, "##") << length;
  }
}

TEST_F(Contacts, SetLimitsAndFailedSaves) {
  EXPECT_EQ(qmoContactsSetField(ada_, 1, std::string(257, 'x').c_str(), 0), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_TOO_LONG);
  EXPECT_EQ(qmoContactsSetField(ada_, 1, "Ada", 1), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoContactsSetField(ada_, 15, "Ada", 0), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_UNSUPPORTED);
  EXPECT_EQ(qmoContactsSetField(ada_, 99, "Ada", 0), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoContactsSetField(bob_, 18, "555", 0), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_SYSTEM) << "no phone value to extend";

  EXPECT_EQ(qmoContactsSetField(ada_, 1, std::string(256, 'y').c_str(), 0), QMO_SUCCESS);
  EXPECT_EQ(qmoContactsSetField(ada_, 1, "", 0), QMO_SUCCESS);
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, 1), 0) << "the empty text removes the name";
  EXPECT_EQ(qmoContactsSetField(ada_, 6, "777", 1), QMO_SUCCESS);
  EXPECT_EQ(get(ada_, 6, 1), "777");

  pf::ABContactStore::shared().setSaveFails(true);
  EXPECT_EQ(qmoContactsSetField(ada_, 1, "Ada", 0), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(qmoContactsCreate(), -1);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(qmoContactsDelete(bob_), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_SYSTEM);
}

// A created contact has a UID of its own and no entry in any supported field; the list
// keeps it out until the next Update. Creating fails with -1 and QMO_ERR_SYSTEM when the
// book is missing or cannot be saved, and with QMO_CONTACTS_ERR_DENIED when access is
// refused.
TEST_F(Contacts, CreateGivesANewEmptyContactOrMinusOne) {
  const int32_t uid = qmoContactsCreate();
  EXPECT_EQ(qmoContactsGetError(), 0);
  ASSERT_GE(uid, 0);
  EXPECT_NE(uid, ada_);
  EXPECT_NE(uid, bob_);
  for (int32_t f = 0; f < QMO_CONTACTS_FIELD_COUNT; ++f) {
    if (qmoContactsFieldSupported(f) != 1 || f == QMO_CONTACTS_FIELD_FORMATTED_NAME) continue;
    EXPECT_EQ(qmoContactsGetNumEntries(uid, f), 0) << f;
    EXPECT_EQ(qmoContactsGetError(), 0) << f;
  }
  EXPECT_EQ(qmoContactsGetNumRecords(), 2);
  ASSERT_EQ(qmoContactsUpdate(), QMO_SUCCESS);
  EXPECT_EQ(qmoContactsGetNumRecords(), 3);
  EXPECT_NE(qmoContactsCreate(), uid) << "each has its own";

  struct Trouble {
    const char* what;
    std::function<void(bool)> set;
    int32_t code;
  } troubles[] = {
      {"the book cannot be saved", [](bool on) { pf::ABContactStore::shared().setSaveFails(on); }, QMO_ERR_SYSTEM},
      {"no address book", [](bool on) { pf::ABContactStore::shared().setUnavailable(on); }, QMO_ERR_SYSTEM},
      {"access refused", [](bool on) { pf::ABContactStore::shared().setAccessGranted(!on); },
       QMO_CONTACTS_ERR_DENIED},
  };
  for (const Trouble& t : troubles) {
    t.set(true);
    EXPECT_EQ(qmoContactsCreate(), -1) << t.what;
    EXPECT_EQ(qmoContactsGetError(), t.code) << t.what;
    t.set(false);
  }
}

TEST_F(Contacts, BirthdaysAreMediumDatesAndATextThatIsNoDateIsRefused) {
  ASSERT_EQ(qmoContactsSetField(ada_, 35, "Dec 10, 1815", 0), QMO_SUCCESS);
  EXPECT_EQ(get(ada_, 35), "Dec 10, 1815");
  for (const char* bad : {"tomorrow", "Dec 40, 1815", "", "10/12/1815"}) {
    EXPECT_EQ(qmoContactsSetField(ada_, 35, bad, 0), QMO_FAILURE) << bad;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_SYSTEM) << bad;
    EXPECT_EQ(get(ada_, 35), "Dec 10, 1815") << bad;
  }
}

TEST_F(Contacts, Search) {
  const int32_t email[] = {8};
  ASSERT_EQ(qmoContactsSimpleSearch("", email, 1, 1), QMO_SUCCESS);
  ASSERT_EQ(qmoContactsGetNumRecords(), 1);
  EXPECT_EQ(qmoContactsGetUID(0), ada_);
  const int32_t names[] = {2, 1};
  ASSERT_EQ(qmoContactsSimpleSearch("BO", names, 2, 1), QMO_SUCCESS);
  ASSERT_EQ(qmoContactsGetNumRecords(), 1);
  EXPECT_EQ(qmoContactsGetUID(0), bob_);
  ASSERT_EQ(qmoContactsSimpleSearch("", names, 2, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoContactsGetNumRecords(), 1);
  EXPECT_EQ(qmoContactsSimpleSearch("a", nullptr, 3, 1), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
  const int32_t bad[] = {-5, 400};
  ASSERT_EQ(qmoContactsSimpleSearch("", bad, 2, 1), QMO_SUCCESS);
  EXPECT_EQ(qmoContactsGetNumRecords(), 0);
  EXPECT_EQ(qmoContactsGetUID(0), -1);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
}

// Every label text against the label the address book stores, on each label field:
// written, the text stores its label (a text of the program's own is stored as it is);
// read, the stored label gives its text (a home fax reads as "main").
TEST_F(Contacts, EveryLabelTextIsTheAddressBooksLabel) {
  struct Label {
    const char* text;
    const char* stored;
  };
  const Label labels[] = {
      {"work", pf::kABWorkLabel},
      {"home", pf::kABHomeLabel},
      {"other", pf::kABOtherLabel},
      {"mobile", pf::kABPersonPhoneMobileLabel},
      {"iphone", pf::kABPersonPhoneIPhoneLabel},
      {"main", pf::kABPersonPhoneMainLabel},
      {"workFax", pf::kABPersonPhoneWorkFAXLabel},
      {"pager", pf::kABPersonPhonePagerLabel},
      {"homePage", pf::kABPersonHomePageLabel},
      {"my own", "my own"},
  };
  struct Field {
    int32_t field, property;
  };
  for (const Field f : {Field{QMO_CONTACTS_FIELD_PHONE_NUMBER_TYPE, pf::kABPersonPhoneProperty},
                        Field{QMO_CONTACTS_FIELD_ADDRESS_TYPE, pf::kABPersonAddressProperty},
                        Field{QMO_CONTACTS_FIELD_URL_TYPE, pf::kABPersonURLProperty}}) {
    for (const Label& l : labels) {
      pf::ABRecord cy;
      pf::ABValue v;
      v.entries = {{l.stored, "1", {}}, {pf::kABPersonPhoneHomeFAXLabel, "2", {}}};
      cy.values[f.property] = v;
      const int32_t uid = pf::ABContactStore::shared().add(cy);
      EXPECT_EQ(get(uid, f.field, 0), l.text) << f.field << " reading " << l.stored;
      EXPECT_EQ(get(uid, f.field, 1), "main") << f.field;
      ASSERT_EQ(qmoContactsSetField(uid, f.field, l.text, 1), QMO_SUCCESS) << f.field << " " << l.text;
      const std::optional<pf::ABRecord> saved = pf::ABContactStore::shared().record(uid);
      ASSERT_TRUE(saved.has_value());
      const std::vector<pf::ABMultiEntry>& entries = saved->values.at(f.property).entries;
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[1].label.value_or(""), l.stored) << f.field << " writing " << l.text;
    }
  }
}

// The field and index checks of the entries that take a field, over every field that
// is not supported, fields outside 0-43, indexes out of range and a UID with no contact.
TEST_F(Contacts, FieldIndexAndRecordChecksOfEachEntry) {
  std::vector<int32_t> unsupported;
  for (int32_t f = 0; f < QMO_CONTACTS_FIELD_COUNT; ++f)
    if (qmoContactsFieldSupported(f) == 0) unsupported.push_back(f);
  ASSERT_EQ(unsupported.size(), 16u);
  for (const int32_t f : unsupported) {
    EXPECT_EQ(qmoContactsGetNumEntries(ada_, f), -1) << f;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << f;
    EXPECT_EQ(get(ada_, f), "") << f;
    EXPECT_EQ(result_, QMO_FAILURE) << f;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << f;
    EXPECT_EQ(qmoContactsSetField(ada_, f, "x", 0), QMO_FAILURE) << f;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << f;
  }
  for (const int32_t f : {-1, 44, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(qmoContactsFieldSupported(f), 0) << f;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << f;
    EXPECT_EQ(qmoContactsGetMaxEntries(f), 0) << f;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << f;
    EXPECT_EQ(qmoContactsGetNumEntries(ada_, f), -1) << f;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << f;
    EXPECT_EQ(get(ada_, f), "") << f;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << f;
  }
  // Indexes: ada has one first name and four phone numbers.
  struct Index {
    int32_t field, index;
    bool readable;
  };
  for (const Index i : {Index{1, 0, true}, Index{1, 1, false}, Index{1, -1, false}, Index{18, 3, true},
                        Index{18, 4, false}, Index{18, INT32_MAX, false}}) {
    get(ada_, i.field, i.index);
    EXPECT_EQ(result_, i.readable ? QMO_SUCCESS : QMO_FAILURE) << i.field << " at " << i.index;
    EXPECT_EQ(qmoContactsGetError(), i.readable ? 0 : QMO_ERR_PARAM) << i.field << " at " << i.index;
  }
  EXPECT_EQ(qmoContactsSetField(ada_, 18, "9", 5), QMO_FAILURE) << "past the count";
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoContactsSetField(ada_, 18, "9", -1), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM);
  // The composite name is one entry.
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, QMO_CONTACTS_FIELD_FORMATTED_NAME), 1);
  EXPECT_EQ(qmoContactsGetNumEntries(bob_, QMO_CONTACTS_FIELD_FORMATTED_NAME), 1);
  // No contact with the UID.
  const int32_t nobody = 999;
  EXPECT_EQ(get(nobody, 1), "");
  EXPECT_EQ(result_, QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_NO_RECORD);
  EXPECT_EQ(qmoContactsSetField(nobody, 1, "x", 0), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_NO_RECORD);
  EXPECT_EQ(qmoContactsDelete(nobody), QMO_FAILURE);
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_NO_RECORD);
}

// A search updates the list first, then keeps the contacts one of whose fields holds the
// text anywhere in it, ignoring the case of ASCII letters only; findAll 0 keeps the first.
TEST_F(Contacts, SearchUpdatesFirstAndIgnoresTheCaseOfASCIILettersOnly) {
  const int32_t first[] = {1};
  const int32_t last[] = {2};
  const int32_t both[] = {2, 1};
  struct Case {
    const char* text;
    const int32_t* fields;
    int32_t count, findAll;
    std::vector<int32_t> kept;  // 0: Ada, 1: Bob
  } cases[] = {
      {"gust", first, 1, 1, {0}},
      {"GUSTINA", first, 1, 1, {0}},
      {"l\xC3\xB6vel\xC3\xA1", last, 1, 1, {0}},
      {"L\xC3\x96vel\xC3\x81", last, 1, 1, {}},
      {"OB", both, 2, 1, {1}},
      {"", first, 1, 1, {0, 1}},
      {"", first, 1, 0, {0}},
      {"\xC3\xB6", both, 2, 1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(qmoContactsSimpleSearch(c.text, c.fields, c.count, c.findAll), QMO_SUCCESS);
    EXPECT_EQ(qmoContactsGetError(), 0);
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < qmoContactsGetNumRecords(); ++i) kept.push_back(qmoContactsGetUID(i) == ada_ ? 0 : 1);
    EXPECT_EQ(kept, c.kept);
  }
  // Deleted with no Update since: the search reads the book again.
  ASSERT_EQ(qmoContactsSimpleSearch("", nullptr, 0, 1), QMO_SUCCESS);
  ASSERT_EQ(qmoContactsDelete(ada_), QMO_SUCCESS);
  ASSERT_EQ(qmoContactsGetNumRecords(), 2);
  ASSERT_EQ(qmoContactsSimpleSearch("", first, 1, 1), QMO_SUCCESS);
  ASSERT_EQ(qmoContactsGetNumRecords(), 1);
  EXPECT_EQ(qmoContactsGetUID(0), bob_);
}

// A count below 1 keeps everyone, whatever the text; Delete leaves the list as it is.
TEST_F(Contacts, ACountBelowOneKeepsEveryoneAndDeleteLeavesTheList) {
  for (const int32_t count : {0, -1, INT32_MIN}) {
    ASSERT_EQ(qmoContactsSimpleSearch("nobody has this", nullptr, count, 1), QMO_SUCCESS) << count;
    EXPECT_EQ(qmoContactsGetNumRecords(), 2) << count;
    EXPECT_EQ(qmoContactsGetError(), 0) << count;
  }
  ASSERT_EQ(qmoContactsDelete(bob_), QMO_SUCCESS);
  ASSERT_EQ(qmoContactsGetNumRecords(), 2) << "until the next Update";
  EXPECT_EQ(qmoContactsGetUID(0), ada_);
  EXPECT_EQ(qmoContactsGetUID(1), bob_);
  ASSERT_EQ(qmoContactsUpdate(), QMO_SUCCESS);
  EXPECT_EQ(qmoContactsGetNumRecords(), 1);
  // Every entry that takes a UID, given the deleted contact's: no record; given the UID
  // of a record that is no contact (a group): QMO_ERR_PARAM. Neither is changed.
  pf::ABRecord group;
  group.type = pf::kABGroupType;
  group.values[pf::kABPersonFirstNameProperty] = text("Friends");
  const int32_t groupUid = pf::ABContactStore::shared().add(group);
  const struct {
    const char* what;
    int32_t uid;
    int32_t code;
  } uids[] = {{"deleted", bob_, QMO_CONTACTS_ERR_NO_RECORD}, {"a group", groupUid, QMO_ERR_PARAM}};
  for (const auto& u : uids) {
    const int32_t uid = u.uid;
    const struct {
      const char* name;
      std::function<int64_t()> entry;
      int64_t failure;
    } entries[] = {
        {"GetNumEntries", [&] { return int64_t(qmoContactsGetNumEntries(uid, 1)); }, -1},
        {"GetField", [&] { return (get(uid, 1), int64_t(result_)); }, QMO_FAILURE},
        {"SetField", [&] { return int64_t(qmoContactsSetField(uid, 1, "x", 0)); }, QMO_FAILURE},
        {"Delete", [&] { return int64_t(qmoContactsDelete(uid)); }, QMO_FAILURE},
    };
    for (const auto& e : entries) {
      EXPECT_EQ(e.entry(), e.failure) << u.what << ", " << e.name;
      EXPECT_EQ(qmoContactsGetError(), u.code) << u.what << ", " << e.name;
    }
  }
  const std::optional<pf::ABRecord> kept = pf::ABContactStore::shared().record(groupUid);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->values.at(pf::kABPersonFirstNameProperty).text, "Friends");
}

TEST_F(Contacts, AccessAnsweredOnAnotherThreadCanBeDenied) {
  std::latch asked(1), answer(1);
  pf::ABContactStore::shared().setAccessGranted(false);
  pf::ABContactStore::shared().setBeforeAnswer([&] {
    asked.count_down();
    answer.wait();
  });
  std::thread opener([&] {
    asked.wait();
    answer.count_down();
  });
  EXPECT_EQ(qmoContactsUpdate(), QMO_FAILURE);
  opener.join();
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_DENIED);
  EXPECT_EQ(qmoContactsGetNumRecords(), 0);
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, 1), -1);
}

// Every entry of the table, called with sound arguments while the address book is
// missing and while access is refused: only the entries that open the book record
// QMO_ERR_SYSTEM or QMO_CONTACTS_ERR_DENIED; the others answer from what the
// extension holds and record nothing.
TEST_F(Contacts, OnlyTheEntriesThatOpenTheBookRecordItsAbsenceOrARefusal) {
  const int32_t names[] = {QMO_CONTACTS_FIELD_FIRST_NAME};
  char buffer[64];
  struct Entry {
    const char* name;
    bool opensBook;
    std::function<void()> call;
  };
  const int32_t ada = ada_;
  const std::vector<Entry> entries = {
      {"GetErrorString", false, [] { EXPECT_EQ(qmoContactsGetErrorString(), nullptr); }},
      {"GetError", false, [] { qmoContactsGetError(); }},
      {"GetInt", false, [] { EXPECT_EQ(qmoContactsGetInt(QMO_CONTACTS_PROP_AVAILABLE), 1); }},
      {"GetFieldName", false, [] { EXPECT_STREQ(qmoContactsGetFieldName(1), "FirstName"); }},
      {"Update", true, [] { qmoContactsUpdate(); }},
      {"SimpleSearch", true, [&] { qmoContactsSimpleSearch("A", names, 1, 1); }},
      {"GetNumRecords", false, [] { qmoContactsGetNumRecords(); }},
      {"GetUID", false, [] { qmoContactsGetUID(0); }},
      {"FieldSupported", false, [] { EXPECT_EQ(qmoContactsFieldSupported(1), 1); }},
      {"GetNumEntries", true, [=] { qmoContactsGetNumEntries(ada, 1); }},
      {"GetMaxEntries", false, [] { EXPECT_EQ(qmoContactsGetMaxEntries(1), 1); }},
      {"GetField", true, [&] { qmoContactsGetField(ada, 1, buffer, sizeof buffer, 0); }},
      {"SetField", true, [=] { qmoContactsSetField(ada, 1, "Ada", 0); }},
      {"Create", true, [] { qmoContactsCreate(); }},
      {"Delete", true, [=] { qmoContactsDelete(ada); }},
  };
  ASSERT_EQ(entries.size(), size_t(15)) << "the table's every slot";
  struct Trouble {
    const char* what;
    std::function<void(bool)> set;
    int32_t code;
  } troubles[] = {
      {"no address book", [](bool on) { pf::ABContactStore::shared().setUnavailable(on); }, QMO_ERR_SYSTEM},
      {"access refused", [](bool on) { pf::ABContactStore::shared().setAccessGranted(!on); },
       QMO_CONTACTS_ERR_DENIED},
  };
  for (const Trouble& t : troubles) {
    for (const Entry& e : entries) {
      ASSERT_EQ(qmoContactsUpdate(), QMO_SUCCESS);  // a list to read: ada and bob
      qmoContactsGetError();
      t.set(true);
      e.call();
      // GetError reads the code itself, so it cannot show one of its own: it is
      // checked by the code being gone after it.
      EXPECT_EQ(qmoContactsGetError(), e.opensBook ? t.code : 0) << e.name << ", " << t.what;
      t.set(false);
    }
  }
}

// With the runtime's global lock, held by the test's thread as a locking entry holds it.
class ContactsAccess : public quillon::test::ThreadCoreTest {
 protected:
  void SetUp() override {
    ThreadCoreTest::SetUp();
    pf::ABContactStore::shared().reset();
    pf::clockUseVirtualTime();
  }
  void TearDown() override {
    pf::clockUseRealTime();
    pf::ABContactStore::shared().setBeforeAnswer(nullptr);
    ThreadCoreTest::TearDown();
  }
};

TEST_F(ContactsAccess, AnUnansweredQuestionEndsAndNeverHoldsTheLock) {
  // The framework's answer comes only after the test: shared, as its thread outlives the wait.
  auto asked = std::make_shared<std::latch>(1);
  auto answer = std::make_shared<std::latch>(1);
  pf::ABContactStore::shared().setBeforeAnswer([asked, answer] {
    asked->count_down();
    answer->wait();
  });
  const uint64_t steps = pf::clockTimedWaitSteps();
  std::atomic<bool> returned{false};
  std::thread other([&] {
    asked->wait();
    qmoGlobalLock();  // another application thread gets the lock while the question is open
    qmoGlobalUnlock();
    EXPECT_TRUE(quillon::test::eventually([&] { return pf::clockTimedWaitSteps() > steps; }))
        << "the wait is on the process's clock";
    // A millisecond short of two minutes the entry still waits: two more steps of the
    // wait began after the clock moved, so the first of them did not end it.
    pf::clockAdvanceMs(120 * 1000 - 1);
    const uint64_t shortOf = pf::clockTimedWaitSteps();
    EXPECT_TRUE(quillon::test::eventually([&] { return pf::clockTimedWaitSteps() > shortOf + 1; }));
    EXPECT_FALSE(returned.load()) << "gave up before two minutes";
    pf::clockAdvanceMs(1);
  });
  EXPECT_EQ(quillon::test::locked([&] {
              const qmoResult r = qmoContactsUpdate();
              returned.store(true);
              return r;
            }),
            QMO_FAILURE);
  other.join();
  EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_DENIED);
  answer->count_down();
}


// The names and answers of the entries that take an index or a field number, over the
// whole range around them: every field number outside 0-43 is "Invalid", every index
// outside the list gives -1 and QMO_ERR_PARAM, and FormattedName reads the one composite
// name at any index. The codes of the extension are all beyond the common ones.
TEST_F(Contacts, OutOfRangeNamesIndexesAndTheComposedNameAtAnyIndex) {
  for (const int32_t f : {-1, 44, 45, 1000, INT32_MIN, INT32_MAX}) {
    EXPECT_STREQ(qmoContactsGetFieldName(f), "Invalid") << f;
    EXPECT_EQ(qmoContactsGetError(), 0) << f;
  }
  ASSERT_EQ(qmoContactsGetNumRecords(), 2);
  for (const int32_t i : {-1, 2, 3, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(qmoContactsGetUID(i), -1) << i;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_PARAM) << i;
  }
  EXPECT_EQ(qmoContactsGetUID(0), ada_);
  EXPECT_EQ(qmoContactsGetUID(1), bob_);
  for (const int32_t i : {0, 1, -1, 3, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(get(ada_, QMO_CONTACTS_FIELD_FORMATTED_NAME, i), "Augustina L\xC3\xB6vel\xC3\xA1") << i;
    EXPECT_EQ(result_, QMO_SUCCESS) << i;
    EXPECT_EQ(qmoContactsGetError(), 0) << i;
    EXPECT_EQ(qmoContactsSetField(ada_, QMO_CONTACTS_FIELD_FORMATTED_NAME, "Ada", i), QMO_FAILURE) << i;
    EXPECT_EQ(qmoContactsGetError(), QMO_ERR_UNSUPPORTED) << i;
  }
  EXPECT_EQ(qmoContactsGetNumEntries(ada_, QMO_CONTACTS_FIELD_FORMATTED_NAME), 1);
  for (const int32_t code : {QMO_CONTACTS_ERR_TOO_LONG, QMO_CONTACTS_ERR_NO_RECORD, QMO_CONTACTS_ERR_DENIED})
    for (const int32_t common : {QMO_ERR_NONE, QMO_ERR_PARAM, QMO_ERR_NO_SLOT, QMO_ERR_ALREADY_REGISTERED,
                                 QMO_ERR_NOT_FOUND, QMO_ERR_NOT_INITIALISED, QMO_ERR_SYSTEM, QMO_ERR_UNSUPPORTED,
                                 QMO_ERR_NO_MEMORY, QMO_ERR_HOST})
      EXPECT_NE(code, common);
}

// Update lists every contact, in the address book's order, and nothing that is no
// contact (a group).
TEST_F(Contacts, UpdateListsEveryContactAndNoGroup) {
  pf::ABRecord group;
  group.type = pf::kABGroupType;
  group.values[pf::kABPersonFirstNameProperty] = text("Friends");
  pf::ABContactStore::shared().add(group);
  const int32_t cy = pf::ABContactStore::shared().add(pf::ABRecord{});
  ASSERT_EQ(qmoContactsUpdate(), QMO_SUCCESS);
  std::vector<int32_t> listed;
  for (int32_t i = 0; i < qmoContactsGetNumRecords(); ++i) listed.push_back(qmoContactsGetUID(i));
  EXPECT_EQ(listed, (std::vector<int32_t>{ada_, bob_, cy}));
  EXPECT_EQ(qmoContactsGetError(), 0);
}

// A search compares each entry as GetField reads it into 256 bytes: text past the first
// 255 bytes of an entry is not found, nor part of a character the read cuts off.
TEST_F(Contacts, SearchComparesTheFirst255BytesOfEachEntry) {
  const int32_t note[] = {QMO_CONTACTS_FIELD_NOTE};
  const struct {
    size_t at;
    const char* put;
    const char* wanted;
    bool found;
  } cases[] = {{0, "needle", "NEEDLE", true},         {200, "needle", "NEEDLE", true},
               {249, "needle", "NEEDLE", true},       {250, "needle", "NEEDLE", false},
               {280, "needle", "NEEDLE", false},      {253, "\xC3\xA9", "\xC3\xA9", true},
               {254, "\xC3\xA9", "\xC3\xA9", false}, {254, "\xC3\xA9", ".\xC3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    std::string long_(300, '.');
    long_.replace(c.at, std::strlen(c.put), c.put);
    pf::ABRecord cy;
    cy.values[pf::kABPersonNoteProperty] = text(long_);
    const int32_t uid = pf::ABContactStore::shared().add(cy);
    std::string read(256, '#');
    ASSERT_EQ(qmoContactsGetField(uid, QMO_CONTACTS_FIELD_NOTE, read.data(), 256, 0), QMO_FAILURE);
    EXPECT_EQ(std::string(read.c_str()).find(c.put) != std::string::npos, c.found) << "as GetField reads it";
    qmoContactsGetError();
    ASSERT_EQ(qmoContactsSimpleSearch(c.wanted, note, 1, 1), QMO_SUCCESS) << c.at;
    EXPECT_EQ(qmoContactsGetNumRecords(), c.found ? 1 : 0) << c.at;
    if (c.found) {
      EXPECT_EQ(qmoContactsGetUID(0), uid);
    }
    ASSERT_EQ(qmoContactsDelete(uid), QMO_SUCCESS);
  }
}

// A contact that holds a value of every kind: names, four phones (two home, mobile,
// work), two e-mail addresses, two URLs, one address, one messaging account, a birthday.
pf::ABRecord everyKind() {
  pf::ABRecord r;
  for (const auto p : {pf::kABPersonFirstNameProperty, pf::kABPersonLastNameProperty, pf::kABPersonMiddleNameProperty,
                       pf::kABPersonNicknameProperty, pf::kABPersonPrefixProperty, pf::kABPersonSuffixProperty,
                       pf::kABPersonOrganizationProperty, pf::kABPersonDepartmentProperty,
                       pf::kABPersonJobTitleProperty, pf::kABPersonNoteProperty})
    r.values[p] = text("t" + std::to_string(int(p)));
  pf::ABValue phones;
  phones.entries = {{pf::kABHomeLabel, "1", {}}, {pf::kABHomeLabel, "11", {}},
                    {pf::kABPersonPhoneMobileLabel, "2", {}}, {pf::kABWorkLabel, "3", {}}};
  r.values[pf::kABPersonPhoneProperty] = phones;
  pf::ABValue mail;
  mail.entries = {{pf::kABHomeLabel, "a@x", {}}, {pf::kABWorkLabel, "b@x", {}}};
  r.values[pf::kABPersonEmailProperty] = mail;
  pf::ABValue urls;
  urls.entries = {{pf::kABPersonHomePageLabel, "u1", {}}, {pf::kABWorkLabel, "u2", {}}};
  r.values[pf::kABPersonURLProperty] = urls;
  pf::ABValue address;
  address.entries = {{pf::kABHomeLabel, "", {{pf::kABPersonAddressStreetKey, "s"}, {pf::kABPersonAddressCityKey, "c"},
                                             {pf::kABPersonAddressZIPKey, "z"}, {pf::kABPersonAddressCountryKey, "k"},
                                             {pf::kABPersonAddressStateKey, "r"}}}};
  r.values[pf::kABPersonAddressProperty] = address;
  pf::ABValue im;
  im.entries = {{pf::kABHomeLabel, "", {{pf::kABPersonInstantMessageUsernameKey, "u"},
                                        {pf::kABPersonInstantMessageServiceKey, "s"}}}};
  r.values[pf::kABPersonInstantMessageProperty] = im;
  pf::ABValue birthday;
  birthday.date = {1815, 12, 10};
  r.values[pf::kABPersonBirthdayProperty] = birthday;
  return r;
}

// An empty text at index 0, over every field that can be set: a text field loses its
// value and a phone, e-mail or URL field its entry; an address or messaging field keeps
// its entry with that part empty, a label field keeps the entry with an empty label;
// Birthday refuses it.
TEST_F(Contacts, AnEmptyTextOverEveryFieldThatCanBeSet) {
  struct Case {
    int32_t field;
    int32_t before, after;  // entries
    const char* first;      // entry 0 afterwards
    qmoResult result;
    int32_t code;
  };
  const Case cases[] = {
      {1, 1, 0, nullptr, 0, 0},   {2, 1, 0, nullptr, 0, 0},   {3, 1, 0, nullptr, 0, 0},
      {4, 1, 0, nullptr, 0, 0},   {16, 1, 0, nullptr, 0, 0},  {17, 1, 0, nullptr, 0, 0},
      {32, 1, 0, nullptr, 0, 0},  {33, 1, 0, nullptr, 0, 0},  {34, 1, 0, nullptr, 0, 0},
      {36, 1, 0, nullptr, 0, 0},
      {5, 2, 1, "11", 0, 0},      {6, 1, 0, nullptr, 0, 0},   {7, 1, 0, nullptr, 0, 0},
      {18, 4, 3, "11", 0, 0},     {8, 2, 1, "b@x", 0, 0},     {9, 2, 1, "u2", 0, 0},
      {10, 1, 1, "", 0, 0},       {11, 1, 1, "", 0, 0},       {12, 1, 1, "", 0, 0},
      {13, 1, 1, "", 0, 0},       {20, 1, 1, "", 0, 0},       {25, 1, 1, "", 0, 0},
      {26, 1, 1, "", 0, 0},
      {21, 4, 4, "", 0, 0},       {29, 1, 1, "", 0, 0},       {43, 2, 2, "", 0, 0},
      {35, 1, 1, "Dec 10, 1815", QMO_FAILURE, QMO_ERR_SYSTEM},
  };
  int32_t settable = 0;
  for (int32_t f = 0; f < QMO_CONTACTS_FIELD_COUNT; ++f)
    if (qmoContactsFieldSupported(f) == 1 && f != QMO_CONTACTS_FIELD_FORMATTED_NAME) ++settable;
  ASSERT_EQ(std::size(cases), size_t(settable)) << "every field that can be set";
  for (const Case& c : cases) {
    SCOPED_TRACE(qmoContactsGetFieldName(c.field));
    const int32_t uid = pf::ABContactStore::shared().add(everyKind());
    ASSERT_EQ(qmoContactsGetNumEntries(uid, c.field), c.before);
    EXPECT_EQ(qmoContactsSetField(uid, c.field, "", 0), c.result);
    EXPECT_EQ(qmoContactsGetError(), c.code);
    EXPECT_EQ(qmoContactsGetNumEntries(uid, c.field), c.after);
    if (c.first != nullptr) {
      EXPECT_EQ(get(uid, c.field, 0), c.first);
    }
    qmoContactsGetError();
  }
}

// A text at an index equal to the count, over every field that can be set, on a contact
// that holds a value of every kind and on one that holds none: a field of one entry is
// set when it has none and refused (QMO_ERR_PARAM) when it has one; a field of several
// gains an entry when the contact holds a value of its kind, else QMO_ERR_SYSTEM. A
// label added to PhoneNumberType or URLType comes without a number or URL: neither it,
// PhoneNumber nor URL counts it; the phone field of its label does. Adding to a phone field without an entry of its label needs only a phone
// number of another label.
TEST_F(Contacts, AnIndexEqualToTheCountOverEveryFieldThatCanBeSet) {
  struct Case {
    int32_t field;
    const char* text;
    int32_t fullAdds;   // entries gained on the full contact; -1 refused with QMO_ERR_PARAM
    bool emptyTakes;    // the contact with no values takes it
  };
  const Case cases[] = {
      {1, "x", -1, true},  {2, "x", -1, true},  {3, "x", -1, true},  {4, "x", -1, true},  {16, "x", -1, true},
      {17, "x", -1, true}, {32, "x", -1, true}, {33, "x", -1, true}, {34, "x", -1, true}, {36, "x", -1, true},
      {35, "Jan 2, 2006", -1, true},
      {5, "9", 1, false},  {6, "9", 1, false},  {7, "9", 1, false},  {18, "9", 1, false}, {8, "x@y", 1, false},
      {9, "u3", 1, false}, {10, "x", 1, false}, {11, "x", 1, false}, {12, "x", 1, false}, {13, "x", 1, false},
      {20, "x", 1, false}, {25, "x", 1, false}, {26, "x", 1, false}, {29, "work", 1, false},
      {21, "work", 0, false}, {43, "work", 0, false},
  };
  int32_t settable = 0;
  for (int32_t f = 0; f < QMO_CONTACTS_FIELD_COUNT; ++f)
    if (qmoContactsFieldSupported(f) == 1 && f != QMO_CONTACTS_FIELD_FORMATTED_NAME) ++settable;
  ASSERT_EQ(std::size(cases), size_t(settable)) << "every field that can be set";
  for (const Case& c : cases) {
    SCOPED_TRACE(qmoContactsGetFieldName(c.field));
    const int32_t full = pf::ABContactStore::shared().add(everyKind());
    const int32_t n = qmoContactsGetNumEntries(full, c.field);
    const int32_t phones = qmoContactsGetNumEntries(full, QMO_CONTACTS_FIELD_PHONE_NUMBER);
    const int32_t works = qmoContactsGetNumEntries(full, QMO_CONTACTS_FIELD_WORK_PHONE);
    const int32_t urls = qmoContactsGetNumEntries(full, QMO_CONTACTS_FIELD_URL);
    EXPECT_EQ(qmoContactsSetField(full, c.field, c.text, n), c.fullAdds < 0 ? QMO_FAILURE : QMO_SUCCESS);
    EXPECT_EQ(qmoContactsGetError(), c.fullAdds < 0 ? QMO_ERR_PARAM : 0);
    EXPECT_EQ(qmoContactsGetNumEntries(full, c.field), n + std::max(c.fullAdds, 0));
    if (c.fullAdds > 0) {
      EXPECT_EQ(get(full, c.field, n), c.text);
    }
    if (c.field == QMO_CONTACTS_FIELD_PHONE_NUMBER_TYPE) {
      EXPECT_EQ(qmoContactsGetNumEntries(full, QMO_CONTACTS_FIELD_PHONE_NUMBER), phones) << "no number came";
      // The phone field of its label counts it, with no number.
      EXPECT_EQ(qmoContactsGetNumEntries(full, QMO_CONTACTS_FIELD_WORK_PHONE), works + 1);
      EXPECT_EQ(get(full, QMO_CONTACTS_FIELD_WORK_PHONE, works), "");
    }
    if (c.field == QMO_CONTACTS_FIELD_URL_TYPE) {
      EXPECT_EQ(qmoContactsGetNumEntries(full, QMO_CONTACTS_FIELD_URL), urls) << "no URL came";
    }
    const int32_t none = pf::ABContactStore::shared().add(pf::ABRecord{});
    EXPECT_EQ(qmoContactsGetNumEntries(none, c.field), 0);
    EXPECT_EQ(qmoContactsSetField(none, c.field, c.text, 0), c.emptyTakes ? QMO_SUCCESS : QMO_FAILURE);
    EXPECT_EQ(qmoContactsGetError(), c.emptyTakes ? 0 : QMO_ERR_SYSTEM);
    EXPECT_EQ(qmoContactsGetNumEntries(none, c.field), c.emptyTakes ? 1 : 0);
    qmoContactsGetError();
  }
  // A mobile number only: the home phone has no entry, yet one is added.
  pf::ABRecord mobile;
  pf::ABValue phones;
  phones.entries = {{pf::kABPersonPhoneMobileLabel, "2", {}}};
  mobile.values[pf::kABPersonPhoneProperty] = phones;
  const int32_t uid = pf::ABContactStore::shared().add(mobile);
  ASSERT_EQ(qmoContactsGetNumEntries(uid, QMO_CONTACTS_FIELD_HOME_PHONE), 0);
  EXPECT_EQ(qmoContactsSetField(uid, QMO_CONTACTS_FIELD_HOME_PHONE, "5", 0), QMO_SUCCESS);
  EXPECT_EQ(get(uid, QMO_CONTACTS_FIELD_HOME_PHONE), "5");
  EXPECT_EQ(qmoContactsGetNumEntries(uid, QMO_CONTACTS_FIELD_PHONE_NUMBER), 2);
}

// Each of the seven entries that open the address book, and the start-up the first
// fetch runs, while the system's question goes unanswered: it waits on the process's clock with the global lock let go, still
// waits a millisecond short of two minutes, and at two minutes fails as access refused.
TEST_F(ContactsAccess, EachEntryThatOpensTheBookWaitsTwoMinutesAtMost) {
  char buffer[16];
  const int32_t names[] = {QMO_CONTACTS_FIELD_FIRST_NAME};
  const struct {
    const char* name;
    std::function<int64_t()> call;
    int64_t failure;
  } entries[] = {
      {"the first fetch's start-up", [] { return int64_t(qmoContactsInit()); }, QMO_FAILURE},
      {"Update", [] { return int64_t(qmoContactsUpdate()); }, QMO_FAILURE},
      {"SimpleSearch", [&] { return int64_t(qmoContactsSimpleSearch("a", names, 1, 1)); }, QMO_FAILURE},
      {"GetNumEntries", [] { return int64_t(qmoContactsGetNumEntries(1, 1)); }, -1},
      {"GetField", [&] { return int64_t(qmoContactsGetField(1, 1, buffer, sizeof buffer, 0)); }, QMO_FAILURE},
      {"SetField", [] { return int64_t(qmoContactsSetField(1, 1, "Ada", 0)); }, QMO_FAILURE},
      {"Create", [] { return int64_t(qmoContactsCreate()); }, -1},
      {"Delete", [] { return int64_t(qmoContactsDelete(1)); }, QMO_FAILURE},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    auto asked = std::make_shared<std::latch>(1);
    auto answer = std::make_shared<std::latch>(1);
    pf::ABContactStore::shared().setBeforeAnswer([asked, answer] {
      asked->count_down();
      answer->wait();
    });
    const uint64_t steps = pf::clockTimedWaitSteps();
    std::atomic<bool> returned{false};
    std::thread other([&] {
      asked->wait();
      qmoGlobalLock();
      qmoGlobalUnlock();
      EXPECT_TRUE(quillon::test::eventually([&] { return pf::clockTimedWaitSteps() > steps; }));
      pf::clockAdvanceMs(120 * 1000 - 1);
      const uint64_t shortOf = pf::clockTimedWaitSteps();
      EXPECT_TRUE(quillon::test::eventually([&] { return pf::clockTimedWaitSteps() > shortOf + 1; }));
      EXPECT_FALSE(returned.load()) << "gave up before two minutes";
      pf::clockAdvanceMs(1);
    });
    EXPECT_EQ(quillon::test::locked([&] {
                const int64_t r = e.call();
                returned.store(true);
                return r;
              }),
              e.failure);
    other.join();
    EXPECT_EQ(qmoContactsGetError(), QMO_CONTACTS_ERR_DENIED);
    answer->count_down();
  }
}

}  // namespace
