/* The numbers of the contacts extension ("qmoContacts"), read by hosted programs
 * (through contacts.h) and by the runtime alike. */
#ifndef QUILLON_CONTACTS_NUMBERS_H
#define QUILLON_CONTACTS_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_CONTACTS_EXT_NAME "qmoContacts"
#define QMO_CONTACTS_EXT_HASH 0xCAC1B3B1u

/* Fields, by number; GetFieldName gives the name shown in quotes. */
typedef QMO_ENUM(qmoContactsField, int32_t) {
  QMO_CONTACTS_FIELD_DISPLAY_NAME = 0, /* "DisplayName": not supported */
  QMO_CONTACTS_FIELD_FIRST_NAME = 1, /* "FirstName" */
  QMO_CONTACTS_FIELD_LAST_NAME = 2, /* "LastName" */
  QMO_CONTACTS_FIELD_MIDDLE_NAME = 3, /* "MiddleName" */
  QMO_CONTACTS_FIELD_NICK_NAME = 4, /* "NickName" */
  QMO_CONTACTS_FIELD_HOME_PHONE = 5, /* "HomePhone": labelled home or main */
  QMO_CONTACTS_FIELD_MOBILE_PHONE = 6, /* "MobilePhone": labelled mobile or iPhone */
  QMO_CONTACTS_FIELD_WORK_PHONE = 7, /* "WorkPhone": labelled work */
  QMO_CONTACTS_FIELD_EMAIL_ADDR = 8, /* "EMailAddr" */
  QMO_CONTACTS_FIELD_URL = 9, /* "URL" */
  QMO_CONTACTS_FIELD_ADDRESS = 10, /* "Address" */
  QMO_CONTACTS_FIELD_CITY = 11, /* "City" */
  QMO_CONTACTS_FIELD_POSTAL_CODE = 12, /* "PostalCode" */
  QMO_CONTACTS_FIELD_COUNTRY = 13, /* "Country" */
  QMO_CONTACTS_FIELD_PHOTO_URL = 14, /* "PhotoURL": not supported */
  QMO_CONTACTS_FIELD_FORMATTED_NAME = 15, /* "FormattedName": one entry, read only; GetField reads it at any index */
  QMO_CONTACTS_FIELD_HONORIFIC_PREFIX = 16, /* "HonorificPrefix" */
  QMO_CONTACTS_FIELD_HONORIFIC_SUFFIX = 17, /* "HonorificSuffix" */
  QMO_CONTACTS_FIELD_PHONE_NUMBER = 18, /* "PhoneNumber" */
  QMO_CONTACTS_FIELD_ADDRESS_FORMATTED = 19, /* "AddressFormatted": not supported */
  QMO_CONTACTS_FIELD_REGION = 20, /* "Region" */
  QMO_CONTACTS_FIELD_PHONE_NUMBER_TYPE = 21, /* "PhoneNumberType": the phone entry's label */
  QMO_CONTACTS_FIELD_PHONE_NUMBER_PREF = 22, /* "PhoneNumberPref": not supported */
  QMO_CONTACTS_FIELD_EMAIL_ADDR_TYPE = 23, /* "EMailAddrType": not supported */
  QMO_CONTACTS_FIELD_EMAIL_ADDR_PREF = 24, /* "EMailAddrPref": not supported */
  QMO_CONTACTS_FIELD_IM_ID = 25, /* "IMID" */
  QMO_CONTACTS_FIELD_IM_TYPE = 26, /* "IMType" */
  QMO_CONTACTS_FIELD_IM_PREF = 27, /* "IMPref": not supported */
  QMO_CONTACTS_FIELD_ADDRESS_PREF = 28, /* "AddressPref": not supported */
  QMO_CONTACTS_FIELD_ADDRESS_TYPE = 29, /* "AddressType": the address entry's label */
  QMO_CONTACTS_FIELD_ORGANIZATION_PREF = 30, /* "OrganizationPref": not supported */
  QMO_CONTACTS_FIELD_ORGANIZATION_TYPE = 31, /* "OrganizationType": not supported */
  QMO_CONTACTS_FIELD_ORGANIZATION = 32, /* "Organization" */
  QMO_CONTACTS_FIELD_DEPARTMENT = 33, /* "Department" */
  QMO_CONTACTS_FIELD_TITLE = 34, /* "Title" */
  QMO_CONTACTS_FIELD_BIRTHDAY = 35, /* "Birthday": as text in the medium date style */
  QMO_CONTACTS_FIELD_NOTE = 36, /* "Note" */
  QMO_CONTACTS_FIELD_PHOTO_URL_PREF = 37, /* "PhotoURLPref": not supported */
  QMO_CONTACTS_FIELD_PHOTO_URL_TYPE = 38, /* "PhotoURLType": not supported */
  QMO_CONTACTS_FIELD_USER_DATA_PREF = 39, /* "UserDataPref": not supported */
  QMO_CONTACTS_FIELD_USER_DATA_TYPE = 40, /* "UserDataType": not supported */
  QMO_CONTACTS_FIELD_USER_DATA = 41, /* "UserData": not supported */
  QMO_CONTACTS_FIELD_URL_PREF = 42, /* "URLPref": not supported */
  QMO_CONTACTS_FIELD_URL_TYPE = 43 /* "URLType": the URL entry's label */
} qmoContactsField;
#define QMO_CONTACTS_FIELD_COUNT 44

/* GetMaxEntries of a field with any number of entries. */
#define QMO_CONTACTS_UNLIMITED 0x7FFFFFFF

/* The one property of GetInt: 1. */
#define QMO_CONTACTS_PROP_AVAILABLE 1

/* Label texts of the label fields (PHONE_NUMBER_TYPE, ADDRESS_TYPE, URL_TYPE), read and
 * written: "work", "home", "other", "mobile", "iphone", "main", "workFax", "pager",
 * "homePage"; any other text is a label of its own. */

/* Error codes beyond the common ones (qmoErrorCode). */
QMO_NUMBER(QMO_CONTACTS_ERR_TOO_LONG, 1000); /* a text set is 257 bytes or more, or one read was cut */
QMO_NUMBER(QMO_CONTACTS_ERR_NO_RECORD, 1001); /* no record with that UID (the UID of a
                                                  record that is no contact: QMO_ERR_PARAM) */
QMO_NUMBER(QMO_CONTACTS_ERR_DENIED, 1002); /* access to the contacts refused */

#ifdef __cplusplus
}
#endif

#endif
