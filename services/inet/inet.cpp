// Address entries of the hosted program: text forms, textual conversions, byte swaps
// and the freeing of lookup results.
#include "services/inet/inet.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "core/error/error.h"
#include "core/memory/memory.h"

namespace {

// Converts addresses between records, text and byte orders for the hosted program, mostly through
// the system's inet calls. Record addresses and ports stay in network order, and a port is swapped
// only when it is printed. The text of a record is built inside the record itself, so the string
// from qmoInetToString is overwritten by the next call on the same record. Bad input to
// qmoInetAton records a socket error, while the other text conversions only return their failure
// value.
constexpr size_t kTextMax = 127;  // formatted texts of a record

void badParameter() noexcept { qmoErrorSet_internal(QMO_DEVICE_SOCKET, QMO_ERR_PARAM, 1); }

}  // namespace

extern "C" {

uint32_t qmoInetHtonl(uint32_t value) noexcept { return htonl(value); }
uint32_t qmoInetNtohl(uint32_t value) noexcept { return ntohl(value); }
uint16_t qmoInetHtons(uint16_t value) noexcept { return htons(value); }
uint16_t qmoInetNtohs(uint16_t value) noexcept { return ntohs(value); }

qmoResult qmoInetAton(uint32_t* address, const char* text) noexcept {
  in_addr in{};
  if (address == nullptr || text == nullptr || inet_aton(text, &in) == 0) {
    badParameter();
    return QMO_FAILURE;
  }
  *address = in.s_addr;
  return QMO_SUCCESS;
}

char* qmoInetNtoa(uint32_t address, char* buffer, int32_t bufferLength) noexcept {
  if (buffer == nullptr || bufferLength < 1) return nullptr;
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return nullptr;
  if (std::strlen(text) + 1 > size_t(bufferLength)) return nullptr;
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return buffer;
}

qmoResult qmoInetNtop(int32_t kind, const void* address, char* buffer, int32_t bufferLength) noexcept {
  if (address == nullptr || buffer == nullptr || bufferLength < 1) return QMO_FAILURE;
  // IPv6 is chosen by its bit but IPv4 by the exact value, so kind 3 counts as IPv6 and kind 0
  // fails.
  const int family = (kind & 2) != 0 ? AF_INET6 : kind == QMO_INET_IPV4 ? AF_INET : AF_UNSPEC;
  if (family == AF_UNSPEC) return QMO_FAILURE;
  return inet_ntop(family, address, buffer, socklen_t(bufferLength)) != nullptr ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoInetPton(const char* text, void* buffer, uint32_t* bufferLength) noexcept {
  if (text == nullptr || buffer == nullptr || bufferLength == nullptr) return QMO_FAILURE;
  unsigned char bytes[sizeof(in6_addr)];
  int family = AF_UNSPEC;
  uint32_t needed = 0;
  if (inet_pton(AF_INET, text, bytes) == 1) {
    family = AF_INET;
    needed = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, text, bytes) == 1) {
    family = AF_INET6;
    needed = sizeof(sockaddr_in6);
  } else {
    return QMO_FAILURE;
  }
  // The room asked for is the system address's size, although only the address
  // bytes are written.
  static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr_in6) == 28);
  // The length works both ways: a 4-byte buffer is refused even for IPv4, and on success the
  // caller reads back 16 or 28, which tells the families apart. A refusal leaves it unchanged.
  if (*bufferLength < needed) return QMO_FAILURE;
  *bufferLength = needed;
  std::memcpy(buffer, bytes, family == AF_INET ? 4 : 16);
  return QMO_SUCCESS;
}

const char* qmoInetToString(qmoInetAddress* address) noexcept {
  static const char kEmpty[1] = {0};
  if (address == nullptr) return kEmpty;
  qmoInetAddress& a = *address;
  char* text = a.text;
  // Clearing the field supplies the terminator that the copies below do not add. A localPath
  // filling all its 128 bytes is cut to 127, or to 126 behind the '@'. A record of no known kind
  // keeps this empty text.
  std::memset(text, 0, sizeof a.text);
  if (qmoInetIsLocal(a)) {
    const size_t n = strnlen(a.localPath, sizeof a.localPath);
    if (a.abstractName != 0) {
      text[0] = '@';
      std::memcpy(text + 1, a.localPath, std::min(n, kTextMax - 1));
    } else {
      std::memcpy(text, a.localPath, std::min(n, kTextMax));
    }
    return text;
  }
  char host[INET6_ADDRSTRLEN] = {};
  const uint16_t port = ntohs(a.port);
  if ((a.kind & 2) != 0) {
    inet_ntop(AF_INET6, a.ipv6, host, sizeof host);
    // The brackets keep the port's colon apart from those of the address: "[::1]:80" with a port,
    // plain "::1" without.
    if (port != 0)
      std::snprintf(text, kTextMax + 1, "[%s]:%d", host, int(port));
    else
      std::snprintf(text, kTextMax + 1, "%s", host);
  } else if ((a.kind & 1) != 0) {
    inet_ntop(AF_INET, &a.ipv4, host, sizeof host);
    if (port != 0)
      std::snprintf(text, kTextMax + 1, "%s:%d", host, int(port));
    else
      std::snprintf(text, kTextMax + 1, "%s", host);
  }
  return text;
}

void qmoInetAddrFree(qmoInetAddress* address) noexcept {
  if (address == nullptr) return;
  // The record passed in stays the caller's; only those chained behind it are freed. Unhooking the
  // chain first makes a second call on the same record do nothing.
  qmoInetAddress* next = address->next;
  address->next = nullptr;
  while (next != nullptr) {
    qmoInetAddress* after = next->next;
    qmoFreeOS(next);
    next = after;
  }
}

}  // extern "C"
