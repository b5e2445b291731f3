// The contacts extension ("qmoContacts"): lists, searches, reads and edits the
// device's contacts. Records are named by their UIDs, fields by the 44 numbers of
// qmoContactsField; the extension keeps one list of UIDs, filled by an update and
// narrowed by a search.
#pragma once

#include <cstdint>

#include "base/types/types.h"
#include "quillon/contacts_numbers.h"

extern "C" {

// The fields, their count, the error codes and QMO_CONTACTS_UNLIMITED are the SDK's.
// Texts set are shorter than this many bytes.
inline constexpr uint32_t QMO_CONTACTS_SET_LIMIT = 257;

const char* qmoContactsGetErrorString() noexcept;
int32_t qmoContactsGetError() noexcept;
int32_t qmoContactsGetInt(int32_t property) noexcept;
const char* qmoContactsGetFieldName(int32_t field) noexcept;
qmoResult qmoContactsUpdate() noexcept;
qmoResult qmoContactsSimpleSearch(const char* text, const int32_t* fields, int32_t count, int32_t findAll) noexcept;
int32_t qmoContactsGetNumRecords() noexcept;
int32_t qmoContactsGetUID(int32_t index) noexcept;
int32_t qmoContactsFieldSupported(int32_t field) noexcept;
int32_t qmoContactsGetNumEntries(int32_t uid, int32_t field) noexcept;
int32_t qmoContactsGetMaxEntries(int32_t field) noexcept;
// A text cut to the buffer is reported: code 1000, result 1, the cut text kept.
qmoResult qmoContactsGetField(int32_t uid, int32_t field, char* buffer, int32_t length, int32_t index) noexcept;
qmoResult qmoContactsSetField(int32_t uid, int32_t field, const char* text, int32_t index) noexcept;
int32_t qmoContactsCreate() noexcept;
qmoResult qmoContactsDelete(int32_t uid) noexcept;

qmoResult qmoContactsInit() noexcept;
void qmoContactsTerminate() noexcept;
void qmoContactsRegisterExt() noexcept;

}  // extern "C"
