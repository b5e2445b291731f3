// The socket module (device 12): non-blocking stream, datagram and local sockets behind
// handles 3000-3031, with connect, accept, readable and writable events raised by the
// tick of every yield and delivered one-shot at the registering thread's next yield;
// the network queries; and the "qmoSocketOpt" extension with six socket options.
// Addresses and name lookup are the inet module's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "services/inet/inet.h"

inline constexpr int32_t QMO_SOCKET_MAX = 32;
inline constexpr int32_t QMO_SOCKET_HANDLE_BASE = 3000;

// The callback ids (qmoSocketCallbackId), the module's own error codes (qmoSocketError),
// the types and domains are the SDK's.
inline constexpr int32_t QMO_SOCKET_CALLBACK_COUNT = 5;

// One slot.
struct qmoSocket {
  int32_t descriptor;  // -1 once closed
  int32_t type;        // 0 stream, 1 datagram, 2 stream
  int32_t domain;      // as created (0 mapped to 2): 1 local, 2 IPv4, 30 IPv6; 0 accepted
  uint8_t bound;
  uint8_t acceptArmed;     // set by listen and every accept, cleared by the accept event
  uint8_t connecting;      // a connect is in progress; its outcome is raised once
  uint8_t noSigPipe;       // option 6 as set (sends never raise the signal anyway)
  qmoInetAddress target;   // the address of the last connect
};
static_assert(offsetof(qmoSocket, type) == 4 && offsetof(qmoSocket, domain) == 8 && offsetof(qmoSocket, bound) == 12 &&
              offsetof(qmoSocket, acceptArmed) == 13 && offsetof(qmoSocket, target) == 16);
static_assert(sizeof(qmoSocket) == 16 + sizeof(qmoInetAddress));

struct qmoSocketGlobals {
  uint8_t inUse[QMO_SOCKET_MAX];
  qmoSocket sockets[QMO_SOCKET_MAX];
  qmoSocket* active[QMO_SOCKET_MAX];  // in order of creation or acceptance
  uint32_t activeCount;
  uint64_t hint;                      // the next search starts at hint mod 32
  uint32_t serial[QMO_SOCKET_MAX];    // moves on with every use of a slot
  // Per slot, one bit per callback id whose event is queued and not yet delivered.
  std::atomic<uint32_t> pending[QMO_SOCKET_MAX];
  char text[64];  // the answer of the last string query
};
static_assert(offsetof(qmoSocketGlobals, sockets) == QMO_SOCKET_MAX);
static_assert(offsetof(qmoSocketGlobals, active) % 8 == 0);

extern qmoSocketGlobals g_qmoSocketGlobals;

extern "C" {

// Device layer.
qmoResult qmoSocketInit() noexcept;
void qmoSocketTerminate() noexcept;
void qmoSocketTick() noexcept;
// The extension registration, run by the extension registry's start.
void qmoSocketOptRegisterExt() noexcept;

// Entries of the hosted program.
int32_t qmoSocketCreate(int32_t type, int32_t domain) noexcept;
qmoResult qmoSocketClose(int32_t handle) noexcept;
qmoResult qmoSocketBind(int32_t handle, const qmoInetAddress* address, int32_t reuseAddress) noexcept;
qmoResult qmoSocketListen(int32_t handle, int32_t backlog) noexcept;
int32_t qmoSocketAccept(int32_t handle, qmoInetAddress* peer, qmoCallback fn, void* userData) noexcept;
qmoResult qmoSocketConnect(int32_t handle, const qmoInetAddress* address, qmoCallback fn, void* userData) noexcept;
int32_t qmoSocketSend(int32_t handle, const void* buffer, int32_t length, int32_t flags) noexcept;
int32_t qmoSocketRecv(int32_t handle, void* buffer, int32_t length, int32_t flags) noexcept;
int32_t qmoSocketSendTo(int32_t handle, const void* buffer, int32_t length, int32_t flags,
                        const qmoInetAddress* destination) noexcept;
int32_t qmoSocketRecvFrom(int32_t handle, void* buffer, int32_t length, int32_t flags, qmoInetAddress* sender) noexcept;
qmoResult qmoSocketReadable(int32_t handle, qmoCallback fn, void* userData) noexcept;
qmoResult qmoSocketWritable(int32_t handle, qmoCallback fn, void* userData) noexcept;
qmoResult qmoSocketGetPeerName(int32_t handle, qmoInetAddress* address) noexcept;
qmoResult qmoSocketGetLocalName(int32_t handle, qmoInetAddress* address) noexcept;
const char* qmoSocketGetString(int32_t selector) noexcept;
int32_t qmoSocketGetInt(int32_t selector) noexcept;
int32_t qmoSocketGetError() noexcept;
const char* qmoSocketGetErrorString() noexcept;

// The "qmoSocketOpt" extension's two entries: options 1-6.
qmoResult qmoSocketSetOpt(int32_t handle, int32_t option, const void* value, int32_t length) noexcept;
qmoResult qmoSocketGetOpt(int32_t handle, int32_t option, void* value, uint32_t* length) noexcept;

}  // extern "C"
