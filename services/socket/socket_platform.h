// The system side of the socket module: Linux descriptors, the error mapping, the
// readiness poll and the network's reachability. Failing calls return -1 (or 1) with
// errno set.
#pragma once

#include <cstdint>

#include "services/inet/inet.h"

// What the tick asks of one descriptor, and what it found.
struct qmoSocketPoll {
  int32_t descriptor;
  uint8_t wantRead;
  uint8_t wantWrite;
  uint8_t readable;  // data, a connection to accept, an end or an error
  uint8_t writable;  // room to send, a finished connect, or an error
};
static_assert(sizeof(qmoSocketPoll) == 8);

// The module's code for a system errno: every errno maps to a nonzero code.
int32_t qmoSocketErrorCode_platform(int error) noexcept;

// A new non-blocking descriptor of the hosted program's domain (1, 2, 30) and type,
// set up with the configured socket parameters.
int32_t qmoSocketOpen_platform(int32_t domain, int32_t type) noexcept;
// The same parameters for an accepted descriptor.
void qmoSocketSetup_platform(int32_t descriptor) noexcept;
// Closes the descriptor; with `unlinkPath` a named local address it was bound to is
// removed when that path is still a socket.
void qmoSocketClose_platform(int32_t descriptor, bool unlinkPath) noexcept;

// 0 or -1; a local path too long for the system's address fails with EINVAL
// (`tooLong` set).
int32_t qmoSocketBind_platform(int32_t descriptor, const qmoInetAddress& address, bool reuse, bool& tooLong) noexcept;
int32_t qmoSocketConnect_platform(int32_t descriptor, const qmoInetAddress& address, bool& tooLong) noexcept;
// The pending error of a connect in progress (SO_ERROR): 0 connected.
int32_t qmoSocketConnectResult_platform(int32_t descriptor) noexcept;
int32_t qmoSocketListen_platform(int32_t descriptor, int32_t backlog) noexcept;
// A new descriptor, or -1; the peer's address into `peer` when given.
int32_t qmoSocketAccept_platform(int32_t descriptor, qmoInetAddress* peer) noexcept;

int64_t qmoSocketSend_platform(int32_t descriptor, const void* buffer, int32_t length) noexcept;
int64_t qmoSocketRecv_platform(int32_t descriptor, void* buffer, int32_t length) noexcept;
int64_t qmoSocketSendTo_platform(int32_t descriptor, const void* buffer, int32_t length, const qmoInetAddress& to,
                                 bool& tooLong) noexcept;
// The bytes stored (a longer datagram is cut to the buffer), or -1.
int64_t qmoSocketRecvFrom_platform(int32_t descriptor, void* buffer, int32_t length, qmoInetAddress* from) noexcept;
int32_t qmoSocketName_platform(int32_t descriptor, bool peer, qmoInetAddress* address) noexcept;

// One poll of the descriptors with a zero timeout: the number ready, or -1.
int32_t qmoSocketPoll_platform(qmoSocketPoll* entries, uint32_t count) noexcept;

// Options 1-5 of the extension as system options: 0 or -1.
int32_t qmoSocketSetOption_platform(int32_t descriptor, int32_t option, const void* value, uint32_t length) noexcept;
int32_t qmoSocketGetOption_platform(int32_t descriptor, int32_t option, void* value, uint32_t* length) noexcept;

// 0 no network, 3 a network, 8 a connection made on demand.
int32_t qmoSocketNetworkType_platform() noexcept;
// The domain name (selector 3) or host name (4) into the buffer; false on failure.
bool qmoSocketHostText_platform(int32_t selector, char* buffer, uint32_t size) noexcept;
// Broken connections must not end the process: the broken-pipe signal is ignored.
void qmoSocketInit_platform() noexcept;
