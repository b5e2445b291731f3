// The socket tick of every yield: completes connects, raises the accept, readable and
// writable events from one poll, and joins a finished lookup thread. Events are raised
// once until delivered.
#include <cerrno>
#include <cstring>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "services/socket/socket.h"
#include "services/socket/socket_internal.h"
#include "services/socket/socket_platform.h"

namespace {

namespace sk = quillon::socket;

// The completion data of an event: the slot's serial, slot and callback id, so that a
// late completion for a closed socket leaves its successor alone.
void* pendingTag(int32_t slot, int32_t callbackId) noexcept {
  const uint64_t serial = g_qmoSocketGlobals.serial[slot];
  return reinterpret_cast<void*>(uintptr_t((serial << 16) | (uint64_t(slot) << 8) | uint64_t(callbackId)));
}

void delivered(uint32_t, int32_t, void*, void*, int32_t, void* tag) noexcept {
  const auto word = uint64_t(reinterpret_cast<uintptr_t>(tag));
  const auto slot = int32_t((word >> 8) & 0xFF);
  const auto callbackId = int32_t(word & 0xFF);
  if (slot >= QMO_SOCKET_MAX || uint32_t(word >> 16) != uint32_t(g_qmoSocketGlobals.serial[slot])) return;
  g_qmoSocketGlobals.pending[slot].fetch_and(~(1u << callbackId));
}

bool covered(int32_t handle, int32_t callbackId) noexcept {
  return qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, callbackId, sk::instanceOf(handle), nullptr);
}

// One socket of the tick's walk, remembered by handle and serial: a callback delivered
// at once while the tick raises may close it, or open another in its slot.
struct Marked {
  int32_t handle;
  uint32_t serial;
  bool connect;
};

bool stillThere(const Marked& m) noexcept {
  const int32_t slot = m.handle - QMO_SOCKET_HANDLE_BASE;
  return sk::find(m.handle) != nullptr && g_qmoSocketGlobals.serial[slot] == m.serial;
}

}  // namespace

namespace quillon::socket {

void raise(int32_t handle, int32_t callbackId, const int32_t* result) noexcept {
  const int32_t slot = handle - QMO_SOCKET_HANDLE_BASE;
  const uint32_t bit = 1u << callbackId;
  if ((g_qmoSocketGlobals.pending[slot].fetch_or(bit) & bit) != 0) return;
  int32_t data = result != nullptr ? *result : 0;
  qmoCallbacksEnqueue(QMO_DEVICE_SOCKET, callbackId, result != nullptr ? &data : nullptr,
                      result != nullptr ? uint32_t(sizeof data) : 0, instanceOf(handle), 1, delivered,
                      pendingTag(slot, callbackId));
}

}  // namespace quillon::socket

extern "C" void qmoSocketTick() noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_SOCKET)) {
    sk::fail(QMO_ERR_NOT_INITIALISED, 1);
    return;
  }
  qmoInetLookupReap();

  qmoSocketGlobals& g = g_qmoSocketGlobals;
  Marked marked[QMO_SOCKET_MAX];
  qmoSocketPoll polls[QMO_SOCKET_MAX];
  uint32_t count = 0;
  for (uint32_t i = 0; i < g.activeCount && count < uint32_t(QMO_SOCKET_MAX); ++i) {
    qmoSocket& s = *g.active[i];
    const int32_t handle = sk::handleOf(&s);
    if (s.descriptor < 0) continue;
    const bool connect = s.connecting != 0 && covered(handle, QMO_SOCKET_CALLBACK_CONNECT);
    const bool read = s.acceptArmed != 0 || covered(handle, QMO_SOCKET_CALLBACK_READABLE);
    const bool write = covered(handle, QMO_SOCKET_CALLBACK_WRITABLE);
    if (!connect && !read && !write) continue;
    marked[count] = {handle, g.serial[handle - QMO_SOCKET_HANDLE_BASE], connect};
    polls[count] = {s.descriptor, uint8_t(read), uint8_t(connect || write), 0, 0};
    ++count;
  }
  if (count == 0) return;
  const int32_t ready = qmoSocketPoll_platform(polls, count);
  if (ready < 0) {
    sk::failSystem(errno, 1);
    return;
  }
  if (ready == 0) return;

  for (uint32_t i = 0; i < count; ++i) {
    const Marked& m = marked[i];
    const qmoSocketPoll& p = polls[i];
    if (!stillThere(m)) continue;
    qmoSocket* s = sk::find(m.handle);
    if (m.connect && p.writable) {
      // The outcome of the connect, once: the descriptor's pending error says it.
      s->connecting = 0;
      const int32_t result = qmoSocketConnectResult_platform(s->descriptor) == 0 ? 0 : 1;
      if (result == 0) s->bound = 1;
      sk::raise(m.handle, QMO_SOCKET_CALLBACK_CONNECT, &result);
      if (!stillThere(m)) continue;
    }
    if (p.writable && covered(m.handle, QMO_SOCKET_CALLBACK_WRITABLE)) {
      sk::raise(m.handle, QMO_SOCKET_CALLBACK_WRITABLE);
      if (!stillThere(m)) continue;
    }
    if (p.readable) {
      s = sk::find(m.handle);
      if (s->acceptArmed != 0) {
        s->acceptArmed = 0;
        sk::raise(m.handle, QMO_SOCKET_CALLBACK_ACCEPT);
        if (!stillThere(m)) continue;
      }
      sk::raise(m.handle, QMO_SOCKET_CALLBACK_READABLE);
    }
  }
}
