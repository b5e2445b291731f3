/* Leaves through qmoDeviceExit from inside one callback that runs on the program's own
 * thread, chosen when it is built (EXIT_IN): 1 a timer, 2 a callback queued to this
 * thread (enqueueCallback), 3 an extension's result (the test hooks' DoCallback), 4 the
 * debug callback inside qmoDebugErrorShow, 5 the surface's draw callback inside
 * qmoSurfaceShow, 6 a decompression stream's read callback inside
 * qmoCompressionDecompInit, 7 the malloc of a memory manager set with
 * qmoMemorySetUserMemMgr inside qmoMalloc, 8 a thread's exit callback as that thread
 * ends, 9 the GL suspend (the script resigns the application once the dialog is
 * answered), 10 a touch, 11 a key, 12 the memory warning (each given by the script once
 * the dialog is answered), 13 a name lookup's answer, 14 the quit (the script ends the
 * application once the dialog is answered), 15 a character and 17 the orientation
 * (given by the script as 10-12), 16 the GL resume (as 9), 18 the realloc and 19 the
 * free of a memory manager inside qmoRealloc and qmoFree, 20 the audio player's stop
 * inside qmoAudioStop, 21 the charger's and 22 the network's device events (given by
 * the script as 10-12), 23 a user file system's open inside qmoFileOpen, 24 a pointer
 * button, 25 a pointer motion and 26 a touch's motion (given by the script as 10-12),
 * 27 a listening socket's accept, 28 a connect's outcome, 29 a socket readable and 30
 * one writable (all on loopback), 31 the video's stop inside qmoVideoStop (of the movie
 * the test put beside the program, "rom://hosted_exits.mp4"), 32 the surface's screen
 * size inside a qmoSurfaceShow that takes up the turn the script gives, 33 a location
 * fix, an extension's result from the system (given by the script as 10-12), 34 the
 * audio player's stop as its play ends by itself. The exit
 * value is 40 + EXIT_IN. The program leaves at once: no line of the
 * callback after the exit, none of the program after the call that ran it; should it
 * still run a minute of yields later, it says so and ends with 0. */
#include "say.h"
#include "wav.h"

#ifndef EXIT_IN
#define EXIT_IN 1
#endif

static int32_t leave(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  qmoDeviceExit(40 + EXIT_IN);
  qmoDebugOutputString("exits: after the exit, in the callback");
  return 0;
}

#if EXIT_IN == 6
static int32_t leaveReading(qmoDecompressionReadInfo* request, void* userData) {
  (void)request;
  return leave(0, userData);
}
#elif EXIT_IN == 7
static void* leaveAllocating(size_t size) {
  (void)size;
  leave(0, 0);
  return 0;
}
static void* keepReallocating(void* pointer, size_t size) {
  (void)pointer;
  (void)size;
  return 0;
}
static void keepFreeing(void* pointer) { (void)pointer; }
#elif EXIT_IN == 18 || EXIT_IN == 19
static uint8_t gBlock[64];
static void* giveBlock(size_t size) {
  (void)size;
  return gBlock;
}
static void* leaveReallocating(void* pointer, size_t size) {
  (void)pointer;
  (void)size;
  if (EXIT_IN == 18) leave(0, 0);
  return gBlock;
}
static void leaveFreeing(void* pointer) {
  (void)pointer;
  if (EXIT_IN == 19) leave(0, 0);
}
#elif EXIT_IN == 20 || EXIT_IN == 34
static uint8_t gWav[44 + 16000];
#elif EXIT_IN == 23
static void* leaveOpening(const char* path, const char* mode) {
  (void)path;
  (void)mode;
  leave(0, 0);
  return 0;
}
static uint32_t fsRead(void* buffer, uint32_t size, uint32_t count, void* handle) {
  (void)buffer, (void)size, (void)count, (void)handle;
  return 0;
}
static int32_t fsSeek(void* handle, int32_t offset, int32_t origin) {
  (void)handle, (void)offset, (void)origin;
  return -1;
}
static int32_t fsHandle(void* handle) {
  (void)handle;
  return -1;
}
static void* fsListOpen(const char* path) {
  (void)path;
  return 0;
}
static int32_t fsListNext(void* list, char* buffer, int32_t size) {
  (void)list, (void)buffer, (void)size;
  return -1;
}
static void fsNeverCalled(void) {}
static const qmoFileUserFSCallbacks kFileSystem = {leaveOpening, fsRead,     fsNeverCalled, fsSeek, fsHandle, fsHandle,
                                                   fsListOpen,   fsListNext, fsHandle,      0,      0,        {0, 0, 0, 0, 0}};
#elif EXIT_IN >= 27 && EXIT_IN <= 30
/* The socket calls these with itself first, as it calls an instance's callback: they
   pass as the plain callback type by way of the generic function type. */
#define SOCKET_CALLBACK(fn) ((qmoCallback)(void (*)(void))(fn))
static int32_t leaveSocket(void* socket, void* data, void* userData) {
  (void)socket;
  return leave(data, userData);
}
#elif EXIT_IN == 8
static void leaveEnding(void) { leave(0, 0); }
static uint64_t body(void* argument) {
  (void)argument;
  return 0;
}
#endif

int main(void) {
#if EXIT_IN == 1
  qmoTimerSetTimer(10, leave, 0);
#elif EXIT_IN == 2
  qmoThreadExt threads;
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) != QMO_SUCCESS) return 1;
  threads.enqueueCallback(threads.getCurrent(), leave, 0);
#elif EXIT_IN == 3
  qmoTestFns hooks;
  if (qmoExtGet(QMO_TEST_EXT_NAME, &hooks, sizeof hooks) != QMO_SUCCESS) return 1;
  hooks.Register(QMO_TEST_CALLBACK_DO, leave, 0);
  hooks.DoCallback();
#elif EXIT_IN == 4
  qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, leave, 0);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "exits: an error");
#elif EXIT_IN == 5
  qmoSurfaceRegister(QMO_SURFACE_CALLBACK_DRAW, leave, 0);
  qmoSurfaceShow();
#elif EXIT_IN == 6
  qmoCompressionDecompInit(QMO_COMPRESSION_ANY, leaveReading, 0);
#elif EXIT_IN == 7
  static const qmoMemoryUserMemMgr manager = {leaveAllocating, keepReallocating, keepFreeing};
  qmoMemorySetUserMemMgr(&manager);
  qmoMalloc(64);
#elif EXIT_IN == 8
  qmoThreadExt threads;
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) != QMO_SUCCESS) return 1;
  const qmoThreadHandle thread = threads.create(body, 0, (void*)leaveEnding, 0, 0);
  uint64_t result = 0;
  threads.join(thread, &result);
#elif EXIT_IN == 9
  qmoGLRegister(QMO_GL_CALLBACK_SUSPEND, leave, 0);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "exits: ready");
#elif EXIT_IN == 10 || EXIT_IN == 11 || EXIT_IN == 12 || EXIT_IN == 15 || EXIT_IN == 17 || EXIT_IN == 21 || \
    EXIT_IN == 22 || EXIT_IN == 24 || EXIT_IN == 25 || EXIT_IN == 26 || EXIT_IN == 32 || EXIT_IN == 33
  /* A frame up (a touch on the launch image is not heard) and the soft keyboard (a key
     needs it to be heard). */
  qmoSurfaceShow();
  qmoKeyboardSetInt(4, 1);
  if (EXIT_IN == 10) qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, leave, 0);
  if (EXIT_IN == 11) qmoKeyboardRegister(QMO_KEYBOARD_CALLBACK_KEY, leave, 0);
  if (EXIT_IN == 12) qmoDeviceRegister(QMO_DEVICE_CALLBACK_MEMORY_WARNING, leave, 0);
  if (EXIT_IN == 15) qmoKeyboardRegister(QMO_KEYBOARD_CALLBACK_CHAR, leave, 0);
  if (EXIT_IN == 17) qmoSurfaceRegister(QMO_SURFACE_CALLBACK_ORIENTATION, leave, 0);
  if (EXIT_IN == 21) qmoDeviceRegister(QMO_DEVICE_CALLBACK_CHARGER, leave, 0);
  if (EXIT_IN == 22) qmoDeviceRegister(QMO_DEVICE_CALLBACK_NETWORK_DOWN, leave, 0);
  if (EXIT_IN == 22) qmoDeviceRegister(QMO_DEVICE_CALLBACK_NETWORK_UP, leave, 0);
  if (EXIT_IN == 24) qmoPointerRegister(QMO_POINTER_CALLBACK_BUTTON, leave, 0);
  if (EXIT_IN == 25) qmoPointerRegister(QMO_POINTER_CALLBACK_MOTION, leave, 0);
  if (EXIT_IN == 26) qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH_MOTION, leave, 0);
  if (EXIT_IN == 32) qmoSurfaceRegister(QMO_SURFACE_CALLBACK_SCREENSIZE, leave, 0);
  if (EXIT_IN == 33) {
    qmoLocationFns location;
    if (qmoExtGet(QMO_LOCATION_EXT_NAME, &location, sizeof location) != QMO_SUCCESS ||
        location.Register(QMO_LOCATION_CALLBACK_UPDATE, leave, 0) != QMO_SUCCESS || location.Start() != QMO_SUCCESS)
      return 7;
  }
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "exits: ready");
#elif EXIT_IN == 13
  static qmoInetAddress address;
  qmoInetLookup("127.0.0.1", &address, leave, 0, QMO_INET_FAMILY_IPV4, 1);
#elif EXIT_IN == 14
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_EXIT, leave, 0);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "exits: ready");
#elif EXIT_IN == 16
  qmoGLRegister(QMO_GL_CALLBACK_RESUME, leave, 0);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "exits: ready");
#elif EXIT_IN == 18 || EXIT_IN == 19
  static const qmoMemoryUserMemMgr manager = {giveBlock, leaveReallocating, leaveFreeing};
  qmoMemorySetUserMemMgr(&manager);
  void* block = qmoMalloc(16);
  if (EXIT_IN == 18) qmoRealloc(block, 32);
  if (EXIT_IN == 19) qmoFree(block);
#elif EXIT_IN == 20 || EXIT_IN == 34
  wavHeader(gWav, 8000, 16000); /* a second of silence */
  qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, leave, 0);
  if (qmoAudioPlayFromBuffer(gWav, sizeof gWav, 0) != QMO_SUCCESS) return 2;
  if (EXIT_IN == 20) qmoAudioStop();
#elif EXIT_IN == 23
  qmoFileAddUserFileSys(&kFileSystem);
  qmoFileOpen("user.txt", "rb");
#elif EXIT_IN >= 27 && EXIT_IN <= 30
  /* A listener on loopback and a client that connects to it. */
  static qmoInetAddress address, peer;
  const qmoSocketHandle listener = qmoSocketCreate(QMO_SOCKET_STREAM, QMO_SOCKET_DOMAIN_INET);
  const qmoSocketHandle client = qmoSocketCreate(QMO_SOCKET_STREAM, QMO_SOCKET_DOMAIN_INET);
  if (qmoInetLookup("127.0.0.1", &address, 0, 0, QMO_INET_FAMILY_IPV4, 1) != QMO_SUCCESS ||
      qmoSocketBind(listener, &address, 0) != QMO_SUCCESS || qmoSocketListen(listener, 1) != QMO_SUCCESS ||
      qmoSocketGetLocalName(listener, &address) != QMO_SUCCESS)
    return 3;
  if (EXIT_IN == 27) qmoSocketAccept(listener, &peer, SOCKET_CALLBACK(leaveSocket), 0);
  qmoSocketConnect(client, &address, EXIT_IN == 28 ? SOCKET_CALLBACK(leaveSocket) : 0, 0);
  if (EXIT_IN == 29) {
    /* The accepted end sends a byte, which makes the client readable. */
    qmoSocketHandle accepted = 0;
    for (int i = 0; i < 6000 && accepted == 0; ++i) {
      accepted = qmoSocketAccept(listener, &peer, 0, 0);
      if (accepted == 0) qmoDeviceYield(10);
    }
    if (accepted == 0 || qmoSocketSend(accepted, "x", 1, 0) != 1) return 4;
    qmoSocketReadable(client, SOCKET_CALLBACK(leaveSocket), 0);
  }
  if (EXIT_IN == 30) qmoSocketWritable(client, SOCKET_CALLBACK(leaveSocket), 0);
#elif EXIT_IN == 31
  qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, leave, 0);
  if (qmoVideoPlay("rom://hosted_exits.mp4", 0, 0, 0, 32, 32) != QMO_SUCCESS) return 5;
  for (int i = 0; i < 6000 && qmoVideoGetInt(QMO_VIDEO_STATUS) != QMO_VIDEO_PLAYING; ++i) qmoDeviceYield(10);
  if (qmoVideoGetInt(QMO_VIDEO_STATUS) != QMO_VIDEO_PLAYING) return 6;
  qmoVideoStop();
#endif
  qmoDebugOutputString("exits: after the call");
  for (int i = 0; i < 6000; ++i) {
    /* The screen size comes inside a show that takes a size change up. */
    if (EXIT_IN == 32) qmoSurfaceShow();
    qmoDeviceYield(10);
  }
  qmoDebugOutputString("exits: still running");
  return 0;
}
