/* Network addresses: records, conversions and name lookup. */
#ifndef QUILLON_INET_H
#define QUILLON_INET_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An address (296 bytes; integers native-endian unless marked). A kind with
 * bit 1 set is IPv6, with bit 2 set (or the local flag) local, else IPv4. */
typedef struct qmoInetAddress {
  int32_t kind; /* 0 none, 1 IPv4, 2 IPv6, 3 unspecified family, 4 local */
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

uint32_t qmoInetHtonl(uint32_t value);
uint32_t qmoInetNtohl(uint32_t value);
uint16_t qmoInetHtons(uint16_t value);
uint16_t qmoInetNtohs(uint16_t value);
qmoResult qmoInetAton(uint32_t* address, const char* text);
/* The buffer, or NULL when the text does not fit. */
char* qmoInetNtoa(uint32_t address, char* buffer, int32_t bufferLength);
/* kind: 1 IPv4; a value with bit 1 set IPv6. */
qmoResult qmoInetNtop(int32_t kind, const void* address, char* buffer, int32_t bufferLength);
qmoResult qmoInetPton(const char* text, void* buffer, uint32_t* bufferLength);
const char* qmoInetToString(qmoInetAddress* address);
/* fn NULL: synchronous. family: 0 any, 2 IPv4, 30 IPv6. maxAddresses below 1: 30.
 * A host name longer than 255 bytes is refused (error 1).
 * With fn, the name is resolved on a thread of the runtime; fn(first address record or
 * NULL, userData) then runs once inside qmoDeviceYield of the calling thread. */
qmoResult qmoInetLookup(const char* host, qmoInetAddress* result, qmoCallback fn, void* userData, int32_t family,
                        int32_t maxAddresses);
void qmoInetLookupCancel(void);
/* Frees the records chained behind the first and clears its next field. */
void qmoInetAddrFree(qmoInetAddress* address);

#ifdef __cplusplus
}
#endif

#endif
