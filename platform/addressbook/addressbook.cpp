// The in-process contact store, its address-book copies and its access answers.
#include "platform/addressbook/addressbook.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace quillon::platform {

namespace {

// Used for both writing and reading dates, so that a formatted date can be parsed back.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int32_t ABPersonGetTypeOfProperty(int32_t property) noexcept {
  switch (property) {
    case kABPersonBirthdayProperty: return kABDateKind;
    case kABPersonPhoneProperty:
    case kABPersonEmailProperty:
    case kABPersonURLProperty: return kABMultiStringKind;
    case kABPersonAddressProperty:
    case kABPersonInstantMessageProperty: return kABMultiDictionaryKind;
    // Every other number from 0 up to kABPersonInstantMessageProperty counts as a string, so a
    // property of another kind in that range needs its own case. 0 means unknown.
    default: return property >= 0 && property <= kABPersonInstantMessageProperty ? int32_t(kABStringKind) : 0;
  }
}

// Month 5, day 9 and year 2001 give "May 9, 2001". A month outside 1 to 12 would index past the
// table and gives an empty string instead.
std::string ABFormatMediumDate(const ABDate& d) {
  if (d.month < 1 || d.month > 12) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%s %d, %d", kMonths[d.month - 1], int(d.day), int(d.year));
  return text;
}

std::optional<ABDate> ABParseMediumDate(const std::string& text) {
  // Three letters, the limit in %3s, and the terminating zero.
  char month[4] = {};
  int day = 0, year = 0;
  char end = 0;
  // The final %c catches text after the year: "May 9, 2001" converts three fields and passes,
  // while "May 9, 2001x" converts four and is refused.
  if (std::sscanf(text.c_str(), "%3s %d, %d%c", month, &day, &year, &end) != 3) return std::nullopt;
  for (int32_t m = 0; m < 12; ++m) {
    if (std::strcmp(kMonths[m], month) == 0 && day >= 1 && day <= 31) return ABDate{year, m + 1, day};
  }
  return std::nullopt;
}

std::string ABRecordCopyCompositeName(const ABRecord& record) {
  std::string name;
  for (int32_t p : {kABPersonPrefixProperty, kABPersonFirstNameProperty, kABPersonMiddleNameProperty,
                    kABPersonLastNameProperty, kABPersonSuffixProperty}) {
    auto it = record.values.find(p);
    // Missing and empty parts are skipped before the space is added, so no double or leading
    // spaces arise.
    if (it == record.values.end() || it->second.text.empty()) continue;
    if (!name.empty()) name += ' ';
    name += it->second.text;
  }
  // The organisation stands in only when no name part is filled. The result can still be empty.
  if (name.empty()) {
    auto it = record.values.find(kABPersonOrganizationProperty);
    if (it != record.values.end()) name = it->second.text;
  }
  return name;
}

ABContactStore& ABContactStore::shared() noexcept {
  static ABContactStore store;
  return store;
}

// Address books created earlier keep their own copies of the records.
void ABContactStore::reset(bool granted) {
  std::lock_guard lock(mutex_);
  records_.clear();
  nextId_ = 1;
  granted_ = granted;
  saveFails_ = false;
  unavailable_ = false;
  beforeAnswer_ = nullptr;
}

int32_t ABContactStore::add(ABRecord record) {
  std::lock_guard lock(mutex_);
  // The store numbers records itself, so an id already in the record is overwritten.
  record.id = nextId_++;
  records_.push_back(std::move(record));
  return records_.back().id;
}

// Returns a copy, so the caller holds nothing that a later change under the lock could move.
std::vector<ABRecord> ABContactStore::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::optional<ABRecord> ABContactStore::record(int32_t id) const {
  std::lock_guard lock(mutex_);
  for (const ABRecord& r : records_)
    if (r.id == id) return r;
  return std::nullopt;
}

void ABContactStore::setAccessGranted(bool granted) {
  std::lock_guard lock(mutex_);
  granted_ = granted;
}

void ABContactStore::setBeforeAnswer(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  beforeAnswer_ = std::move(hook);
}

void ABContactStore::setSaveFails(bool fails) {
  std::lock_guard lock(mutex_);
  saveFails_ = fails;
}

void ABContactStore::setUnavailable(bool none) {
  std::lock_guard lock(mutex_);
  unavailable_ = none;
}

bool ABContactStore::unavailable() const {
  std::lock_guard lock(mutex_);
  return unavailable_;
}

// The answer is fixed at the moment of asking: a later setAccessGranted() does not alter it. The
// hook and the completion run without the lock and may call the store. The thread is detached, so
// whatever the completion refers to has to live until it has run.
void ABContactStore::requestAccess(std::function<void(bool)> completion) {
  std::function<void()> hook;
  bool granted;
  {
    std::lock_guard lock(mutex_);
    hook = beforeAnswer_;
    granted = granted_;
  }
  // The answer comes from a queue of the framework, never from the asking thread.
  std::thread([hook = std::move(hook), granted, completion = std::move(completion)] {
    if (hook) hook();
    completion(granted);
  }).detach();
}

// Replaces the whole list rather than merging, so the last save wins. A refused save leaves the
// store as it was.
bool ABContactStore::commit(std::vector<ABRecord> records, int32_t nextId) {
  std::lock_guard lock(mutex_);
  if (saveFails_) return false;
  records_ = std::move(records);
  // The counter only goes up: with the store at 9 and the book at 7 it stays 9, so ids already
  // given out are not used again.
  if (nextId > nextId_) nextId_ = nextId;
  return true;
}

// Both values are read under one lock, so the counter matches the list.
void ABContactStore::snapshot(std::vector<ABRecord>* records, int32_t* nextId) const {
  std::lock_guard lock(mutex_);
  *records = records_;
  *nextId = nextId_;
}

// The book works on its own copy of the store, and its changes reach the store only through
// save(). The result is null while the store is marked unavailable.
std::unique_ptr<ABAddressBook> ABAddressBook::create() {
  if (ABContactStore::shared().unavailable()) return nullptr;
  auto book = std::make_unique<ABAddressBook>();
  ABContactStore::shared().snapshot(&book->records_, &book->nextId_);
  return book;
}

void ABAddressBook::requestAccessWithCompletion(std::function<void(bool)> completion) {
  ABContactStore::shared().requestAccess(std::move(completion));
}

std::vector<int32_t> ABAddressBook::copyArrayOfAllPeople() const {
  std::vector<int32_t> ids;
  for (const ABRecord& r : records_)
    if (r.type == kABPersonType) ids.push_back(r.id);
  return ids;
}

// The pointer leads into the book's own vector, so changes through it are what save() writes.
// Adding or removing a record can make it invalid.
ABRecord* ABAddressBook::getRecordWithID(int32_t id) {
  for (ABRecord& r : records_)
    if (r.id == id) return &r;
  return nullptr;
}

bool ABAddressBook::addRecord(ABRecord* record) {
  if (record == nullptr) return false;
  // The caller's record receives the new id, but the book keeps a copy: later changes to the
  // caller's record do not reach it.
  record->id = nextId_++;
  records_.push_back(*record);
  return true;
}

bool ABAddressBook::removeRecord(int32_t id) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (it->id == id) {
      // Erasing makes the iterator invalid, so the loop has to be left at once.
      records_.erase(it);
      return true;
    }
  }
  return false;
}

// Passes a copy of the records, so the book can be used and saved again afterwards, even when the
// store refuses.
bool ABAddressBook::save() { return ABContactStore::shared().commit(records_, nextId_); }

}  // namespace quillon::platform
