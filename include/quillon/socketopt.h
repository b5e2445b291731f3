/* Socket options, the extension "qmoSocketOpt" (also "qmoExtSocketOpt"): six options
 * of the sockets of socket.h, set and read as the system's own option values, except
 * QMO_SOCKETOPT_NO_SIGPIPE, which the runtime keeps itself (socket_numbers.h).
 *
 *   qmoSocketOptFns opt;
 *   qmoExtGet(QMO_SOCKETOPT_EXT_NAME, &opt, sizeof opt);
 *   int32_t on = 1;
 *   opt.SetOpt(sock, QMO_SOCKETOPT_NO_DELAY, &on, sizeof on);
 *
 * Both entries run inside the call. Their errors go to the socket module:
 * qmoSocketGetError gives QMO_ERR_PARAM for a bad handle (any handle while the socket
 * module is off: no QMO_ERR_NOT_INITIALISED here) or option, or an argument each entry
 * names below; a value the system refuses, and a QMO_SOCKETOPT_NO_SIGPIPE
 * value or buffer shorter than its 4-byte int, return 1 without a code. */
#ifndef QUILLON_SOCKETOPT_H
#define QUILLON_SOCKETOPT_H

#include "quillon/socket.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The names (QMO_SOCKETOPT_EXT_NAME, ..._OTHER_NAME) and the options (qmoSocketOption)
 * are in socket_numbers.h. */

/* 2 entries. */
typedef struct qmoSocketOptFns {
  /* Sets an option from length bytes at value. QMO_ERR_PARAM: bad handle, option
   * outside 1-6, null value, length 0 or less. */
  qmoResult (*SetOpt)(qmoSocketHandle socket, int32_t option, const void* value, int32_t length);
  /* Reads an option into value; *length holds the buffer's size and gets the bytes
   * written. The memberships (4, 5) cannot be read: the system refuses, 1 without a
   * code, value and *length untouched. QMO_ERR_PARAM: bad handle, option outside 1-6,
   * null value or length, or *length 0. */
  qmoResult (*GetOpt)(qmoSocketHandle socket, int32_t option, void* value, uint32_t* length);
} qmoSocketOptFns;
QMO_STATIC_ASSERT(sizeof(qmoSocketOptFns) == 2 * 8, "qmoSocketOptFns: 2 slots");

#ifdef __cplusplus
}
#endif

#endif
