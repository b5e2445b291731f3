/* Non-blocking sockets. */
#ifndef QUILLON_SOCKET_H
#define QUILLON_SOCKET_H

#include "quillon/inet.h"
#include "quillon/socket_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A socket handle; 0 stands for no socket. Every entry below that takes one refuses a handle
 * that names no open socket (0, a closed one, one made before the module last started)
 * with QMO_ERR_PARAM, and with QMO_ERR_NOT_INITIALISED any handle while the module is
 * off: qmoSocketAccept answers 0, the sends and receives -1, the others 1. A closed
 * handle names a socket again once a later create or accept takes its slot. */
typedef int32_t qmoSocketHandle;

qmoSocketHandle qmoSocketCreate(qmoSocketType type, qmoSocketDomain domain);
qmoResult qmoSocketClose(qmoSocketHandle socket);
/* address NULL: any address of the socket's family, port 0 (the system picks the port; a
 * local socket gets an abstract name the system picks). reuseAddress:
 * QMO_SOCKET_REUSE_ADDRESS or 0. */
qmoResult qmoSocketBind(qmoSocketHandle socket, const qmoInetAddress* address, int32_t reuseAddress);
qmoResult qmoSocketListen(qmoSocketHandle socket, int32_t backlog);
/* The callbacks of accept, connect, readable and writable are instance callbacks:
 * called as (the socket as a pointer-sized integer, data, userData) (a qmoInstanceCallback,
 * passed in this parameter's type). Each fires once, inside a yield of the registering
 * thread or a wait of it that takes a suspend (docs/programs/rules.md), after a yield's
 * tick found the socket ready (a connect's outcome known at once is raised by
 * qmoSocketConnect itself, no tick needed); register again for the next time. connect's
 * data points to a 32-bit result: 0 connected, 1 failed. */
qmoSocketHandle qmoSocketAccept(qmoSocketHandle socket, qmoInetAddress* peer, qmoCallback fn, void* userData);
/* 0 connected at once, 1 in progress (QMO_SOCKET_ERR_IN_PROGRESS, or
 * QMO_SOCKET_ERR_ALREADY while an earlier connect of the socket still goes on) or
 * failed. The callback, when given, gets the outcome either way, also one known at once. */
qmoResult qmoSocketConnect(qmoSocketHandle socket, const qmoInetAddress* address, qmoCallback fn, void* userData);
/* A wait is the asking thread's own: another thread's wait on the same socket stays
 * beside it, and each hears the socket ready. A NULL callback removes this thread's
 * waits of that kind on the socket (1 with QMO_ERR_NOT_FOUND when it has none). */
qmoResult qmoSocketReadable(qmoSocketHandle socket, qmoCallback fn, void* userData);
qmoResult qmoSocketWritable(qmoSocketHandle socket, qmoCallback fn, void* userData);
/* The bytes sent; -1 on failure. When there is no room now it is -1 too, with the code
 * QMO_SOCKET_ERR_WOULD_BLOCK (wait with qmoSocketWritable). */
int32_t qmoSocketSend(qmoSocketHandle socket, const void* buffer, int32_t length, int32_t flags);
/* The bytes read, 0 once the peer has closed; -1 on failure. When nothing is there now
 * it is -1 too, with the code QMO_SOCKET_ERR_WOULD_BLOCK (wait with qmoSocketReadable). */
int32_t qmoSocketRecv(qmoSocketHandle socket, void* buffer, int32_t length, int32_t flags);
int32_t qmoSocketSendTo(qmoSocketHandle socket, const void* buffer, int32_t length, int32_t flags,
                        const qmoInetAddress* destination);
int32_t qmoSocketRecvFrom(qmoSocketHandle socket, void* buffer, int32_t length, int32_t flags, qmoInetAddress* sender);
qmoResult qmoSocketGetPeerName(qmoSocketHandle socket, qmoInetAddress* address);
qmoResult qmoSocketGetLocalName(qmoSocketHandle socket, qmoInetAddress* address);
/* A qmoSocketIntSelector. */
int32_t qmoSocketGetInt(int32_t selector);
/* A qmoSocketStringSelector; the empty text on failure. */
const char* qmoSocketGetString(int32_t selector);
int32_t qmoSocketGetError(void);
const char* qmoSocketGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
