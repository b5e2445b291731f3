// The socket module's system side: Linux descriptors with the configured parameters,
// the errno table, poll, local paths and the stand-in's reachability flags.
#include "services/socket/socket_platform.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/config/config.h"
#include "platform/reachability/reachability.h"
#include "services/socket/socket.h"

namespace {

// Wraps Linux socket calls for the rest of the module, turning module addresses into system ones
// on the way in and back again on the way out. Descriptors from open and accept pass through one
// setup routine, which makes them non-blocking, so connect and transfers can fail with "not yet"
// codes that the caller has to tell from real errors through the errno table. A connect left in
// progress is finished by the poll reporting it writable and the pending error then being read.
// Nothing is kept here between calls; the descriptor carries the state.
constexpr uint32_t kPollBatch = QMO_SOCKET_MAX;

int systemFamily(int32_t domain) noexcept {
  return domain == QMO_INET_FAMILY_LOCAL ? AF_UNIX : domain == QMO_INET_FAMILY_IPV6 ? AF_INET6 : AF_INET;
}

// Best effort: the result is dropped, so a descriptor that does not know the option, such as a
// local socket given a TCP option, is still usable.
void setInt(int fd, int level, int name, int value) noexcept { setsockopt(fd, level, name, &value, sizeof value); }

// The system address of a record; false (errno EINVAL) when a local path does not fit.
bool toSystem(const qmoInetAddress& a, sockaddr_storage& out, socklen_t& length, bool& tooLong) noexcept {
  alignas(sockaddr_storage) unsigned char buffer[QMO_INET_SOCKADDR_MAX];
  const int32_t n = qmoInetAddrToSock(buffer, &a);
  // A negative count marks a path that is too long; zero also fails with EINVAL but leaves
  // `tooLong` false, so callers can tell the two apart.
  tooLong = n < 0;
  if (n <= 0) {
    errno = EINVAL;
    return false;
  }
  std::memset(&out, 0, sizeof out);
  std::memcpy(&out, buffer, std::min(sizeof out, sizeof buffer));
  length = socklen_t(n);
  return true;
}

// A named local path that is a socket; false for anything else (a regular file at
// the path is never removed).
bool unlinkSocketPath(const char* path) noexcept {
  struct stat st {};
  // lstat does not follow links, so a symbolic link that points to a socket is left in place too.
  if (lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  return unlink(path) == 0;
}

struct Option {
  int level;
  int name;
};

// QMO_SOCKETOPT_NO_SIGPIPE has no system option here and yields false; qmoSocketSetOpt and
// qmoSocketGetOpt answer it before they reach this table.
bool systemOption(int32_t option, Option& out) noexcept {
  switch (option) {
    case QMO_SOCKETOPT_NO_DELAY: out = {IPPROTO_TCP, TCP_NODELAY}; return true;
    case QMO_SOCKETOPT_KEEP_ALIVE: out = {SOL_SOCKET, SO_KEEPALIVE}; return true;
    case QMO_SOCKETOPT_BROADCAST: out = {SOL_SOCKET, SO_BROADCAST}; return true;
    case QMO_SOCKETOPT_ADD_MEMBERSHIP: out = {IPPROTO_IP, IP_ADD_MEMBERSHIP}; return true;
    case QMO_SOCKETOPT_DROP_MEMBERSHIP: out = {IPPROTO_IP, IP_DROP_MEMBERSHIP}; return true;
    default: return false;
  }
}

}  // namespace

// Expects a positive errno value. Zero also falls to the default and reads as QMO_ERR_SYSTEM, so
// call it only after a failure. Several errnos share one code, so the mapping cannot be reversed.
int32_t qmoSocketErrorCode_platform(int error) noexcept {
  switch (error) {
    case EPERM: return QMO_SOCKET_ERR_NOT_PERMITTED;
    case EBADF: return QMO_ERR_PARAM;
    case EACCES: return QMO_ERR_NOT_INITIALISED;
    case EINVAL: return QMO_ERR_PARAM;
    case EPIPE: return QMO_SOCKET_ERR_BROKEN_PIPE;
    case EAGAIN: return QMO_SOCKET_ERR_WOULD_BLOCK;
#if EWOULDBLOCK != EAGAIN
    // On Linux both names have the same value, and a second case label with it would not compile;
    // hence the condition around this line.
    case EWOULDBLOCK: return QMO_SOCKET_ERR_WOULD_BLOCK;
#endif
    case EINPROGRESS: return QMO_SOCKET_ERR_IN_PROGRESS;
    case EALREADY: return QMO_SOCKET_ERR_ALREADY;
    case ENOTSOCK: return QMO_SOCKET_ERR_NOT_SOCKET;
    case EPFNOSUPPORT: return QMO_ERR_UNSUPPORTED;
    case EAFNOSUPPORT: return QMO_ERR_UNSUPPORTED;
    case EADDRINUSE: return QMO_SOCKET_ERR_ADDRESS_IN_USE;
    case EADDRNOTAVAIL: return QMO_ERR_PARAM;
    case ENETUNREACH: return QMO_SOCKET_ERR_UNREACHABLE;
    case EHOSTUNREACH: return QMO_SOCKET_ERR_UNREACHABLE;
    case ECONNABORTED: return QMO_SOCKET_ERR_CONNECTION_RESET;
    case ECONNRESET: return QMO_SOCKET_ERR_CONNECTION_RESET;
    case EISCONN: return QMO_SOCKET_ERR_CONNECTED;
    case ENOTCONN: return QMO_SOCKET_ERR_NOT_CONNECTED;
    case ETIMEDOUT: return QMO_SOCKET_ERR_TIMED_OUT;
    case ECONNREFUSED: return QMO_SOCKET_ERR_REFUSED;
    // A failure the table does not name still reads as one.
    default: return QMO_ERR_SYSTEM;
  }
}

void qmoSocketSetup_platform(int32_t fd) noexcept {
  setInt(fd, SOL_SOCKET, SO_KEEPALIVE, qmoConfigGet("SockKeepAlive", 1));
  // The current flags are read and extended, so that other flags on the descriptor survive. Linux
  // does not pass O_NONBLOCK from a listener to an accepted descriptor, which is why accept runs
  // this setup as well.
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int32_t noDelay = qmoConfigGet("SockNoDelay", -1);
  // -1 leaves the system's own choice alone, while 0 explicitly turns the option off.
  if (noDelay != -1) setInt(fd, IPPROTO_TCP, TCP_NODELAY, noDelay);
}

int32_t qmoSocketOpen_platform(int32_t domain, int32_t type) noexcept {
  const int family = systemFamily(domain);
  const int kind = type == 1 ? SOCK_DGRAM : SOCK_STREAM;
  // Local sockets need protocol 0, because Linux refuses the TCP and UDP numbers for that family.
  const int protocol = family == AF_UNIX ? 0 : type == 1 ? IPPROTO_UDP : IPPROTO_TCP;
  const int fd = socket(family, kind, protocol);
  if (fd < 0) return -1;
  qmoSocketSetup_platform(fd);
  return fd;
}

// The path is read back from the descriptor, so this must happen before close. On Linux an
// accepted local socket reports its listener's path: passing `unlinkPath` for one would remove the
// name the listener still uses.
void qmoSocketClose_platform(int32_t fd, bool unlinkPath) noexcept {
  if (fd < 0) return;
  if (unlinkPath) {
    sockaddr_un un{};
    socklen_t length = sizeof un;
    const socklen_t base = offsetof(sockaddr_un, sun_path);
    // An unbound local socket reports only its family, so its length does not exceed `base`. An
    // abstract name starts with a zero byte and has no file to remove.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&un), &length) == 0 && un.sun_family == AF_UNIX && length > base &&
        un.sun_path[0] != '\0') {
      un.sun_path[sizeof un.sun_path - 1] = '\0';
      unlinkSocketPath(un.sun_path);
    }
  }
  close(fd);
}

// The address is converted first, so a path that does not fit fails before any file is touched.
// SO_REUSEADDR has to be set before bind to have an effect, and it is skipped for local addresses.
int32_t qmoSocketBind_platform(int32_t fd, const qmoInetAddress& a, bool reuse, bool& tooLong) noexcept {
  sockaddr_storage sa;
  socklen_t length = 0;
  if (!toSystem(a, sa, length, tooLong)) return -1;
  const bool named = qmoInetIsLocal(a) && a.abstractName == 0 && a.localPath[0] != '\0';
  // A stale socket at the path would make the bind fail; anything else there stays.
  if (named) unlinkSocketPath(reinterpret_cast<const sockaddr_un&>(sa).sun_path);
  if (!qmoInetIsLocal(a) && reuse) {
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return -1;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), length) != 0) return -1;
  // The file mode bind gives is cut by the process's umask, and connecting to a local socket needs
  // write permission on its file. This opens it to other users; a failure here does not fail the
  // bind.
  if (named) chmod(reinterpret_cast<const sockaddr_un&>(sa).sun_path, 0666);
  return 0;
}

// With a non-blocking descriptor, -1 with errno EINPROGRESS means the connect is under way; the
// tick later polls for writability and asks for its result.
int32_t qmoSocketConnect_platform(int32_t fd, const qmoInetAddress& a, bool& tooLong) noexcept {
  sockaddr_storage sa;
  socklen_t length = 0;
  if (!toSystem(a, sa, length, tooLong)) return -1;
  return connect(fd, reinterpret_cast<const sockaddr*>(&sa), length) == 0 ? 0 : -1;
}

// Unlike its neighbours this returns a positive errno, not -1. Reading SO_ERROR also clears it, so
// a second call can report 0 after a failed connect; read it once and keep the answer.
int32_t qmoSocketConnectResult_platform(int32_t fd) noexcept {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int32_t qmoSocketListen_platform(int32_t fd, int32_t backlog) noexcept { return listen(fd, backlog) == 0 ? 0 : -1; }

int32_t qmoSocketAccept_platform(int32_t fd, qmoInetAddress* peer) noexcept {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  const int accepted = accept(fd, reinterpret_cast<sockaddr*>(&sa), &length);
  if (accepted < 0) return -1;
  qmoSocketSetup_platform(accepted);
  // The kernel may report a length larger than the storage, so it is capped before the conversion
  // reads that many bytes.
  if (peer != nullptr) SockToQmoInetAddr(peer, &sa, std::min<size_t>(length, sizeof sa));
  return accepted;
}

// MSG_NOSIGNAL makes a broken connection fail with EPIPE whatever the process does with SIGPIPE.
// `length` must not be negative, as the cast would make it huge.
int64_t qmoSocketSend_platform(int32_t fd, const void* buffer, int32_t length) noexcept {
  return send(fd, buffer, size_t(length), MSG_NOSIGNAL);
}

// On a stream, 0 for a nonzero `length` means the peer has ended its side; -1 with EAGAIN means
// nothing has arrived yet.
int64_t qmoSocketRecv_platform(int32_t fd, void* buffer, int32_t length) noexcept {
  return recv(fd, buffer, size_t(length), 0);
}

int64_t qmoSocketSendTo_platform(int32_t fd, const void* buffer, int32_t length, const qmoInetAddress& to,
                                 bool& tooLong) noexcept {
  sockaddr_storage sa;
  socklen_t saLength = 0;
  if (!toSystem(to, sa, saLength, tooLong)) return -1;
  return sendto(fd, buffer, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), saLength);
}

// Meant for datagram descriptors: on a TCP stream, Linux discards the received bytes under
// MSG_TRUNC instead of storing them.
int64_t qmoSocketRecvFrom_platform(int32_t fd, void* buffer, int32_t length, qmoInetAddress* from) noexcept {
  sockaddr_storage sa{};
  socklen_t saLength = sizeof sa;
  // MSG_TRUNC answers a datagram's whole length; the caller gets what its buffer holds.
  const ssize_t n = recvfrom(fd, buffer, size_t(length), MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &saLength);
  if (n < 0) return -1;
  if (from != nullptr) SockToQmoInetAddr(from, &sa, std::min<size_t>(saLength, sizeof sa));
  // A 1500-byte datagram read into 512 bytes gives n = 1500 and returns 512; the remaining 988
  // bytes are lost.
  return std::min<int64_t>(n, length);
}

int32_t qmoSocketName_platform(int32_t fd, bool peer, qmoInetAddress* address) noexcept {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &length)
                     : getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
  if (r != 0) return -1;
  if (address != nullptr) SockToQmoInetAddr(address, &sa, std::min<size_t>(length, sizeof sa));
  return 0;
}

int32_t qmoSocketPoll_platform(qmoSocketPoll* entries, uint32_t count) noexcept {
  pollfd fds[kPollBatch];
  // Entries past the batch are not polled and keep the result fields they came with.
  if (count > kPollBatch) count = kPollBatch;
  for (uint32_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].descriptor;
    fds[i].events = short((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    fds[i].revents = 0;
  }
  const int ready = poll(fds, nfds_t(count), 0);
  if (ready < 0) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    const short r = fds[i].revents;
    // poll reports these two even when they were not asked for. They count as ready in the wanted
    // directions only: a refused connect that waits for writing becomes writable, so the tick goes
    // on to fetch its error.
    const bool failed = (r & (POLLERR | POLLHUP)) != 0;
    entries[i].readable = entries[i].wantRead && ((r & POLLIN) != 0 || failed);
    entries[i].writable = entries[i].wantWrite && ((r & POLLOUT) != 0 || failed);
  }
  return ready;
}

int32_t qmoSocketSetOption_platform(int32_t fd, int32_t option, const void* value, uint32_t length) noexcept {
  Option o{};
  if (!systemOption(option, o)) {
    errno = EINVAL;
    return -1;
  }
  return setsockopt(fd, o.level, o.name, value, socklen_t(length)) == 0 ? 0 : -1;
}

int32_t qmoSocketGetOption_platform(int32_t fd, int32_t option, void* value, uint32_t* length) noexcept {
  Option o{};
  if (!systemOption(option, o)) {
    errno = EINVAL;
    return -1;
  }
  // `length` holds the buffer size on entry and the stored size on return; it is left unchanged on
  // failure.
  socklen_t n = *length;
  if (getsockopt(fd, o.level, o.name, value, &n) != 0) return -1;
  *length = uint32_t(n);
  return 0;
}

int32_t qmoSocketNetworkType_platform() noexcept {
  namespace p = quillon::platform;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  uint32_t flags = 0;
  // The function is noexcept, so an exception escaping from the reachability code would end the
  // process; it is answered as no network instead.
  try {
    auto watch = p::Reachability::reachabilityWithAddress(&any, sizeof any);
    if (!watch || !watch->getFlags(&flags)) return 0;
  } catch (...) {
    return 0;
  }
  if ((flags & p::kReachabilityReachable) == 0) return 0;
  if ((flags & p::kReachabilityIsDirect) != 0 && qmoConfigGetBool("IOSUnreachableIndirect", 0) != 0) return 0;
  // Must come before the connection-required test: a transient network that also needs a
  // connection answers 8, where the next line could turn it into 0.
  if ((flags & p::kReachabilityTransientConnection) != 0) return 8;
  if ((flags & p::kReachabilityConnectionRequired) != 0 && (flags & p::kReachabilityIsWWAN) == 0) return 0;
  return 3;
}

bool qmoSocketHostText_platform(int32_t selector, char* buffer, uint32_t size) noexcept {
  if (buffer == nullptr || size == 0) return false;
  std::memset(buffer, 0, size);
  // Selectors other than 3 get the host name, so the caller must filter them. The last byte is
  // then forced to zero, because a name that does not fit may come back unterminated.
  const int r = selector == 3 ? getdomainname(buffer, size) : gethostname(buffer, size);
  buffer[size - 1] = '\0';
  return r == 0;
}

// This applies to the whole process and replaces a SIGPIPE handler installed earlier, so writes to
// pipes outside this module are affected as well.
void qmoSocketInit_platform() noexcept { signal(SIGPIPE, SIG_IGN); }
