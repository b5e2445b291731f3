// The contacts extension: its table, the UID list and the checks and codes of every entry.
#include "services/contacts/contacts.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/edk/edk.h"
#include "base/ny/ny.h"
#include "services/contacts/contacts_platform.h"

namespace {

using Book = std::unique_ptr<qmoContactsBook, qmoContactsBookDeleter>;

// Guards gUIDs alone. Calls that go straight to the book by UID do not take it, while a search
// holds it from the reload until the matches are stored.
std::mutex gMutex;
// UIDs left by the last update or search. An index passed to qmoContactsGetUID is a position in
// this list, so either call can change what an index means. Create and Delete leave it as it is
// until the next reload.
std::vector<int32_t> gUIDs;

uint32_t id() noexcept { return QMO_CONTACTS_EXT_HASH; }

void fail(int32_t code) noexcept { qmoEdkErrorSet(id(), code, 1); }

// Null comes back only with the code already recorded, so callers just return their own failure
// value.
Book open() noexcept {
  int32_t code = 0;
  Book book(qmoContactsOpen_platform(&code));
  if (book == nullptr) fail(code);
  return book;
}

// The person with the UID, or the code recorded.
bool findPerson(qmoContactsBook* book, int32_t uid) noexcept {
  // Zero means found; any other result is itself the code to record.
  const int32_t code = qmoContactsFindPerson_platform(book, uid);
  if (code != 0) fail(code);
  return code == 0;
}

// Null both for a field that is not in the map and for one mapped with no entries allowed, so
// callers refuse the two alike.
const qmoContactsFieldMap* supported(int32_t field) noexcept {
  const qmoContactsFieldMap* f = qmoContactsFieldMapOf(field);
  return f != nullptr && f->maxEntries > 0 ? f : nullptr;
}

// The formatted name counts as one entry without asking the book. A negative result means failure,
// with the code already recorded.
int32_t countEntries(qmoContactsBook* book, int32_t uid, int32_t field) noexcept {
  if (field == QMO_CONTACTS_FIELD_FORMATTED_NAME) return 1;
  const qmoContactsFieldMap* f = supported(field);
  if (f == nullptr) {
    fail(QMO_ERR_PARAM);
    return -1;
  }
  const int32_t n = qmoContactsCountEntries_platform(book, uid, *f);
  if (n < 0) fail(QMO_ERR_SYSTEM);
  return n;
}

// The entry's text, or false with the code recorded.
bool readField(qmoContactsBook* book, int32_t uid, int32_t field, int32_t index, std::string* text) noexcept {
  // The index is not looked at for the formatted name, which is composed rather than stored as
  // entries.
  if (field == QMO_CONTACTS_FIELD_FORMATTED_NAME) {
    *text = qmoContactsCompositeName_platform(book, uid);
    return true;
  }
  const qmoContactsFieldMap* f = supported(field);
  if (f == nullptr) {
    fail(QMO_ERR_PARAM);
    return false;
  }
  const int32_t n = countEntries(book, uid, field);
  if (n < 0) return false;
  // With two entries, indexes 0 and 1 pass and 2 is refused.
  if (index < 0 || index >= n) {
    fail(QMO_ERR_PARAM);
    return false;
  }
  if (!qmoContactsReadEntry_platform(book, uid, *f, index, n, text)) {
    fail(QMO_ERR_SYSTEM);
    return false;
  }
  return true;
}

bool containsIgnoringCase(const std::string& text, const char* part) noexcept {
  const size_t length = std::strlen(part);
  if (length == 0) return true;
  // The sum stays on the left because the sizes are unsigned: for a text of 2 bytes and a part of
  // 3, 0 + 3 <= 2 is false and nothing is read, where 2 - 3 would wrap to a huge bound.
  for (size_t i = 0; i + length <= text.size(); ++i)
    if (NyStrncmpi(text.c_str() + i, part, length) == 0) return true;
  return false;
}

// The book is opened before gMutex is taken: opening may wait for the access answer
// with the global lock released, and must not then take it back while holding gMutex.
qmoResult updateLocked(const Book& book) noexcept {
  // Cleared before anything can fail, so a failed update leaves an empty list and not the previous
  // one. The new UIDs are gathered aside and moved in only once the listing has succeeded.
  gUIDs.clear();
  if (book == nullptr) return QMO_FAILURE;
  std::vector<int32_t> uids;
  if (!qmoContactsAllPeople_platform(book.get(), &uids)) return QMO_FAILURE;
  gUIDs = std::move(uids);
  return QMO_SUCCESS;
}

void* const kTable[] = {
    reinterpret_cast<void*>(&qmoContactsGetErrorString), reinterpret_cast<void*>(&qmoContactsGetError),
    reinterpret_cast<void*>(&qmoContactsGetInt),         reinterpret_cast<void*>(&qmoContactsGetFieldName),
    reinterpret_cast<void*>(&qmoContactsUpdate),         reinterpret_cast<void*>(&qmoContactsSimpleSearch),
    reinterpret_cast<void*>(&qmoContactsGetNumRecords),  reinterpret_cast<void*>(&qmoContactsGetUID),
    reinterpret_cast<void*>(&qmoContactsFieldSupported), reinterpret_cast<void*>(&qmoContactsGetNumEntries),
    reinterpret_cast<void*>(&qmoContactsGetMaxEntries),  reinterpret_cast<void*>(&qmoContactsGetField),
    reinterpret_cast<void*>(&qmoContactsSetField),       reinterpret_cast<void*>(&qmoContactsCreate),
    reinterpret_cast<void*>(&qmoContactsDelete),
};
// Fifteen pointers of 8 bytes make 120. A new entry must change this count and the length of
// kFlags together.
static_assert(sizeof kTable == 15 * 8);
constexpr uint32_t kFlags[15] = {};

}  // namespace

extern "C" {

const char* qmoContactsGetErrorString() noexcept { return nullptr; }

int32_t qmoContactsGetError() noexcept { return qmoEdkErrorGet(id()); }

int32_t qmoContactsGetInt(int32_t property) noexcept {
  if (property != 1) fail(QMO_ERR_PARAM);
  return 1;
}

// An unknown field gets a name here and records no error, unlike qmoContactsGetMaxEntries.
const char* qmoContactsGetFieldName(int32_t field) noexcept {
  const qmoContactsFieldMap* f = qmoContactsFieldMapOf(field);
  return f != nullptr ? f->name : "Invalid";
}

qmoResult qmoContactsUpdate() noexcept {
  const Book book = open();
  std::lock_guard lock(gMutex);
  return updateLocked(book);
}

qmoResult qmoContactsSimpleSearch(const char* text, const int32_t* fields, int32_t count, int32_t findAll) noexcept {
  const Book book = open();
  std::lock_guard lock(gMutex);
  // Each search starts from everyone in the book, not from the previous result.
  if (updateLocked(book) != QMO_SUCCESS) return QMO_FAILURE;
  // With no fields to look in, the full list just loaded stays as the result, and a null field
  // array is accepted.
  if (count < 1) return QMO_SUCCESS;
  if (fields == nullptr) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  const char* wanted = text != nullptr ? text : "";
  std::vector<int32_t> found;
  for (int32_t uid : gUIDs) {
    // Asked directly, not through findPerson, so a person who cannot be found is skipped without
    // recording an error.
    if (qmoContactsFindPerson_platform(book.get(), uid) != 0) continue;
    bool match = false;
    for (int32_t i = 0; i < count && !match; ++i) {
      const qmoContactsFieldMap* f = supported(fields[i]);
      if (f == nullptr) continue;
      // A negative count makes the entry loop run zero times, so a field that cannot be counted
      // simply does not match.
      const int32_t n = fields[i] == QMO_CONTACTS_FIELD_FORMATTED_NAME
                            ? 1
                            : qmoContactsCountEntries_platform(book.get(), uid, *f);
      for (int32_t e = 0; e < n && !match; ++e) {
        std::string value;
        if (fields[i] == QMO_CONTACTS_FIELD_FORMATTED_NAME) value = qmoContactsCompositeName_platform(book.get(), uid);
        else if (!qmoContactsReadEntry_platform(book.get(), uid, *f, e, n, &value)) continue;
        // Compared as the program would read it, through a 256-byte buffer: cut between
        // characters, as GetField cuts it.
        char read[256];
        qmoEdkCopyUTF8Cut(value, read, sizeof read);
        // An empty search text matches the first entry read, but a person with no entry in the
        // given fields is still left out.
        match = containsIgnoringCase(read, wanted);
      }
    }
    if (!match) continue;
    found.push_back(uid);
    if (findAll == 0) break;
  }
  // Replaced only after the loop, which walks gUIDs itself. With findAll zero it holds one UID at
  // most.
  gUIDs = std::move(found);
  return QMO_SUCCESS;
}

int32_t qmoContactsGetNumRecords() noexcept {
  std::lock_guard lock(gMutex);
  return int32_t(gUIDs.size());
}

int32_t qmoContactsGetUID(int32_t index) noexcept {
  std::lock_guard lock(gMutex);
  // The sign is tested before the cast, since a negative index would become a huge unsigned one.
  if (index < 0 || size_t(index) >= gUIDs.size()) {
    fail(QMO_ERR_PARAM);
    return -1;
  }
  return gUIDs[size_t(index)];
}

// Asking about an unknown field also records QMO_ERR_PARAM, through qmoContactsGetMaxEntries.
int32_t qmoContactsFieldSupported(int32_t field) noexcept { return qmoContactsGetMaxEntries(field) > 0 ? 1 : 0; }

int32_t qmoContactsGetMaxEntries(int32_t field) noexcept {
  const qmoContactsFieldMap* f = qmoContactsFieldMapOf(field);
  if (f == nullptr) {
    fail(QMO_ERR_PARAM);
    return 0;
  }
  return f->maxEntries;
}

int32_t qmoContactsGetNumEntries(int32_t uid, int32_t field) noexcept {
  // Checked first so that an unknown field is refused without opening the book.
  if (qmoContactsFieldMapOf(field) == nullptr) {
    fail(QMO_ERR_PARAM);
    return -1;
  }
  Book book = open();
  if (book == nullptr || !findPerson(book.get(), uid)) return -1;
  return countEntries(book.get(), uid, field);
}

qmoResult qmoContactsGetField(int32_t uid, int32_t field, char* buffer, int32_t length, int32_t index) noexcept {
  if (buffer == nullptr) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  // Emptied before the first step that can fail, so the caller does not read old contents after an
  // error.
  if (length > 0) buffer[0] = '\0';
  Book book = open();
  if (book == nullptr || !findPerson(book.get(), uid)) return QMO_FAILURE;
  std::string text;
  if (!readField(book.get(), uid, field, index, &text)) return QMO_FAILURE;
  // Comes before the length check: an empty text succeeds even with a length of 0.
  if (text.empty()) return QMO_SUCCESS;
  // A cut text is reported, whatever the buffer's size.
  if (length < 1 || !qmoEdkCopyUTF8Cut(text, buffer, size_t(length))) {
    fail(QMO_CONTACTS_ERR_TOO_LONG);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

qmoResult qmoContactsSetField(int32_t uid, int32_t field, const char* text, int32_t index) noexcept {
  const char* value = text != nullptr ? text : "";
  // strnlen stops at the limit, so an overlong text is not scanned to its end. The longest text
  // accepted is one byte below the limit.
  if (strnlen(value, QMO_CONTACTS_SET_LIMIT) >= QMO_CONTACTS_SET_LIMIT) {
    fail(QMO_CONTACTS_ERR_TOO_LONG);
    return QMO_FAILURE;
  }
  if (field == QMO_CONTACTS_FIELD_FORMATTED_NAME) {
    fail(QMO_ERR_UNSUPPORTED);
    return QMO_FAILURE;
  }
  const qmoContactsFieldMap* f = supported(field);
  if (f == nullptr) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  Book book = open();
  if (book == nullptr || !findPerson(book.get(), uid)) return QMO_FAILURE;
  const int32_t n = countEntries(book.get(), uid, field);
  if (n < 0) return QMO_FAILURE;
  // An index equal to the count is allowed and names a new entry after the last: with two entries,
  // 0 to 2 pass. A field limited to one entry takes only 0.
  if (index < 0 || index > n || (f->maxEntries == 1 && index != 0)) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  const int32_t code = qmoContactsWriteEntry_platform(book.get(), uid, *f, index, n, value);
  if (code != 0) {
    fail(code);
    return QMO_FAILURE;
  }
  if (!qmoContactsSave_platform(book.get())) {
    fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

int32_t qmoContactsCreate() noexcept {
  Book book = open();
  if (book == nullptr) return -1;
  const int32_t uid = qmoContactsAddPerson_platform(book.get());
  // The save is tried only when adding gave a valid UID, and the UID is returned only once the
  // book is saved.
  if (uid < 0 || !qmoContactsSave_platform(book.get())) {
    fail(QMO_ERR_SYSTEM);
    return -1;
  }
  return uid;
}

qmoResult qmoContactsDelete(int32_t uid) noexcept {
  Book book = open();
  if (book == nullptr || !findPerson(book.get(), uid)) return QMO_FAILURE;
  if (!qmoContactsRemove_platform(book.get(), uid) || !qmoContactsSave_platform(book.get())) {
    fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

qmoResult qmoContactsInit() noexcept { return qmoContactsUpdate(); }

void qmoContactsTerminate() noexcept {
  std::lock_guard lock(gMutex);
  gUIDs.clear();
}

void qmoContactsRegisterExt() noexcept {
  // The table's size is passed in bytes, 120, not as a number of entries.
  qmoEdkRegister(QMO_CONTACTS_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags,
                 &qmoContactsInit, &qmoContactsTerminate, 1);
}

}  // extern "C"
