/* Network address records and numbers, read by hosted programs (through inet.h) and by
 * the runtime alike. */
#ifndef QUILLON_INET_NUMBERS_H
#define QUILLON_INET_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of an address record (qmoInetAddress.kind). */
typedef QMO_ENUM(qmoInetKind, int32_t) {
  QMO_INET_NONE = 0,
  QMO_INET_IPV4 = 1,
  QMO_INET_IPV6 = 2,
  QMO_INET_ANY = 3,  /* unspecified family: what an empty name looked up with QMO_INET_FAMILY_ANY gives */
  QMO_INET_LOCAL = 4 /* a path (the local flag marks one whatever the kind) */
} qmoInetKind;

/* Address families: qmoInetLookup takes all but QMO_INET_FAMILY_LOCAL, and the domains of
 * qmoSocketCreate use the same numbers (0 there is IPv4). */
typedef QMO_ENUM(qmoInetFamily, int32_t) {
  QMO_INET_FAMILY_ANY = 0,
  QMO_INET_FAMILY_LOCAL = 1,
  QMO_INET_FAMILY_IPV4 = 2,
  QMO_INET_FAMILY_IPV6 = 30
} qmoInetFamily;

/* An address (296 bytes; integers native-endian unless marked). Every conversion takes
 * a record with the local flag or a kind with bit 2 set as local, whatever its other
 * bits; else a kind with bit 1 set as IPv6, else IPv4. qmoInetToString writes a local
 * record's path whatever its kind, and no text for an IPv4 one whose kind lacks bit 0
 * (kind 0 or 8, say). */
typedef struct qmoInetAddress {
  int32_t kind; /* a qmoInetKind */
  uint8_t local;
  char localPath[128];
  uint8_t abstractName;
  uint8_t reserved[2];
  uint32_t ipv4;    /* network byte order */
  uint8_t ipv6[16]; /* network byte order */
  uint16_t port;    /* network byte order; 0 none */
  char text[130];   /* written by qmoInetToString */
  struct qmoInetAddress* next;
} qmoInetAddress;
QMO_STATIC_ASSERT(sizeof(qmoInetAddress) == 296, "qmoInetAddress size");
QMO_STATIC_ASSERT(offsetof(qmoInetAddress, local) == 4, "qmoInetAddress.local");
QMO_STATIC_ASSERT(offsetof(qmoInetAddress, localPath) == 5, "qmoInetAddress.localPath");
QMO_STATIC_ASSERT(offsetof(qmoInetAddress, abstractName) == 133, "qmoInetAddress.abstractName");
QMO_STATIC_ASSERT(offsetof(qmoInetAddress, ipv4) == 136, "qmoInetAddress.ipv4");
QMO_STATIC_ASSERT(offsetof(qmoInetAddress, ipv6) == 140, "qmoInetAddress.ipv6");
QMO_STATIC_ASSERT(offsetof(qmoInetAddress, port) == 156, "qmoInetAddress.port");
QMO_STATIC_ASSERT(offsetof(qmoInetAddress, text) == 158, "qmoInetAddress.text");
QMO_STATIC_ASSERT(offsetof(qmoInetAddress, next) == 288, "qmoInetAddress.next");

#ifdef __cplusplus
}
#endif

#endif
