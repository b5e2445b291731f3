/* Network addresses: records, conversions and name lookup. */
#ifndef QUILLON_INET_H
#define QUILLON_INET_H

#include "quillon/inet_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t qmoInetHtonl(uint32_t value);
uint32_t qmoInetNtohl(uint32_t value);
uint16_t qmoInetHtons(uint16_t value);
uint16_t qmoInetNtohs(uint16_t value);
/* Reads an IPv4 address written as 1 to 4 numbers joined by dots, each decimal, octal
 * after a leading 0 or hexadecimal after 0x or 0X, the last number filling the bytes left
 * ("127.1" is 127.0.0.1, "010.0.0.1" is 8.0.0.1), into *address in network byte order.
 * The text ends at the first white space: what follows it is not read ("1.2.3.4 x" is
 * 1.2.3.4). Any other text, NULL too, or a NULL address: 1 with QMO_ERR_PARAM
 * (qmoSocketGetError), *address as it was. */
qmoResult qmoInetAton(uint32_t* address, const char* text);
/* The buffer, or NULL when the text does not fit. No code recorded. */
char* qmoInetNtoa(uint32_t address, char* buffer, int32_t bufferLength);
/* kind: QMO_INET_IPV4; a value with bit 1 set (QMO_INET_IPV6) IPv6; any other 1. No
 * code recorded. */
qmoResult qmoInetNtop(int32_t kind, const void* address, char* buffer, int32_t bufferLength);
/* text: a numeric IPv4 or IPv6 address. *bufferLength must be at least 16 for an IPv4
 * text and 28 for an IPv6 text (the sizes of the system's socket addresses), although
 * only the 4 or 16 address bytes are written, in network byte order; it is then set to
 * 16 or 28. 1 on any failure, no code recorded. */
qmoResult qmoInetPton(const char* text, void* buffer, uint32_t* bufferLength);
/* The address as text, written into the record's text; "" for NULL. */
const char* qmoInetToString(qmoInetAddress* address);
/* Fills result, chaining up to maxAddresses records through next (free them with
 * qmoInetAddrFree). family: QMO_INET_FAMILY_ANY, _IPV4 or _IPV6. maxAddresses below 1:
 * 30. Errors go to qmoSocketGetError: QMO_ERR_PARAM for another family, a NULL result
 * or a host name longer than 255 bytes; QMO_ERR_NOT_INITIALISED while the socket module
 * is off; the codes of the lookup below.
 * fn NULL: synchronous; a name not found answers 1 with QMO_SOCKET_ERR_LOOKUP.
 * With fn, the name is resolved on a thread of the runtime; fn(first address record, or
 * NULL when the name was not found or the resolver failed, userData) then runs once
 * inside a yield of the calling thread, or a wait of it that takes a suspend
 * (docs/programs/rules.md); neither failure records a code. One such lookup at a time,
 * whichever thread asks: until its callback has run, or its registration has ended (a
 * qmoInetLookupCancel on the thread that asked, or that thread's end), another answers
 * 1 with QMO_SOCKET_ERR_ALREADY; one whose
 * thread or memory cannot be had answers 1 with QMO_ERR_SYSTEM. A lookup under way when
 * the socket module stops never answers, and its callback stays registered: once the
 * module starts again, lookups answer QMO_SOCKET_ERR_ALREADY until qmoInetLookupCancel
 * on the thread that asked, or that thread's end. */
qmoResult qmoInetLookup(const char* host, qmoInetAddress* result, qmoCallback fn, void* userData, int32_t family,
                        int32_t maxAddresses);
/* Drops the lookup under way: its callback never runs, and the result record is left as
 * it was at the cancel: untouched when the answer had not yet arrived, else holding it,
 * records chained behind it too (free them with qmoInetAddrFree; a record whose next was
 * NULL before the lookup is safe to pass either way). The callback's registration goes
 * with it only on the thread that asked; a cancel from another thread leaves it, and
 * lookups answer QMO_SOCKET_ERR_ALREADY until the asking thread cancels too or ends. */
void qmoInetLookupCancel(void);
/* Frees the records chained behind the first and clears its next field; NULL, or a
 * record with nothing chained (one freed already), is left alone. */
void qmoInetAddrFree(qmoInetAddress* address);

#ifdef __cplusplus
}
#endif

#endif
