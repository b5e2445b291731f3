// The system side of addresses: Linux socket addresses, getaddrinfo and the lookup
// thread.
#include "services/inet/inet_platform.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>

#include "services/inet/inet.h"

namespace quillon::inet {

// Carries addresses and lookups onto Linux: records become socket addresses and back,
// getaddrinfo's answers go one at a time to a sink, and pthreads run the lookup. The lookup code
// resolves and starts threads through these two seams, which forward to the platform functions
// below, but joins and detaches directly. Ports and addresses are copied in network order; only a
// port read from the environment is swapped.
Seam<ResolveFn> resolver{
    [](const char* name, int32_t family, int32_t max, qmoInetAnswerSink take, void* sink) noexcept {
      return qmoInetResolve_platform(name, family, max, take, sink);
    }};
Seam<ThreadStartFn> threadStart{[](void (*body)(void*), void* argument, uint64_t* thread) noexcept {
  return qmoInetThreadStart_platform(body, argument, thread);
}};

}  // namespace quillon::inet

namespace {

// The port of "KX_CLIENT_PORT" in network order, or 0 when it holds no port number.
uint16_t clientPort() noexcept {
  const char* text = std::getenv("KX_CLIENT_PORT");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long port = std::strtol(text, &end, 10);
  // The whole text must be the number: "80x" stops at the x and gives 0, as do "0" and "65536". A
  // number too large for long comes back as its limit and fails the range check too.
  if (*end != '\0' || port < 1 || port > 65535) return 0;
  return htons(uint16_t(port));
}

// pthread_create passes on a single pointer, so the function and its argument travel together in
// this heap record. runThread frees it, or the starter does when no thread was created.
struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

void* runThread(void* start) {
  // Copied out so that the record can be freed before the body runs, however long that takes.
  const ThreadStart s = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  s.body(s.argument);
  return nullptr;
}

}  // namespace

int32_t qmoInetAddrToSock(void* out, const qmoInetAddress* address) noexcept {
  if (out == nullptr || address == nullptr) return 0;
  const qmoInetAddress& a = *address;
  // Clears all 128 bytes whatever the family, so `out` needs that room even for a 16-byte IPv4
  // form.
  std::memset(out, 0, QMO_INET_SOCKADDR_MAX);
  if (qmoInetIsLocal(a)) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    const size_t base = offsetof(sockaddr_un, sun_path);
    size_t length = base;
    if (a.abstractName != 0) {
      // The name is every byte up to its end in the record: an abstract name's
      // length is part of it.
      const size_t n = strnlen(a.localPath, sizeof a.localPath);
      // The extra byte is the leading zero that marks an abstract name, already present in the
      // zeroed `un`. No terminator is counted: "abc" gives 2 + 1 + 3 = 6.
      if (n + 1 > sizeof un.sun_path) return -1;
      std::memcpy(un.sun_path + 1, a.localPath, n);
      length = base + 1 + n;
    } else {
      const size_t n = strnlen(a.localPath, sizeof a.localPath);
      // A path must leave room for its terminator, which the length includes: "/tmp/s" gives 2 + 6
      // + 1 = 9. An empty path keeps the bare length of 2, the unnamed address.
      if (n >= sizeof un.sun_path) return -1;
      std::memcpy(un.sun_path, a.localPath, n);
      if (n > 0) length = base + n + 1;
    }
    static_assert(sizeof un <= QMO_INET_SOCKADDR_MAX);
    std::memcpy(out, &un, sizeof un);
    return int32_t(length);
  }
  if (qmoInetIsIPv6(a)) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = a.port;
    std::memcpy(&in6.sin6_addr, a.ipv6, sizeof a.ipv6);
    std::memcpy(out, &in6, sizeof in6);
    return int32_t(sizeof in6);
  }
  // A record that is neither local nor IPv6 ends up here, even one whose kind is 0.
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = a.port != 0 ? a.port : clientPort();
  std::memcpy(&in.sin_addr, &a.ipv4, sizeof a.ipv4);
  std::memcpy(out, &in, sizeof in);
  return int32_t(sizeof in);
}

void SockToQmoInetAddr(qmoInetAddress* address, const void* sockaddr, size_t length) noexcept {
  if (address == nullptr) return;
  qmoInetAddress& a = *address;
  std::memset(&a, 0, sizeof a);
  // The record is already zeroed, so a form too short to hold a family, or one of another family,
  // leaves it blank rather than stale.
  if (sockaddr == nullptr || length < sizeof(sa_family_t)) return;
  sa_family_t family;
  std::memcpy(&family, sockaddr, sizeof family);
  if (family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in in;
    std::memcpy(&in, sockaddr, sizeof in);
    a.kind = QMO_INET_IPV4;
    std::memcpy(&a.ipv4, &in.sin_addr, sizeof a.ipv4);
    a.port = in.sin_port;
  } else if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6;
    std::memcpy(&in6, sockaddr, sizeof in6);
    a.kind = QMO_INET_IPV6;
    std::memcpy(a.ipv6, &in6.sin6_addr, sizeof a.ipv6);
    a.port = in6.sin6_port;
  } else if (family == AF_UNIX) {
    a.local = 1;
    const size_t base = offsetof(sockaddr_un, sun_path);
    // An unnamed local socket has no path bytes; the record is then local with an empty path.
    if (length <= base) return;
    sockaddr_un un{};
    const size_t pathBytes = std::min(length - base, sizeof un.sun_path);
    std::memcpy(un.sun_path, static_cast<const char*>(sockaddr) + base, pathBytes);
    const size_t room = sizeof a.localPath - 1;
    // The search for the end is bounded by the bytes given, since a system path may lack its
    // terminator.
    if (un.sun_path[0] != '\0') {
      std::memcpy(a.localPath, un.sun_path, std::min(strnlen(un.sun_path, pathBytes), room));
    } else if (pathBytes > 1) {
      // An abstract name is measured by length, not by a terminator: a length of 6 leaves 4 path
      // bytes, and the 3 after the zero are the name.
      a.abstractName = 1;
      std::memcpy(a.localPath, un.sun_path + 1, std::min(pathBytes - 1, room));
    }
  }
}

int32_t qmoInetResolve_platform(const char* name, int32_t family, int32_t max, qmoInetAnswerSink take,
                                void* sink) noexcept {
  if (name == nullptr || take == nullptr || max < 1) return -1;
  addrinfo hints{};
  hints.ai_family = family == QMO_INET_FAMILY_IPV6 ? AF_INET6 : family == QMO_INET_FAMILY_IPV4 ? AF_INET : AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type, and the repeats
  // would use up `max`.
  hints.ai_socktype = SOCK_STREAM;
  unsigned char literal[sizeof(in6_addr)];
  // A literal address needs no name service, and this flag keeps getaddrinfo from asking one.
  if (inet_pton(AF_INET6, name, literal) == 1 || inet_pton(AF_INET, name, literal) == 1) hints.ai_flags |= AI_NUMERICHOST;
  addrinfo* answers = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &answers) != 0) return -1;
  int32_t count = 0;
  for (const addrinfo* ai = answers; ai != nullptr && count < max; ai = ai->ai_next) {
    qmoInetResolved r{};
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      r.kind = QMO_INET_IPV4;
      std::memcpy(r.bytes, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
    } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
      r.kind = QMO_INET_IPV6;
      std::memcpy(r.bytes, &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    // A refused answer is not counted, and leaving by break still reaches freeaddrinfo. The result
    // can therefore be 0, which differs from the -1 of a failed lookup.
    if (!take(sink, r)) break;
    ++count;
  }
  freeaddrinfo(answers);
  return count;
}

bool qmoInetThreadStart_platform(void (*body)(void*), void* argument, uint64_t* thread) noexcept {
  auto* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr) return false;
  pthread_t t;
  // Once this succeeds the start record belongs to the new thread. On failure the body never runs,
  // so `argument` is still the caller's to free.
  if (pthread_create(&t, nullptr, runThread, start) != 0) {
    delete start;
    return false;
  }
  static_assert(sizeof(pthread_t) <= sizeof(uint64_t));
  *thread = uint64_t(t);
  return true;
}

// Blocks until the body has returned. A thread is either joined or detached, once, and its number
// is not used afterwards.
void qmoInetThreadJoin_platform(uint64_t thread) noexcept { pthread_join(pthread_t(thread), nullptr); }
void qmoInetThreadDetach_platform(uint64_t thread) noexcept { pthread_detach(pthread_t(thread)); }
