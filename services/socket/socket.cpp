// The socket entries of the hosted program: the slot table, create and close, bind,
// listen, accept, connect, the data transfers, the registrations for readiness and the
// address queries.
#include "services/socket/socket.h"

#include <cerrno>
#include <cstring>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/thread/thread.h"
#include "services/socket/socket_internal.h"
#include "services/socket/socket_platform.h"

// Gives the hosted program integer handles for a fixed table of sockets and turns its calls into
// platform calls on the slot's descriptor. Entries that take a handle resolve it first; when one
// fails, the reason goes to the module's error record and the return value tells only of the
// failure. Create and accept check for room, take a free slot and install the descriptor, and
// close undoes this and drops the socket's callbacks. A connect still in progress, or an accept
// with nothing waiting, is followed up through callbacks keyed by the handle.
qmoSocketGlobals g_qmoSocketGlobals;

namespace quillon::socket {
namespace {

qmoSocketGlobals& g() noexcept { return g_qmoSocketGlobals; }

bool started() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_SOCKET); }

// Module started and handle valid, else the code and null.
qmoSocket* checked(int32_t handle) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED, 1);
    return nullptr;
  }
  qmoSocket* s = find(handle);
  if (s == nullptr) fail(QMO_ERR_PARAM, 2);
  return s;
}

// Create and accept ask this before they obtain a descriptor, so takeSlot then finds a slot and no
// new descriptor is left without one.
bool tableFull() noexcept { return g().activeCount >= uint32_t(QMO_SOCKET_MAX); }

// A free slot searched from the hint, or -1.
int32_t takeSlot() noexcept {
  // The hint grows by one for each slot taken and wraps by the modulo: a hint of 37 starts at slot
  // 5, and if 5 and 6 are in use, slot 7 is returned and the hint becomes 38.
  const uint64_t start = g().hint % QMO_SOCKET_MAX;
  for (int32_t i = 0; i < QMO_SOCKET_MAX; ++i) {
    const int32_t slot = int32_t((start + uint64_t(i)) % QMO_SOCKET_MAX);
    if (g().inUse[slot] != 0) continue;
    ++g().hint;
    return slot;
  }
  return -1;
}

int32_t install(int32_t slot, int32_t fd, int32_t type, int32_t domain) noexcept {
  qmoSocket& s = g().sockets[slot];
  std::memset(&s, 0, sizeof s);
  s.descriptor = fd;
  s.type = type;
  s.domain = domain;
  g().inUse[slot] = 1;
  // The serial moves here and again on close, so a value noted for one socket no longer matches
  // once the slot has passed to another.
  ++g().serial[slot];
  // A bit left over from the slot's last socket would count as an event still queued and keep the
  // new socket's event of that id from being raised.
  g().pending[slot].store(0);
  g().active[g().activeCount++] = &s;
  return QMO_SOCKET_HANDLE_BASE + slot;
}

// An address of the other internet family replaces the descriptor by one of that
// family; the recorded domain stays.
void switchFamily(qmoSocket& s, const qmoInetAddress& a) noexcept {
  // Only a socket created as IPv4 or IPv6 can switch; local sockets, and accepted ones with their
  // domain of 0, keep their descriptor.
  const bool otherFamily = (s.domain == QMO_INET_FAMILY_IPV6 && a.kind == QMO_INET_IPV4) ||
                           (s.domain == QMO_INET_FAMILY_IPV4 && a.kind == QMO_INET_IPV6);
  if (!otherFamily) return;
  qmoSocketClose_platform(s.descriptor, false);
  const int32_t domain = qmoInetIsLocal(a)  ? QMO_INET_FAMILY_LOCAL
                         : qmoInetIsIPv6(a) ? QMO_INET_FAMILY_IPV6
                                            : QMO_INET_FAMILY_IPV4;
  s.descriptor = qmoSocketOpen_platform(domain, s.type);
  // The old descriptor is already closed, so a failed open leaves a negative one in the slot. Bind
  // and connect test for that before they go on.
  if (s.descriptor < 0) failSystem(errno);
}

// Removes a registration of the calling thread for this socket without recording
// that there was none.
void unregisterQuietly(int32_t handle, int32_t callbackId, qmoCallback fn) noexcept {
  void* instance = instanceOf(handle);
  if (!qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, callbackId, instance, qmoThreadGetCurrent_internal())) return;
  qmoCallbacksUnRegister(QMO_DEVICE_SOCKET, QMO_SOCKET_CALLBACK_COUNT, callbackId, fn, instance);
  qmoErrorGet(QMO_DEVICE_SOCKET);  // a miss of this function among others is no error here
}

bool badBuffer(const void* buffer, int32_t length) noexcept {
  // A null buffer is accepted with a length of 0; a negative length is refused whatever the
  // buffer.
  if (length < 0 || (buffer == nullptr && length > 0)) {
    fail(QMO_ERR_PARAM, 1);
    return true;
  }
  return false;
}

// Must directly follow the platform call, since errno still has to be that call's. The narrowing
// loses nothing, as a transfer is no longer than the int32_t length asked for.
int32_t transferred(int64_t n) noexcept {
  if (n < 0) {
    failSystem(errno);
    return -1;
  }
  return int32_t(n);
}

}  // namespace

qmoSocket* find(int32_t handle) noexcept {
  // The range is checked before the handle becomes an index: 3000 to 3031 map to slots 0 to 31,
  // and anything else would read outside the table.
  if (handle < QMO_SOCKET_HANDLE_BASE || handle >= QMO_SOCKET_HANDLE_BASE + QMO_SOCKET_MAX) return nullptr;
  const int32_t slot = handle - QMO_SOCKET_HANDLE_BASE;
  return g().inUse[slot] != 0 ? &g().sockets[slot] : nullptr;
}

// Works by the pointer's distance from the start of the table, so s must point into it: the sixth
// slot, index 5, gives 3005.
int32_t handleOf(const qmoSocket* s) noexcept { return QMO_SOCKET_HANDLE_BASE + int32_t(s - g().sockets); }
// The number itself serves as the callback instance and is not an address to follow.
void* instanceOf(int32_t handle) noexcept { return reinterpret_cast<void*>(intptr_t(handle)); }

void fail(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(QMO_DEVICE_SOCKET, code, priority); }

void failSystem(int error, int32_t priority) noexcept {
  // Would-block is the ordinary answer of a non-blocking socket with nothing to do yet, hence its
  // lower priority than a real failure.
  fail(qmoSocketErrorCode_platform(error), error == EAGAIN || error == EWOULDBLOCK ? 0 : priority);
}

}  // namespace quillon::socket

namespace sk = quillon::socket;

namespace {

// The first attempt of a connect: true when it connected at once.
bool firstAttempt(int32_t handle, qmoSocket& s) noexcept {
  sk::switchFamily(s, s.target);
  bool tooLong = false;
  s.connecting = 0;
  if (s.descriptor >= 0 && qmoSocketConnect_platform(s.descriptor, s.target, tooLong) == 0) {
    s.bound = 1;
    const int32_t ok = 0;
    sk::raise(handle, QMO_SOCKET_CALLBACK_CONNECT, &ok);
    return true;
  }
  // With a negative descriptor the connect above was never tried, so errno would be left from some
  // other call; EBADF stands in for it.
  const int error = s.descriptor >= 0 ? errno : EBADF;
  // The system says this when the socket is already connected, so a repeated connect succeeds and
  // raises the event like a first one.
  if (error == EISCONN) {
    s.bound = 1;
    const int32_t ok = 0;
    sk::raise(handle, QMO_SOCKET_CALLBACK_CONNECT, &ok);
    return true;
  }
  if (error == EINPROGRESS || error == EALREADY || error == EAGAIN) {
    // Its outcome is raised by the tick once the descriptor reports it.
    s.connecting = 1;
    // The caller gets a failure although the connect is under way; these two codes tell it apart
    // from one that was refused.
    sk::fail(error == EALREADY ? QMO_SOCKET_ERR_ALREADY : QMO_SOCKET_ERR_IN_PROGRESS, 1);
    return false;
  }
  sk::fail(tooLong ? QMO_ERR_PARAM : qmoSocketErrorCode_platform(error), 1);
  // The event's result is 0 for connected and 1 for failed, so a callback also learns of an
  // attempt that ended at once.
  const int32_t failed = 1;
  sk::raise(handle, QMO_SOCKET_CALLBACK_CONNECT, &failed);
  return false;
}

}  // namespace

extern "C" {

qmoResult qmoSocketInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_SOCKET, &g_qmoSocketGlobals, sizeof g_qmoSocketGlobals);
  // Zero is a valid descriptor number, so free slots are marked with -1 instead; slots in use keep
  // theirs.
  for (int32_t slot = 0; slot < QMO_SOCKET_MAX; ++slot)
    if (g_qmoSocketGlobals.inUse[slot] == 0) g_qmoSocketGlobals.sockets[slot].descriptor = -1;
  qmoSocketInit_platform();
  return QMO_SUCCESS;
}

void qmoSocketTerminate() noexcept {
  qmoSocketGlobals& g = g_qmoSocketGlobals;
  // Descriptors are closed before the tables are cleared, because the tables hold the only record
  // of which are open.
  for (int32_t slot = 0; slot < QMO_SOCKET_MAX; ++slot) {
    if (g.inUse[slot] == 0) continue;
    qmoSocket& s = g.sockets[slot];
    qmoSocketClose_platform(s.descriptor, s.domain == QMO_INET_FAMILY_LOCAL);
  }
  qmoInetLookupShutdown();
  std::memset(g.inUse, 0, sizeof g.inUse);
  std::memset(static_cast<void*>(g.sockets), 0, sizeof g.sockets);
  std::memset(static_cast<void*>(g.active), 0, sizeof g.active);
  g.activeCount = 0;
  g.hint = 0;
  for (auto& p : g.pending) p.store(0);
  qmoFreeGlobals(QMO_GLOBALS_SOCKET, &g, sizeof g);
}

int32_t qmoSocketCreate(int32_t type, int32_t domain) noexcept {
  if (!sk::started()) {
    sk::fail(QMO_ERR_NOT_INITIALISED, 1);
    return 0;
  }
  // Domain 0 means the default, IPv4, and is replaced before the check so that the slot records
  // the real domain.
  if (domain == 0) domain = QMO_INET_FAMILY_IPV4;
  if ((domain != QMO_INET_FAMILY_LOCAL && domain != QMO_INET_FAMILY_IPV4 && domain != QMO_INET_FAMILY_IPV6) || type < 0 ||
      type > 2) {
    sk::fail(QMO_ERR_PARAM, 1);
    return 0;
  }
  // Failures return 0, which cannot be mistaken for a handle because handles start at 3000.
  if (sk::tableFull()) {
    sk::fail(QMO_ERR_NO_SLOT, 1);
    return 0;
  }
  const int32_t fd = qmoSocketOpen_platform(domain, type);
  if (fd < 0) {
    sk::failSystem(errno);
    return 0;
  }
  return sk::install(sk::takeSlot(), fd, type, domain);
}

qmoResult qmoSocketClose(int32_t handle) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return QMO_FAILURE;
  // Callbacks are keyed by the handle, and the next socket in this slot gets the same handle; a
  // registration left behind would then answer for that socket.
  qmoCallbacksUnRegisterDevice(QMO_DEVICE_SOCKET, sk::instanceOf(handle));
  qmoSocketClose_platform(s->descriptor, s->domain == QMO_INET_FAMILY_LOCAL);
  s->descriptor = -1;
  qmoSocketGlobals& g = g_qmoSocketGlobals;
  uint32_t at = 0;
  while (at < g.activeCount && g.active[at] != s) ++at;
  if (at == g.activeCount) {
    sk::fail(QMO_ERR_PARAM, 1);
  } else {
    // Closes the gap so that the list keeps its order: with 4 active and the second one closing, 2
    // pointers move down and the fourth place is nulled.
    std::memmove(&g.active[at], &g.active[at + 1], (g.activeCount - at - 1) * sizeof g.active[0]);
    g.active[--g.activeCount] = nullptr;
  }
  const int32_t slot = handle - QMO_SOCKET_HANDLE_BASE;
  // From here on find refuses the handle, until install uses the slot again.
  g.inUse[slot] = 0;
  ++g.serial[slot];
  g.pending[slot].store(0);
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  // The clearing above left 0, a valid descriptor number, so the closed mark is set again.
  s->descriptor = -1;
  return QMO_SUCCESS;
}

qmoResult qmoSocketBind(int32_t handle, const qmoInetAddress* address, int32_t reuseAddress) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return QMO_FAILURE;
  qmoInetAddress a{};
  if (address != nullptr) {
    a = *address;
  } else {
    // Without an address the socket binds to a zeroed one of its own domain; an accepted socket,
    // with domain 0, counts as IPv4.
    a.kind = s->domain == QMO_INET_FAMILY_LOCAL  ? QMO_INET_LOCAL
             : s->domain == QMO_INET_FAMILY_IPV6 ? QMO_INET_IPV6
                                                 : QMO_INET_IPV4;
  }
  // Refused before switchFamily runs, which could otherwise close the bound descriptor and lose
  // its binding.
  if (s->bound != 0) {
    sk::fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  sk::switchFamily(*s, a);
  // switchFamily has already recorded the error.
  if (s->descriptor < 0) return QMO_FAILURE;
  // An address of no set family did not cause a switch, so it takes the family of the recorded
  // domain.
  if (!qmoInetIsLocal(a) && a.kind == QMO_INET_ANY)
    a.kind = s->domain == QMO_INET_FAMILY_IPV6 ? QMO_INET_IPV6 : QMO_INET_IPV4;
  bool tooLong = false;
  if (qmoSocketBind_platform(s->descriptor, a, reuseAddress != 0, tooLong) != 0) {
    if (tooLong)
      sk::fail(QMO_ERR_PARAM, 1);
    else
      sk::failSystem(errno);
    return QMO_FAILURE;
  }
  s->bound = 1;
  return QMO_SUCCESS;
}

qmoResult qmoSocketListen(int32_t handle, int32_t backlog) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return QMO_FAILURE;
  if (qmoSocketListen_platform(s->descriptor, backlog) != 0) {
    sk::failSystem(errno);
    return QMO_FAILURE;
  }
  s->acceptArmed = 1;
  return QMO_SUCCESS;
}

int32_t qmoSocketAccept(int32_t handle, qmoInetAddress* peer, qmoCallback fn, void* userData) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return 0;
  // Checked before the system is asked, so with a full table the waiting connection is not taken
  // and then lost.
  if (sk::tableFull()) {
    sk::fail(QMO_ERR_NO_SLOT, 1);
    return 0;
  }
  // A registration of fn from an earlier try is dropped first: success needs none, and a failure
  // below registers fn afresh with the present userData.
  sk::unregisterQuietly(handle, QMO_SOCKET_CALLBACK_ACCEPT, fn);
  const int32_t fd = qmoSocketAccept_platform(s->descriptor, peer);
  if (fd < 0) {
    // The error is recorded before registering, which could change errno. Priority 0 applies to
    // every failure here, not only to would-block.
    sk::failSystem(errno, 0);
    if (fn != nullptr) qmoSocketRegisterSpecific(sk::instanceOf(handle), QMO_SOCKET_CALLBACK_ACCEPT, fn, userData);
    return 0;
  }
  s->acceptArmed = 1;
  // The new socket is a stream with domain 0, so it is never switched to another family.
  return sk::install(sk::takeSlot(), fd, 0, 0);
}

qmoResult qmoSocketConnect(int32_t handle, const qmoInetAddress* address, qmoCallback fn, void* userData) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return QMO_FAILURE;
  if (address == nullptr) {
    sk::fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  // Registered before the attempt, because firstAttempt may raise the connect event before it
  // returns.
  if (fn != nullptr) {
    sk::unregisterQuietly(handle, QMO_SOCKET_CALLBACK_CONNECT, fn);
    qmoSocketRegisterSpecific(sk::instanceOf(handle), QMO_SOCKET_CALLBACK_CONNECT, fn, userData);
  }
  // firstAttempt takes the address from the slot, so it has to be stored first.
  s->target = *address;
  return firstAttempt(handle, *s) ? QMO_SUCCESS : QMO_FAILURE;
}

int32_t qmoSocketSend(int32_t handle, const void* buffer, int32_t length, int32_t) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return -1;
  if (sk::badBuffer(buffer, length)) return -1;
  return sk::transferred(qmoSocketSend_platform(s->descriptor, buffer, length));
}

int32_t qmoSocketRecv(int32_t handle, void* buffer, int32_t length, int32_t) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return -1;
  if (sk::badBuffer(buffer, length)) return -1;
  return sk::transferred(qmoSocketRecv_platform(s->descriptor, buffer, length));
}

int32_t qmoSocketSendTo(int32_t handle, const void* buffer, int32_t length, int32_t,
                        const qmoInetAddress* destination) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return -1;
  if (s->type != 1) {
    sk::fail(QMO_ERR_UNSUPPORTED, 1);
    return -1;
  }
  if (destination == nullptr) {
    sk::fail(QMO_ERR_PARAM, 1);
    return -1;
  }
  if (sk::badBuffer(buffer, length)) return -1;
  sk::switchFamily(*s, *destination);
  bool tooLong = false;
  const int64_t n = qmoSocketSendTo_platform(s->descriptor, buffer, length, *destination, tooLong);
  // The system gives an unbound datagram socket a local port when it sends. Marking it bound lets
  // qmoSocketRecvFrom through from now on and makes a later bind fail.
  s->bound = 1;
  if (n < 0 && tooLong) {
    sk::fail(QMO_ERR_PARAM, 1);
    return -1;
  }
  return sk::transferred(n);
}

int32_t qmoSocketRecvFrom(int32_t handle, void* buffer, int32_t length, int32_t, qmoInetAddress* sender) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return -1;
  if (s->type != 1) {
    sk::fail(QMO_ERR_UNSUPPORTED, 1);
    return -1;
  }
  // Until a bind, a connect or a first send has marked the socket bound, it has no local port at
  // which a datagram could arrive.
  if (s->bound == 0) {
    sk::fail(QMO_ERR_PARAM, 1);
    return -1;
  }
  if (sk::badBuffer(buffer, length)) return -1;
  return sk::transferred(qmoSocketRecvFrom_platform(s->descriptor, buffer, length, sender));
}

qmoResult qmoSocketReadable(int32_t handle, qmoCallback fn, void* userData) noexcept {
  if (sk::checked(handle) == nullptr) return QMO_FAILURE;
  // Nothing is tested here: a socket that is readable already is reported through the callback
  // too, not by the return value.
  return qmoSocketRegisterSpecific(sk::instanceOf(handle), QMO_SOCKET_CALLBACK_READABLE, fn, userData);
}

qmoResult qmoSocketWritable(int32_t handle, qmoCallback fn, void* userData) noexcept {
  if (sk::checked(handle) == nullptr) return QMO_FAILURE;
  return qmoSocketRegisterSpecific(sk::instanceOf(handle), QMO_SOCKET_CALLBACK_WRITABLE, fn, userData);
}

qmoResult qmoSocketGetPeerName(int32_t handle, qmoInetAddress* address) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return QMO_FAILURE;
  // The flag picks the end of the connection: true for the peer's address here, false for the
  // socket's own in qmoSocketGetLocalName.
  if (qmoSocketName_platform(s->descriptor, true, address) != 0) {
    sk::failSystem(errno);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

qmoResult qmoSocketGetLocalName(int32_t handle, qmoInetAddress* address) noexcept {
  qmoSocket* s = sk::checked(handle);
  if (s == nullptr) return QMO_FAILURE;
  if (qmoSocketName_platform(s->descriptor, false, address) != 0) {
    sk::failSystem(errno);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

int32_t qmoSocketGetError() noexcept { return qmoErrorGet(QMO_DEVICE_SOCKET); }
const char* qmoSocketGetErrorString() noexcept { return qmoErrorGetString(QMO_DEVICE_SOCKET); }

}  // extern "C"
