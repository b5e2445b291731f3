/* Connects to the echo server the test started (127.0.0.1, the port from
 * KX_CLIENT_PORT), sends a text through the writable event, reads it back through the
 * readable event and reports the events in the order they arrived. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static const char kText[] = "hello over loopback";
static volatile int32_t connected = -1, writable, readable;
static char received[64];
static int32_t receivedLength;

/* The socket calls these with itself first, as it calls an instance's callback: they
   pass as the plain callback type by way of the generic function type. */
#define SOCKET_CALLBACK(fn) ((qmoCallback)(void (*)(void))(fn))

static int32_t onConnect(void* socket, void* data, void* user) {
  (void)socket;
  (void)user;
  connected = *(int32_t*)data;
  return 0;
}
static int32_t onWritable(void* socket, void* data, void* user) {
  (void)data;
  (void)user;
  writable = 1;
  say("echo: writable, sent", 1, qmoSocketSend((qmoSocketHandle)(intptr_t)socket, kText, sizeof kText - 1, 0));
  return 0;
}
static int32_t onReadable(void* socket, void* data, void* user) {
  (void)data;
  (void)user;
  readable = 1;
  const int32_t n = qmoSocketRecv((qmoSocketHandle)(intptr_t)socket, received + receivedLength,
                                  (int32_t)sizeof received - 1 - receivedLength, 0);
  if (n > 0) receivedLength += n;
  return 0;
}

/* Yields until the flag is set, within a bound. */
static int waitFor(volatile int32_t* flag, int32_t unset) {
  for (int i = 0; i < 3000 && *flag == unset; ++i) qmoDeviceYield(10);
  return *flag != unset;
}

int main(void) {
  qmoSocketOptFns opt;
  const qmoSocketHandle s = qmoSocketCreate(QMO_SOCKET_STREAM, QMO_SOCKET_DOMAIN_INET);
  const int32_t on = 1;
  const qmoResult found = qmoExtGet(QMO_SOCKETOPT_EXT_NAME, &opt, sizeof opt);
  say("echo: options found, no-delay set", 2, found,
      found == 0 ? opt.SetOpt(s, QMO_SOCKETOPT_NO_DELAY, &on, sizeof on) : -1);

  qmoInetAddress server;
  for (unsigned i = 0; i < sizeof server; ++i) ((char*)&server)[i] = 0;
  if (qmoInetLookup("127.0.0.1", &server, NULL, NULL, 2, 1) != 0) return 1;
  /* Port 0: the environment's KX_CLIENT_PORT names the server's port. */
  qmoSocketConnect(s, &server, SOCKET_CALLBACK(onConnect), NULL);
  waitFor(&connected, -1);
  say("echo: connect event", 1, connected);
  if (connected != 0) return 1;

  qmoSocketWritable(s, SOCKET_CALLBACK(onWritable), NULL);
  waitFor(&writable, 0);
  while (receivedLength < (int32_t)sizeof kText - 1) {
    readable = 0;
    qmoSocketReadable(s, SOCKET_CALLBACK(onReadable), NULL);
    if (!waitFor(&readable, 0)) break;
  }
  received[receivedLength] = 0;
  qmoDebugOutputString(received);
  say("echo: received, same", 2, receivedLength, receivedLength == (int32_t)sizeof kText - 1);
  qmoSocketClose(s);
  return 0;
}
