// The address book of the platform stand-in: an in-process contact store that tests
// seed, opened as address-book objects that work on a copy and save it back. Access
// is asked for with a completion that answers on another thread, as the system does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon::platform {

enum ABPropertyKind : int32_t { kABStringKind = 1, kABDateKind = 4, kABMultiStringKind = 257, kABMultiDictionaryKind = 261 };
enum ABRecordType : int32_t { kABPersonType = 0, kABGroupType = 1 };
enum ABProperty : int32_t {
  kABPersonFirstNameProperty, kABPersonLastNameProperty, kABPersonMiddleNameProperty, kABPersonNicknameProperty,
  kABPersonPrefixProperty, kABPersonSuffixProperty, kABPersonOrganizationProperty, kABPersonDepartmentProperty,
  kABPersonJobTitleProperty, kABPersonBirthdayProperty, kABPersonNoteProperty, kABPersonPhoneProperty,
  kABPersonEmailProperty, kABPersonURLProperty, kABPersonAddressProperty, kABPersonInstantMessageProperty,
};
// The kind of each property.
int32_t ABPersonGetTypeOfProperty(int32_t property) noexcept;

// Labels and dictionary keys, as the store spells them.
inline constexpr const char* kABWorkLabel = "_$!<Work>!$_";
inline constexpr const char* kABHomeLabel = "_$!<Home>!$_";
inline constexpr const char* kABOtherLabel = "_$!<Other>!$_";
inline constexpr const char* kABPersonPhoneMobileLabel = "_$!<Mobile>!$_";
inline constexpr const char* kABPersonPhoneIPhoneLabel = "iPhone";
inline constexpr const char* kABPersonPhoneMainLabel = "_$!<Main>!$_";
inline constexpr const char* kABPersonPhoneHomeFAXLabel = "_$!<HomeFAX>!$_";
inline constexpr const char* kABPersonPhoneWorkFAXLabel = "_$!<WorkFAX>!$_";
inline constexpr const char* kABPersonPhonePagerLabel = "_$!<Pager>!$_";
inline constexpr const char* kABPersonHomePageLabel = "_$!<HomePage>!$_";
inline constexpr const char* kABPersonAddressStreetKey = "Street";
inline constexpr const char* kABPersonAddressCityKey = "City";
inline constexpr const char* kABPersonAddressStateKey = "State";
inline constexpr const char* kABPersonAddressZIPKey = "ZIP";
inline constexpr const char* kABPersonAddressCountryKey = "Country";
inline constexpr const char* kABPersonInstantMessageUsernameKey = "username";
inline constexpr const char* kABPersonInstantMessageServiceKey = "service";

struct ABDate {
  int32_t year = 0, month = 0, day = 0;  // month 1-12
};
// The medium date style of the current locale (the stand-in's is "Jan 2, 2006").
std::string ABFormatMediumDate(const ABDate& date);
std::optional<ABDate> ABParseMediumDate(const std::string& text);

struct ABMultiEntry {
  std::optional<std::string> label;
  std::string value;                          // multi-string
  std::map<std::string, std::string> fields;  // multi-dictionary
};

struct ABValue {
  std::string text;                  // string
  ABDate date;                       // date
  std::vector<ABMultiEntry> entries; // multi-value kinds
};

struct ABRecord {
  int32_t id = -1;
  int32_t type = kABPersonType;
  std::map<int32_t, ABValue> values;  // by property; absent: no value
};
// Prefix, first, middle and last name and suffix joined by spaces; else the organization.
std::string ABRecordCopyCompositeName(const ABRecord& record);

// The process's contacts.
class ABContactStore {
 public:
  static ABContactStore& shared() noexcept;
  // Tests: empties the store and answers access with `granted` from now on.
  void reset(bool granted = true);
  int32_t add(ABRecord record);  // the new record's id
  std::vector<ABRecord> records() const;
  std::optional<ABRecord> record(int32_t id) const;
  void setAccessGranted(bool granted);
  // Runs on the answering thread before each answer (tests hold the answer there).
  void setBeforeAnswer(std::function<void()> hook);
  void setSaveFails(bool fails);   // saves fail from now on
  void setUnavailable(bool none);  // opening a book gives none

  // The address book's side.
  void requestAccess(std::function<void(bool granted)> completion);
  bool unavailable() const;
  bool commit(std::vector<ABRecord> records, int32_t nextId);
  void snapshot(std::vector<ABRecord>* records, int32_t* nextId) const;

 private:
  mutable std::mutex mutex_;
  std::vector<ABRecord> records_;
  int32_t nextId_ = 1;
  bool granted_ = true;
  bool saveFails_ = false;
  bool unavailable_ = false;
  std::function<void()> beforeAnswer_;
};

// One opened address book: a copy of the store that save() writes back.
class ABAddressBook {
 public:
  // Null when the store is unavailable.
  static std::unique_ptr<ABAddressBook> create();
  void requestAccessWithCompletion(std::function<void(bool granted)> completion);
  std::vector<int32_t> copyArrayOfAllPeople() const;
  ABRecord* getRecordWithID(int32_t id);
  bool addRecord(ABRecord* record);  // gives the record its id
  bool removeRecord(int32_t id);
  bool save();

 private:
  std::vector<ABRecord> records_;
  int32_t nextId_ = 1;
};

}  // namespace quillon::platform
