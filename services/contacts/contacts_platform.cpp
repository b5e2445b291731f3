// The contacts over the stand-in's address book: the field map, the access question
// and the reading and writing of record values.
#include "services/contacts/contacts_platform.h"

#include <pthread.h>

#include <memory>
#include <utility>

#include "core/error/error.h"
#include "platform/addressbook/addressbook.h"
#include "platform/clock/clock.h"

namespace pf = quillon::platform;

// The handle behind every call here. The header only declares its name, so callers pass it around
// without seeing the address book type, and deleting it releases the book.
class qmoContactsBook {
 public:
  std::unique_ptr<pf::ABAddressBook> book;
};

namespace {

// Fills the maxEntries column for fields without an upper bound; as the largest int32_t it
// compares like an ordinary limit.
constexpr int32_t U = 0x7FFFFFFF;
// clang-format off
const qmoContactsFieldMap kFields[44] = {
    {"DisplayName", -1, 0, 0, nullptr, nullptr, 0},
    {"FirstName", pf::kABPersonFirstNameProperty, 1, 1, nullptr, nullptr, 0},
    {"LastName", pf::kABPersonLastNameProperty, 1, 1, nullptr, nullptr, 0},
    {"MiddleName", pf::kABPersonMiddleNameProperty, 1, 1, nullptr, nullptr, 0},
    {"NickName", pf::kABPersonNicknameProperty, 1, 1, nullptr, nullptr, 0},
    {"HomePhone", pf::kABPersonPhoneProperty, 257, U, pf::kABHomeLabel, pf::kABPersonPhoneMainLabel, 0},
    {"MobilePhone", pf::kABPersonPhoneProperty, 257, U, pf::kABPersonPhoneMobileLabel, pf::kABPersonPhoneIPhoneLabel, 0},
    {"WorkPhone", pf::kABPersonPhoneProperty, 257, U, pf::kABWorkLabel, nullptr, 0},
    {"EMailAddr", pf::kABPersonEmailProperty, 257, U, nullptr, nullptr, 0},
    {"URL", pf::kABPersonURLProperty, 257, U, nullptr, nullptr, 0},
    {"Address", pf::kABPersonAddressProperty, 261, U, pf::kABPersonAddressStreetKey, nullptr, 0},
    {"City", pf::kABPersonAddressProperty, 261, U, pf::kABPersonAddressCityKey, nullptr, 0},
    {"PostalCode", pf::kABPersonAddressProperty, 261, U, pf::kABPersonAddressZIPKey, nullptr, 0},
    {"Country", pf::kABPersonAddressProperty, 261, U, pf::kABPersonAddressCountryKey, nullptr, 0},
    {"PhotoURL", -1, 0, 0, nullptr, nullptr, 0},
    {"FormattedName", -1, 0, 1, nullptr, nullptr, 0},
    {"HonorificPrefix", pf::kABPersonPrefixProperty, 1, 1, nullptr, nullptr, 0},
    {"HonorificSuffix", pf::kABPersonSuffixProperty, 1, 1, nullptr, nullptr, 0},
    {"PhoneNumber", pf::kABPersonPhoneProperty, 257, U, nullptr, nullptr, 0},
    {"AddressFormatted", -1, 0, 0, nullptr, nullptr, 0},
    {"Region", pf::kABPersonAddressProperty, 261, U, pf::kABPersonAddressStateKey, nullptr, 0},
    {"PhoneNumberType", pf::kABPersonPhoneProperty, 257, U, nullptr, nullptr, 1},
    {"PhoneNumberPref", -1, 0, 0, nullptr, nullptr, 0},
    {"EMailAddrType", -1, 0, 0, nullptr, nullptr, 0},
    {"EMailAddrPref", -1, 0, 0, nullptr, nullptr, 0},
    {"IMID", pf::kABPersonInstantMessageProperty, 261, U, pf::kABPersonInstantMessageUsernameKey, nullptr, 0},
    {"IMType", pf::kABPersonInstantMessageProperty, 261, U, pf::kABPersonInstantMessageServiceKey, nullptr, 0},
    {"IMPref", -1, 0, 0, nullptr, nullptr, 0},
    {"AddressPref", -1, 0, 0, nullptr, nullptr, 0},
    {"AddressType", pf::kABPersonAddressProperty, 261, U, nullptr, nullptr, 1},
    {"OrganizationPref", -1, 0, 0, nullptr, nullptr, 0},
    {"OrganizationType", -1, 0, 0, nullptr, nullptr, 0},
    {"Organization", pf::kABPersonOrganizationProperty, 1, 1, nullptr, nullptr, 0},
    {"Department", pf::kABPersonDepartmentProperty, 1, 1, nullptr, nullptr, 0},
    {"Title", pf::kABPersonJobTitleProperty, 1, 1, nullptr, nullptr, 0},
    {"Birthday", pf::kABPersonBirthdayProperty, 4, 1, nullptr, nullptr, 0},
    {"Note", pf::kABPersonNoteProperty, 1, 1, nullptr, nullptr, 0},
    {"PhotoURLPref", -1, 0, 0, nullptr, nullptr, 0},
    {"PhotoURLType", -1, 0, 0, nullptr, nullptr, 0},
    {"UserDataPref", -1, 0, 0, nullptr, nullptr, 0},
    {"UserDataType", -1, 0, 0, nullptr, nullptr, 0},
    {"UserData", -1, 0, 0, nullptr, nullptr, 0},
    {"URLPref", -1, 0, 0, nullptr, nullptr, 0},
    {"URLType", pf::kABPersonURLProperty, 257, U, nullptr, nullptr, 1},
};
// clang-format on

// The label texts, both ways; reading takes the first match.
const std::pair<const char*, const char*> kLabels[] = {
    {pf::kABWorkLabel, "work"},          {pf::kABHomeLabel, "home"},
    {pf::kABOtherLabel, "other"},        {pf::kABPersonPhoneMobileLabel, "mobile"},
    {pf::kABPersonPhoneIPhoneLabel, "iphone"}, {pf::kABPersonPhoneMainLabel, "main"},
    {pf::kABPersonPhoneHomeFAXLabel, "main"},  {pf::kABPersonPhoneWorkFAXLabel, "workFax"},
    {pf::kABPersonPhonePagerLabel, "pager"},   {pf::kABPersonHomePageLabel, "homePage"},
};

std::string labelText(const std::string& label) {
  for (const auto& [ab, text] : kLabels)
    if (label == ab) return text;
  // A label outside the table, such as one the user typed, passes through unchanged; labelFromText
  // does the same the other way, so such labels survive a read and a write back.
  return label;
}

std::string labelFromText(const std::string& text) {
  for (const auto& [ab, t] : kLabels)
    if (text == t) return ab;
  return text;
}

// An access answer that outlives a waiter who gave up.
struct AccessAnswer {
  // The condition is set up by the platform layer because askForAccess also waits on it through
  // that layer's timed wait.
  AccessAnswer() {
    pthread_mutex_init(&mutex, nullptr);
    pf::condInit(&done);
  }
  // Runs when the last shared_ptr goes, so neither the waiter nor a late completion meets a
  // destroyed mutex.
  ~AccessAnswer() {
    pthread_cond_destroy(&done);
    pthread_mutex_destroy(&mutex);
  }
  pthread_mutex_t mutex;
  pthread_cond_t done;
  // Kept apart from granted so that no answer yet differs from a refusal. Both are read and
  // written under the mutex.
  bool answered = false;
  bool granted = false;
};

// The user may take a while over the system's question; a framework that never
// answers must not hold the application for ever. Waited on the process's clock.
constexpr uint64_t kAccessWaitMs = 120 * 1000;

// Refusal and timeout both give false, and the open then reports 1002 for either.
bool askForAccess(pf::ABAddressBook& book) {
  auto answer = std::make_shared<AccessAnswer>();
  // The closure holds its own share of the answer. If the reply comes after the waiter has left,
  // it still writes to live memory.
  book.requestAccessWithCompletion([answer](bool granted) {
    pthread_mutex_lock(&answer->mutex);
    answer->granted = granted;
    answer->answered = true;
    pthread_cond_broadcast(&answer->done);
    pthread_mutex_unlock(&answer->mutex);
  });
  // Other application threads may run while this one waits.
  const bool held = qmoGlobalLockHeldByCaller();
  if (held) qmoGlobalUnlock();
  // One deadline for the whole wait: a wake-up without an answer goes round the loop again without
  // extending the 120 seconds.
  const uint64_t deadline = pf::clockDeadlineAfter(kAccessWaitMs);
  pthread_mutex_lock(&answer->mutex);
  // An answer that came before this point is seen at once and nothing is waited for. A non-zero
  // step ends the wait.
  while (!answer->answered && pf::timedWaitStep(&answer->done, &answer->mutex, deadline) == 0) {
  }
  const bool granted = answer->answered && answer->granted;
  pthread_mutex_unlock(&answer->mutex);
  // Taken back only after the answer's mutex is released, so this thread never blocks on the
  // global lock while holding a mutex the completion needs.
  if (held) qmoGlobalLock();
  return granted;
}

// Unknown UIDs and records of another type both become null, so counting, reading and writing need
// a single check. qmoContactsFindPerson_platform tells the two cases apart.
pf::ABRecord* person(qmoContactsBook* b, int32_t uid) {
  pf::ABRecord* r = b->book->getRecordWithID(uid);
  return r != nullptr && r->type == pf::kABPersonType ? r : nullptr;
}

// An entry without a label matches no labelled field. The null checks are needed because a string
// must not be compared with a null pointer, and WorkPhone, for one, has no second label.
bool labelMatches(const pf::ABMultiEntry& e, const qmoContactsFieldMap& f) {
  if (!e.label) return false;
  return (f.key != nullptr && *e.label == f.key) || (f.label2 != nullptr && *e.label == f.label2);
}

// The position in the value of the field's n-th entry (multi-string), -1 none.
int32_t selectEntry(const pf::ABValue& v, const qmoContactsFieldMap& f, int32_t n) {
  // Fields with a label count only entries carrying it; the others, such as EMailAddr, count
  // entries whose value is not empty. With entries labelled mobile, home and main, HomePhone's
  // entry 1 is at position 2.
  const bool byLabel = f.key != nullptr;
  for (size_t i = 0; i < v.entries.size(); ++i) {
    const bool counts = byLabel ? labelMatches(v.entries[i], f) : !v.entries[i].value.empty();
    // The countdown runs only for entries that count, thanks to the short circuit; swapping the
    // operands would count skipped entries too.
    if (counts && n-- == 0) return int32_t(i);
  }
  return -1;
}

}  // namespace

// The pointer is into the static table and stays valid for the whole run.
const qmoContactsFieldMap* qmoContactsFieldMapOf(int32_t field) noexcept {
  return field >= 0 && field < 44 ? &kFields[field] : nullptr;
}

qmoContactsBook* qmoContactsOpen_platform(int32_t* code) noexcept {
  try {
    // Owned here until success, so a missing book, a denied access or an exception frees it on the
    // way out.
    auto b = std::make_unique<qmoContactsBook>();
    b->book = pf::ABAddressBook::create();
    if (b->book == nullptr) {
      *code = 6;
      return nullptr;
    }
    if (!askForAccess(*b->book)) {
      *code = 1002;
      return nullptr;
    }
    *code = 0;
    // Ownership passes to the caller, who gives it back through qmoContactsClose_platform.
    return b.release();
  } catch (...) {
    *code = 6;
    return nullptr;
  }
}

void qmoContactsClose_platform(qmoContactsBook* book) noexcept { delete book; }

bool qmoContactsAllPeople_platform(qmoContactsBook* b, std::vector<int32_t>* uids) noexcept {
  try {
    *uids = b->book->copyArrayOfAllPeople();
    return true;
  } catch (...) {
    return false;
  }
}

int32_t qmoContactsFindPerson_platform(qmoContactsBook* b, int32_t uid) noexcept {
  pf::ABRecord* r = b->book->getRecordWithID(uid);
  if (r == nullptr) return 1001;
  return r->type == pf::kABPersonType ? 0 : 1;
}

// An empty name stands for no such person and for a failure as well as for a person without a
// name.
std::string qmoContactsCompositeName_platform(qmoContactsBook* b, int32_t uid) noexcept {
  try {
    pf::ABRecord* r = person(b, uid);
    return r != nullptr ? pf::ABRecordCopyCompositeName(*r) : std::string();
  } catch (...) {
    return {};
  }
}

int32_t qmoContactsCountEntries_platform(qmoContactsBook* b, int32_t uid, const qmoContactsFieldMap& f) noexcept {
  pf::ABRecord* r = person(b, uid);
  if (r == nullptr) return 0;
  // The switch below picks the member of the value by the map's kind, so a property the address
  // book types differently is turned away first.
  if (pf::ABPersonGetTypeOfProperty(f.property) != f.kind) return -1;
  auto it = r->values.find(f.property);
  if (it == r->values.end()) return 0;
  const pf::ABValue& v = it->second;
  switch (f.kind) {
    // A stored but empty text counts as no entry.
    case pf::kABStringKind: return v.text.empty() ? 0 : 1;
    case pf::kABDateKind: return 1;
    case pf::kABMultiStringKind: {
      // Counts with the same selection that reading and writing use, so indexes 0 to n-1 are
      // exactly those that find an entry. Entries labelled home, work and main give HomePhone 2.
      int32_t n = 0;
      while (selectEntry(v, f, n) >= 0) ++n;
      return n;
    }
    // All entries count, even those lacking this field's key. That keeps City and PostalCode at
    // one index on the same address.
    case pf::kABMultiDictionaryKind: return int32_t(v.entries.size());
    default: return -1;
  }
}

bool qmoContactsReadEntry_platform(qmoContactsBook* b, int32_t uid, const qmoContactsFieldMap& f, int32_t index,
                                   int32_t, std::string* text) noexcept {
  try {
    // Cleared first, because a missing value, an index past the end or an absent key returns true
    // with the text left empty. False is kept for no person, an unreadable kind or an exception.
    text->clear();
    pf::ABRecord* r = person(b, uid);
    if (r == nullptr) return false;
    auto it = r->values.find(f.property);
    if (it == r->values.end()) return true;
    const pf::ABValue& v = it->second;
    switch (f.kind) {
      case pf::kABStringKind: *text = v.text; return true;
      case pf::kABDateKind: *text = pf::ABFormatMediumDate(v.date); return true;
      case pf::kABMultiStringKind: {
        const int32_t at = selectEntry(v, f, index);
        if (at < 0) return true;
        const pf::ABMultiEntry& e = v.entries[size_t(at)];
        *text = f.labelField ? labelText(e.label.value_or("")) : e.value;
        return true;
      }
      case pf::kABMultiDictionaryKind: {
        if (index < 0 || size_t(index) >= v.entries.size()) return true;
        const pf::ABMultiEntry& e = v.entries[size_t(index)];
        if (f.labelField) {
          *text = labelText(e.label.value_or(""));
        } else {
          // An address may lack this key, for example a city without a postal code; the text then
          // stays empty.
          auto field = e.fields.find(f.key);
          if (field != e.fields.end()) *text = field->second;
        }
        return true;
      }
      default: return false;
    }
  } catch (...) {
    return false;
  }
}

// The entries argument must be the current count for this same field, and index must not be
// negative: below entries it edits, otherwise it appends. Only the record changes here; saving is
// a separate call.
int32_t qmoContactsWriteEntry_platform(qmoContactsBook* b, int32_t uid, const qmoContactsFieldMap& f, int32_t index,
                                       int32_t entries, const std::string& text) noexcept {
  try {
    pf::ABRecord* r = person(b, uid);
    if (r == nullptr) return 6;
    if (f.kind == pf::kABStringKind) {
      // Empty text removes the property altogether, so the count drops to 0.
      if (text.empty()) r->values.erase(f.property);
      else r->values[f.property].text = text;
      return 0;
    }
    if (f.kind == pf::kABDateKind) {
      // A text that is no date sets no value: refused by the framework, as any failed set.
      const auto date = pf::ABParseMediumDate(text);
      if (!date) return 6;
      r->values[f.property].date = *date;
      return 0;
    }
    auto it = r->values.find(f.property);
    // Only an existing value is extended.
    if (it == r->values.end()) return 6;
    // Edits go to a copy that replaces the value only at the end, so an early return or an
    // exception during the edit leaves the record as it was.
    pf::ABValue changed = it->second;
    const std::string label = f.labelField ? labelFromText(text) : std::string();
    if (f.kind == pf::kABMultiStringKind) {
      if (index < entries) {
        // The index counts only this field's entries, while the erase below needs the position
        // among all of them.
        const int32_t at = selectEntry(changed, f, index);
        if (at < 0) return 6;
        auto& e = changed.entries[size_t(at)];
        // Empty text drops the whole entry with its label, and later entries move down one index.
        // A dictionary entry below is kept instead, since its other keys belong to other fields.
        if (f.labelField) e.label = label;
        else if (text.empty()) changed.entries.erase(changed.entries.begin() + at);
        else e.value = text;
      } else if (f.labelField) {
        changed.entries.push_back({label, std::string(), {}});
      } else {
        pf::ABMultiEntry e;
        // The new entry gets the field's first label, otherwise selectEntry would not find it
        // again: a number appended through MobilePhone is labelled mobile.
        if (f.key != nullptr) e.label = f.key;
        e.value = text;
        changed.entries.push_back(std::move(e));
      }
    } else if (f.kind == pf::kABMultiDictionaryKind) {
      if (index < entries) {
        // No selection is needed, as every dictionary entry counts and the index is already the
        // position.
        auto& e = changed.entries[size_t(index)];
        if (f.labelField) e.label = label;
        else e.fields[f.key] = text;
      } else if (f.labelField) {
        changed.entries.push_back({label, std::string(), {}});
      } else {
        pf::ABMultiEntry e;
        // The new entry holds this one key. With one address, writing City at index 1 appends a
        // second; PostalCode at index 1, now with 2 entries, then completes that same address.
        e.fields[f.key] = text;
        changed.entries.push_back(std::move(e));
      }
    } else {
      return 6;
    }
    it->second = std::move(changed);
    return 0;
  } catch (...) {
    return 6;
  }
}

int32_t qmoContactsAddPerson_platform(qmoContactsBook* b) noexcept {
  try {
    pf::ABRecord r;
    // The id is read only once the book has accepted the record.
    return b->book->addRecord(&r) ? r.id : -1;
  } catch (...) {
    return -1;
  }
}

bool qmoContactsRemove_platform(qmoContactsBook* b, int32_t uid) noexcept { return b->book->removeRecord(uid); }

// An exception counts as a failed save, like a false from the book.
bool qmoContactsSave_platform(qmoContactsBook* b) noexcept {
  try {
    return b->book->save();
  } catch (...) {
    return false;
  }
}
