/* The contacts extension "qmoContacts": lists, searches, reads and edits the device's
 * contacts. Records are named by their UIDs, fields by qmoContactsField. The extension
 * keeps one list of UIDs, filled by Update and narrowed by SimpleSearch, which the
 * program walks by index; Create and Delete leave it as it is (Update after them).
 * The first fetch of the table runs Update: with no address book, or access refused,
 * that fetch fails, and so does every later one.
 *
 *   qmoContactsFns k;
 *   if (qmoExtGet(QMO_CONTACTS_EXT_NAME, &k, sizeof k) == 0)
 *     for (int32_t i = 0; i < k.GetNumRecords(); ++i)
 *       k.GetField(k.GetUID(i), QMO_CONTACTS_FIELD_FIRST_NAME, name, sizeof name, 0);
 *
 * Every entry runs inside the call on the calling thread; the first fetch and each
 * entry that opens the address book (see below) ask for access there and may wait until
 * the user answers the system's permission prompt, two minutes at most (on the
 * process's clock): a question unanswered by then counts as access refused
 * (QMO_CONTACTS_ERR_DENIED). */
#ifndef QUILLON_CONTACTS_H
#define QUILLON_CONTACTS_H

#include "quillon/contacts_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 15 entries. The seven that open the address book (Update, SimpleSearch,
 * GetNumEntries, GetField, SetField, Create, Delete) may record QMO_ERR_SYSTEM (no
 * address book; also a change it cannot save, and what each entry below names) and
 * QMO_CONTACTS_ERR_DENIED (access refused); the other eight answer from what the
 * extension holds and record neither. */
typedef struct qmoContactsFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* Property QMO_CONTACTS_PROP_AVAILABLE gives 1; any other QMO_ERR_PARAM and 1. */
  int32_t (*GetInt)(int32_t property);
  /* The field's name ("FirstName", ...), "Invalid" outside 0-43. */
  const char* (*GetFieldName)(int32_t field);
  /* Fills the list with every contact. */
  qmoResult (*Update)(void);
  /* Updates, then keeps the contacts one of whose fields (tried in the given order)
   * holds text (ASCII case ignored; an empty text: the field has an entry). Each entry
   * is compared as GetField reads it into 256 bytes: text past its first 255 bytes is
   * not found. findAll 0 stops at the first match. count < 1 keeps everyone; fields
   * NULL with count 1 or more: QMO_ERR_PARAM and 1. */
  qmoResult (*SimpleSearch)(const char* text, const int32_t* fields, int32_t count, int32_t findAll);
  int32_t (*GetNumRecords)(void);
  /* The UID at index, or -1 with QMO_ERR_PARAM. */
  int32_t (*GetUID)(int32_t index);
  /* 1 when the field can be read on this device. QMO_ERR_PARAM outside 0-43. */
  int32_t (*FieldSupported)(int32_t field);
  /* Entries of the field in the contact, or -1 (QMO_ERR_PARAM for an unsupported field
   * or a record that is no contact, QMO_CONTACTS_ERR_NO_RECORD). */
  int32_t (*GetNumEntries)(int32_t uid, int32_t field);
  /* 1, QMO_CONTACTS_UNLIMITED, or 0 for an unsupported field (QMO_ERR_PARAM outside
   * 0-43). */
  int32_t (*GetMaxEntries)(int32_t field);
  /* Entry index of the field as UTF-8, cut between characters to length bytes with its
   * zero. Every cut text, whatever the buffer's size, records QMO_CONTACTS_ERR_TOO_LONG
   * and returns 1, the cut text kept in the buffer (a length below 1 takes nothing,
   * with the same answer unless the entry is empty). Errors: QMO_ERR_PARAM (null
   * buffer, unsupported field, index out of range, a UID of a record that is no
   * contact), QMO_CONTACTS_ERR_NO_RECORD. */
  qmoResult (*GetField)(int32_t uid, int32_t field, char* buffer, int32_t length, int32_t index);
  /* Sets entry index. An index equal to the count adds an entry: to a field of one
   * entry when it has none, to a field of several only when the contact already holds
   * a value of its kind (a phone number for the phone fields and PhoneNumberType, an
   * e-mail address, a URL for URL and URLType, an address for the address fields and
   * AddressType, a messaging account for IMID and IMType). A label added so to
   * PhoneNumberType or URLType comes with no number or URL: neither it, PhoneNumber nor
   * URL counts it (the phone field of its label does, with an empty number).
   * An empty text removes the value of a text field and the entry of a phone, e-mail
   * or URL field; an address or messaging field keeps its entry with that part empty,
   * a label field the entry with an empty label; Birthday refuses it (QMO_ERR_SYSTEM).
   * Errors: QMO_CONTACTS_ERR_TOO_LONG (257 bytes or more), QMO_ERR_UNSUPPORTED
   * (QMO_CONTACTS_FIELD_FORMATTED_NAME), QMO_ERR_PARAM (also a field of one entry at
   * index 1 or more), QMO_ERR_SYSTEM (adding to a field of several when the contact
   * holds no value of its kind, a Birthday that is no medium date, a change that
   * cannot be saved), QMO_CONTACTS_ERR_NO_RECORD. */
  qmoResult (*SetField)(int32_t uid, int32_t field, const char* text, int32_t index);
  /* A new empty contact: its UID, or -1 (QMO_ERR_SYSTEM: no address book, or the new
   * contact could not be saved; QMO_CONTACTS_ERR_DENIED). */
  int32_t (*Create)(void);
  /* Deletes the contact. QMO_CONTACTS_ERR_NO_RECORD and 1 for a UID no record has (a
   * deleted contact's too), QMO_ERR_PARAM and 1 for the UID of a record that is no
   * contact (a group), as for every entry that takes a UID. */
  qmoResult (*Delete)(int32_t uid);
} qmoContactsFns;
QMO_STATIC_ASSERT(sizeof(qmoContactsFns) == 15 * 8, "qmoContactsFns: 15 slots");

#ifdef __cplusplus
}
#endif

#endif
