/* Non-blocking sockets. */
#ifndef QUILLON_SOCKET_H
#define QUILLON_SOCKET_H

#include "quillon/types.h"
#include "quillon/inet.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t qmoSocket; /* 0 stands for no socket */

/* Error codes of qmoSocketGetError beyond the common ones (qmoErrorCode). */
typedef enum qmoSocketError {
  QMO_SOCKET_ERR_WOULD_BLOCK = 1000,      /* nothing to read, or no room to write, now */
  QMO_SOCKET_ERR_IN_PROGRESS = 1001,      /* the connect goes on: wait for its callback */
  QMO_SOCKET_ERR_ALREADY = 1002,          /* a connect or name lookup is already under way */
  QMO_SOCKET_ERR_NOT_SOCKET = 1003,
  QMO_SOCKET_ERR_ADDRESS_IN_USE = 1005,
  QMO_SOCKET_ERR_UNREACHABLE = 1006,      /* network or host unreachable */
  QMO_SOCKET_ERR_CONNECTION_RESET = 1007, /* aborted or reset by the peer */
  QMO_SOCKET_ERR_CONNECTED = 1008,        /* connected already */
  QMO_SOCKET_ERR_NOT_CONNECTED = 1009,
  QMO_SOCKET_ERR_BROKEN_PIPE = 1010,
  QMO_SOCKET_ERR_TIMED_OUT = 1011,
  QMO_SOCKET_ERR_REFUSED = 1012,          /* connection refused */
  QMO_SOCKET_ERR_LOOKUP = 1013,           /* the name lookup failed */
  QMO_SOCKET_ERR_NOT_PERMITTED = 1014
} qmoSocketError;

typedef enum qmoSocketType {
  QMO_SOCKET_STREAM = 0,
  QMO_SOCKET_DATAGRAM = 1,
  QMO_SOCKET_STREAM_TCP = 2
} qmoSocketType;

typedef enum qmoSocketDomain {
  QMO_SOCKET_DOMAIN_DEFAULT = 0,
  QMO_SOCKET_DOMAIN_LOCAL = 1,
  QMO_SOCKET_DOMAIN_INET = 2,
  QMO_SOCKET_DOMAIN_INET6 = 30
} qmoSocketDomain;

qmoSocket qmoSocketCreate(qmoSocketType type, qmoSocketDomain domain);
qmoResult qmoSocketClose(qmoSocket socket);
/* address NULL: any address of the socket's family, port 0. */
qmoResult qmoSocketBind(qmoSocket socket, const qmoInetAddress* address, int32_t reuseAddress);
qmoResult qmoSocketListen(qmoSocket socket, int32_t backlog);
/* The callbacks of accept, connect, readable and writable are instance callbacks:
 * called as (the socket as a pointer-sized integer, data, userData) (a qmoInstanceCallback,
 * passed in this parameter's type). Each fires once, inside qmoDeviceYield of the
 * registering thread, after the yield's tick found the socket ready; register again
 * for the next time. connect's data points to a 32-bit result: 0 connected, 1 failed. */
qmoSocket qmoSocketAccept(qmoSocket socket, qmoInetAddress* peer, qmoCallback fn, void* userData);
/* 0 connected at once, 1 in progress or failed. */
qmoResult qmoSocketConnect(qmoSocket socket, const qmoInetAddress* address, qmoCallback fn, void* userData);
/* A NULL callback removes the wait. */
qmoResult qmoSocketReadable(qmoSocket socket, qmoCallback fn, void* userData);
qmoResult qmoSocketWritable(qmoSocket socket, qmoCallback fn, void* userData);
int32_t qmoSocketSend(qmoSocket socket, const void* buffer, int32_t length, int32_t flags);
int32_t qmoSocketRecv(qmoSocket socket, void* buffer, int32_t length, int32_t flags);
int32_t qmoSocketSendTo(qmoSocket socket, const void* buffer, int32_t length, int32_t flags,
                        const qmoInetAddress* destination);
int32_t qmoSocketRecvFrom(qmoSocket socket, void* buffer, int32_t length, int32_t flags, qmoInetAddress* sender);
qmoResult qmoSocketGetPeerName(qmoSocket socket, qmoInetAddress* address);
qmoResult qmoSocketGetLocalName(qmoSocket socket, qmoInetAddress* address);
int32_t qmoSocketGetInt(int32_t selector);
const char* qmoSocketGetString(int32_t selector);
int32_t qmoSocketGetError(void);
const char* qmoSocketGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
