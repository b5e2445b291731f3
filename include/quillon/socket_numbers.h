/* The socket module's numbers, read by hosted programs (through socket.h) and by the
 * runtime alike. */
#ifndef QUILLON_SOCKET_NUMBERS_H
#define QUILLON_SOCKET_NUMBERS_H

#include "quillon/inet_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of qmoSocketGetError beyond the common ones (qmoErrorCode). */
typedef QMO_ENUM(qmoSocketError, int32_t) {
  QMO_SOCKET_ERR_WOULD_BLOCK = 1000,      /* nothing to read or to accept, or no room to
                                             write, now */
  QMO_SOCKET_ERR_IN_PROGRESS = 1001,      /* the connect goes on: wait for its callback */
  QMO_SOCKET_ERR_ALREADY = 1002,          /* a connect or name lookup is already under way */
  QMO_SOCKET_ERR_NOT_SOCKET = 1003,       /* the system's descriptor is no socket */
  QMO_SOCKET_ERR_ADDRESS_IN_USE = 1005,   /* a bind to an internet address or an abstract name
                                             another socket holds, or to a local path where a
                                             file that is no socket is (a socket file at the
                                             path is replaced, held or not) */
  QMO_SOCKET_ERR_UNREACHABLE = 1006,      /* network or host unreachable */
  QMO_SOCKET_ERR_CONNECTION_RESET = 1007, /* aborted or reset by the peer */
  QMO_SOCKET_ERR_CONNECTED = 1008,        /* connected already */
  QMO_SOCKET_ERR_NOT_CONNECTED = 1009,    /* a receive on an internet stream, or a send on a
                                             local one, not connected (a receive on a local
                                             stream not connected: QMO_ERR_PARAM) */
  QMO_SOCKET_ERR_BROKEN_PIPE = 1010,      /* a send on a connection the peer has closed, or on
                                             an internet stream never connected */
  QMO_SOCKET_ERR_TIMED_OUT = 1011,        /* the system gave up on the connection */
  QMO_SOCKET_ERR_REFUSED = 1012,          /* connection refused */
  QMO_SOCKET_ERR_LOOKUP = 1013,           /* the name lookup failed */
  QMO_SOCKET_ERR_NOT_PERMITTED = 1014     /* the system did not permit the operation */
} qmoSocketError;

typedef QMO_ENUM(qmoSocketType, int32_t) {
  QMO_SOCKET_STREAM = 0,
  QMO_SOCKET_DATAGRAM = 1,
  QMO_SOCKET_STREAM_TCP = 2
} qmoSocketType;

/* The domain of qmoSocketCreate: the family numbers of qmoInetFamily. */
typedef QMO_ENUM(qmoSocketDomain, int32_t) {
  QMO_SOCKET_DOMAIN_DEFAULT = 0, /* IPv4 */
  QMO_SOCKET_DOMAIN_LOCAL = 1,
  QMO_SOCKET_DOMAIN_INET = 2,
  QMO_SOCKET_DOMAIN_INET6 = 30
} qmoSocketDomain;

/* The reuse-address flag of qmoSocketBind: non-zero sets the system's SO_REUSEADDR on an
 * internet socket; a local socket's bind ignores it. */
QMO_NUMBER(QMO_SOCKET_REUSE_ADDRESS, 1);

/* The names of the "qmoSocketOpt" extension (socketopt.h). */
#define QMO_SOCKETOPT_EXT_NAME "qmoSocketOpt"
#define QMO_SOCKETOPT_EXT_HASH 0x0751CF2Eu
#define QMO_SOCKETOPT_EXT_OTHER_NAME "qmoExtSocketOpt"
#define QMO_SOCKETOPT_EXT_OTHER_HASH 0x82B1969Fu

/* The options of the "qmoSocketOpt" extension (socketopt.h); each value is a 32-bit int
 * except the two memberships, which take the system's IPv4 multicast request {group
 * address, interface address}, 8 bytes. */
typedef QMO_ENUM(qmoSocketOption, int32_t) {
  QMO_SOCKETOPT_NO_DELAY = 1,           /* TCP: send small segments at once */
  QMO_SOCKETOPT_KEEP_ALIVE = 2,
  QMO_SOCKETOPT_BROADCAST = 3,          /* datagrams may go to broadcast addresses */
  QMO_SOCKETOPT_ADD_MEMBERSHIP = 4,     /* join an IPv4 multicast group */
  QMO_SOCKETOPT_DROP_MEMBERSHIP = 5,    /* leave it */
  QMO_SOCKETOPT_NO_SIGPIPE = 6          /* read back as 0 or 1; on or off, no send raises a signal:
                                           on a broken connection it fails (..._BROKEN_PIPE) */
} qmoSocketOption;

/* Callback ids of the socket module (device 12). The lookup's is registered by
 * qmoInetLookup, the others by the entries that wait (qmoSocketConnect, qmoSocketAccept,
 * qmoSocketReadable, qmoSocketWritable); each fires once. */
typedef QMO_ENUM(qmoSocketCallbackId, int32_t) {
  QMO_SOCKET_CALLBACK_LOOKUP = 0,   /* a name lookup ended: the first address record, or NULL */
  QMO_SOCKET_CALLBACK_CONNECT = 1,  /* a connect ended: a 32-bit result, 0 connected, 1 failed */
  QMO_SOCKET_CALLBACK_ACCEPT = 2,   /* a listening socket has a connection to accept */
  QMO_SOCKET_CALLBACK_READABLE = 3,
  QMO_SOCKET_CALLBACK_WRITABLE = 4
} qmoSocketCallbackId;

/* Selectors of qmoSocketGetInt. */
typedef QMO_ENUM(qmoSocketIntSelector, int32_t) {
  QMO_SOCKET_MAX_SOCKETS = 0,       /* 32 */
  QMO_SOCKET_NETWORK_AVAILABLE = 1, /* 1 when the network type is not 0, else 0 */
  QMO_SOCKET_NETWORK_TYPE = 2       /* 0 no network: none reachable; one reachable only
                                       directly while the setting IOSUnreachableIndirect is
                                       on (a text beginning with true or on, in any case,
                                       or a number whose low byte is not 0), whatever its
                                       route; or one reachable only once a connection is
                                       set up, unless over a transient connection or the
                                       cellular network. Else 8 over a transient connection
                                       (such as PPP), set up yet or not, and 3 over any
                                       other route, Wi-Fi and cellular alike */
} qmoSocketIntSelector;

/* Selectors of qmoSocketGetString. */
typedef QMO_ENUM(qmoSocketStringSelector, int32_t) {
  QMO_SOCKET_STRING_DOMAIN_NAME = 3,
  QMO_SOCKET_STRING_HOST_NAME = 4,
  QMO_SOCKET_STRING_EMPTY = 5
} qmoSocketStringSelector;

#ifdef __cplusplus
}
#endif

#endif
