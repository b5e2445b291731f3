// Internet addresses and name lookup: the hosted program's address record, its
// conversions to and from the system's socket addresses, its text forms, and host-name
// resolution, synchronous or on one lookup thread whose result arrives as socket
// callback 0. Codes are recorded for the socket module (12).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/inet_numbers.h"
#include "quillon/socket_numbers.h"

// The address record (qmoInetAddress), its kinds and the lookup's families are the SDK's.
static_assert(sizeof(qmoInetAddress) == 296);
static_assert(offsetof(qmoInetAddress, local) == 4 && offsetof(qmoInetAddress, localPath) == 5 &&
              offsetof(qmoInetAddress, abstractName) == 133 && offsetof(qmoInetAddress, reserved) == 134 &&
              offsetof(qmoInetAddress, ipv4) == 136 && offsetof(qmoInetAddress, ipv6) == 140 &&
              offsetof(qmoInetAddress, port) == 156 && offsetof(qmoInetAddress, text) == 158 &&
              offsetof(qmoInetAddress, next) == 288);

// Codes of module 12 recorded by the lookup, and its callback id there.
inline constexpr int32_t QMO_INET_ERR_LOOKUP_BUSY = QMO_SOCKET_ERR_ALREADY;
inline constexpr int32_t QMO_INET_ERR_LOOKUP_FAILED = QMO_SOCKET_ERR_LOOKUP;
inline constexpr int32_t QMO_INET_CALLBACK_LOOKUP = QMO_SOCKET_CALLBACK_LOOKUP;

// The largest system form a record turns into (a local address).
inline constexpr size_t QMO_INET_SOCKADDR_MAX = 128;

// What a record is treated as by every conversion.
inline bool qmoInetIsLocal(const qmoInetAddress& a) noexcept { return a.local != 0 || (a.kind & 4) != 0; }
inline bool qmoInetIsIPv6(const qmoInetAddress& a) noexcept { return !qmoInetIsLocal(a) && (a.kind & 2) != 0; }

extern "C" {

// Entries of the hosted program.
uint32_t qmoInetHtonl(uint32_t value) noexcept;
uint32_t qmoInetNtohl(uint32_t value) noexcept;
uint16_t qmoInetHtons(uint16_t value) noexcept;
uint16_t qmoInetNtohs(uint16_t value) noexcept;
qmoResult qmoInetAton(uint32_t* address, const char* text) noexcept;
char* qmoInetNtoa(uint32_t address, char* buffer, int32_t bufferLength) noexcept;
qmoResult qmoInetNtop(int32_t kind, const void* address, char* buffer, int32_t bufferLength) noexcept;
qmoResult qmoInetPton(const char* text, void* buffer, uint32_t* bufferLength) noexcept;
const char* qmoInetToString(qmoInetAddress* address) noexcept;
qmoResult qmoInetLookup(const char* host, qmoInetAddress* result, qmoCallback fn, void* userData, int32_t family,
                        int32_t maxAddresses) noexcept;
void qmoInetLookupCancel() noexcept;
void qmoInetAddrFree(qmoInetAddress* address) noexcept;

}  // extern "C"

// For the socket module. The system form of a record in `out` (at least
// QMO_INET_SOCKADDR_MAX bytes): its length, 0 for a null argument, or -1 for a local
// name too long for the system's local address. An IPv4 address with port 0 takes the
// port of "KX_CLIENT_PORT" when that holds a port number (1-65535).
int32_t qmoInetAddrToSock(void* out, const qmoInetAddress* address) noexcept;
// A system form of `length` bytes into a record (zero-filled first; null: nothing).
void SockToQmoInetAddr(qmoInetAddress* address, const void* sockaddr, size_t length) noexcept;

// The socket tick: joins the lookup thread when it has finished the current lookup.
void qmoInetLookupReap() noexcept;
// The socket module's stop: the current lookup is cancelled (its result never
// delivered); its thread is joined when it has finished, else detached.
void qmoInetLookupShutdown() noexcept;
