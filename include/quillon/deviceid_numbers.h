/* The device identifier extension's names, read by hosted programs (through deviceid.h) and by the
 * runtime alike. */
#ifndef QUILLON_DEVICEID_NUMBERS_H
#define QUILLON_DEVICEID_NUMBERS_H

#define QMO_DEVICEID_EXT_NAME "qmoDeviceIdentifier"
#define QMO_DEVICEID_EXT_HASH 0x71C2A7A5u

#endif
