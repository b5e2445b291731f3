// The platform half of the contacts extension: the address book, its access question
// and the values of its records, mapped from the extension's fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How a field reaches the address book.
struct qmoContactsFieldMap {
  const char* name;
  int32_t property;   // the address book's property, -1 none
  int32_t kind;       // 1 string, 4 date, 257 multi-string, 261 multi-dictionary; 0 none
  int32_t maxEntries; // 0 not supported, 1, or unlimited
  const char* key;    // the dictionary key, or the first label
  const char* label2; // the second label
  uint8_t labelField; // reads and writes the entry's label
};
// The field's map; null outside 0-43.
const qmoContactsFieldMap* qmoContactsFieldMapOf(int32_t field) noexcept;

class qmoContactsBook;

// Opens the address book and asks for access, waiting a bounded time for the answer
// with the global lock released. Null with the code (6 no book, 1002 denied).
qmoContactsBook* qmoContactsOpen_platform(int32_t* code) noexcept;
void qmoContactsClose_platform(qmoContactsBook* book) noexcept;
struct qmoContactsBookDeleter {
  void operator()(qmoContactsBook* book) const noexcept { qmoContactsClose_platform(book); }
};

bool qmoContactsAllPeople_platform(qmoContactsBook* book, std::vector<int32_t>* uids) noexcept;
// 0 a person; 1001 no record; 1 not a person.
int32_t qmoContactsFindPerson_platform(qmoContactsBook* book, int32_t uid) noexcept;
std::string qmoContactsCompositeName_platform(qmoContactsBook* book, int32_t uid) noexcept;
// The entries of a supported field: -1 when the property's kind is not the map's.
int32_t qmoContactsCountEntries_platform(qmoContactsBook* book, int32_t uid, const qmoContactsFieldMap& f) noexcept;
// The entry's text (its label's text for a label field); false for a kind it cannot read.
bool qmoContactsReadEntry_platform(qmoContactsBook* book, int32_t uid, const qmoContactsFieldMap& f, int32_t index,
                                   int32_t entries, std::string* text) noexcept;
// Sets entry index (entries: how many there are; index == entries appends). 0 done,
// else the code (1 a text the field cannot take, 6 the book refused).
int32_t qmoContactsWriteEntry_platform(qmoContactsBook* book, int32_t uid, const qmoContactsFieldMap& f, int32_t index,
                                       int32_t entries, const std::string& text) noexcept;
// The new person's UID, -1 when it could not be added.
int32_t qmoContactsAddPerson_platform(qmoContactsBook* book) noexcept;
bool qmoContactsRemove_platform(qmoContactsBook* book, int32_t uid) noexcept;
bool qmoContactsSave_platform(qmoContactsBook* book) noexcept;
