/* Walks every module of qmoDeviceID: a call that fails, then the module's GetError read
 * on another thread (the code is the calling thread's), then twice on this one (the code,
 * then 0: reading clears it). One line per module: its id, the failing call's answer,
 * the other thread's read, the code, the second read. Then the failure the errors page
 * names as one that records no code, and the debug callback: an error
 * reported on one thread reaches the callbacks that thread registered, and no other
 * thread's (each callback swallows it, so no dialog is shown). Then every extension
 * table with a GetError entry: a failing call on this thread, the table's GetError read
 * on another (an extension's last error is one for all threads), then here (the other
 * thread's read cleared it). */
#include "quillon/quillon.h"
#include "say.h"

/* Each makes one failing call and answers what it answered. */
typedef int32_t (*Fails)(void);
typedef int32_t (*GetError)(void);

static int32_t deviceFails(void) { return qmoDeviceSetInt(QMO_DEVICE_OS, 1); }
static int32_t fileFails(void) { return qmoFileOpen(NULL, "rb"); }
static int32_t surfaceFails(void) { return qmoSurfaceSetInt(999, 0); }
static int32_t audioFails(void) { return qmoAudioSetInt(999, 0); }
static int32_t pointerFails(void) { return qmoPointerSetInt(999, 0); }
static int32_t debugFails(void) { return qmoDebugSetInt(QMO_DEBUG_CELL_WIDTH, 1); }
static int32_t videoFails(void) { return qmoVideoSetInt(999, 0); }
static int32_t memoryFails(void) { return qmoMemorySetInt(999, 0); }
static int32_t soundFails(void) { return qmoSoundSetInt(999, 0); }
static int32_t socketFails(void) { return qmoSocketClose(0); }
static int32_t keyboardFails(void) { return qmoKeyboardSetInt(999, 0); }
static int32_t timerFails(void) { return qmoTimerSetTimer(1, NULL, NULL); }
static int32_t secureStorageFails(void) { return qmoSecureStorageGet(NULL, 4); }
static int32_t vibraFails(void) { return qmoVibraSetInt(999, 0); }
static int32_t configFails(void) { return qmoConfigGetInt(NULL, "x", NULL); }
static int32_t glFails(void) { return qmoGLGetInt(999); }
static int32_t compressionFails(void) { return qmoCompressionDecompFinal(999); }
static int32_t cryptoFails(void) { return qmoCryptoSha1Update(NULL, "x", 1); }
static int32_t extFails(void) { return qmoExtGet("noSuchExtension", NULL, 0); }
static int32_t accelerometerFails(void) { return qmoAccelerometerGetInt(999); }

static const struct {
  qmoDeviceID module;
  Fails fails;
  GetError getError;
} kModules[] = {
    {QMO_DEVICE_DEVICE, deviceFails, qmoDeviceGetError},
    {QMO_DEVICE_FILE, fileFails, qmoFileGetError},
    {QMO_DEVICE_SURFACE, surfaceFails, qmoSurfaceGetError},
    {QMO_DEVICE_AUDIO, audioFails, qmoAudioGetError},
    {QMO_DEVICE_POINTER, pointerFails, qmoPointerGetError},
    {QMO_DEVICE_DEBUG, debugFails, qmoDebugGetError},
    {QMO_DEVICE_VIDEO, videoFails, qmoVideoGetError},
    {QMO_DEVICE_MEMORY, memoryFails, qmoMemoryGetError},
    {QMO_DEVICE_SOUND, soundFails, qmoSoundGetError},
    {QMO_DEVICE_SOCKET, socketFails, qmoSocketGetError},
    {QMO_DEVICE_KEYBOARD, keyboardFails, qmoKeyboardGetError},
    {QMO_DEVICE_TIMER, timerFails, qmoTimerGetError},
    {QMO_DEVICE_SECURESTORAGE, secureStorageFails, qmoSecureStorageGetError},
    {QMO_DEVICE_VIBRA, vibraFails, qmoVibraGetError},
    {QMO_DEVICE_CONFIG, configFails, qmoConfigGetError},
    {QMO_DEVICE_GL, glFails, qmoGLGetError},
    {QMO_DEVICE_COMPRESSION, compressionFails, qmoCompressionGetError},
    {QMO_DEVICE_CRYPTO, cryptoFails, qmoCryptoGetError},
    {QMO_DEVICE_EXT, extFails, qmoExtGetError},
    {QMO_DEVICE_ACCELEROMETER, accelerometerFails, qmoAccelerometerGetError},
};
#define MODULES (int)(sizeof kModules / sizeof kModules[0])

/* The extension tables with a GetError entry, fetched at the start. */
static zelGAnalyticsFns analytics;
static qmoCameraFns camera;
static qmoCameraCaptureFns capture;
static qmoClipboardFns clipboard;
static qmoContactsFns contacts;
static qmoDialogFns dialog;
static qmoFacebookFns facebook;
static qmoIOSGameCenterFns gameCenter;
static qmoImagePickerFns picker;
static qmoLocationFns location, locationOther;
static zelReadStringFns readString;
static qmoSoundRecordFns soundRecord;
static qmoTestFns testHooks;
static qmoWebViewFns webView;
static qmoThreadExt threads;
static qmoVFSFns vfs;

static int32_t analyticsFails(void) { return analytics.TrackPageView(NULL); }
static int32_t analyticsError(void) { return analytics.GetError(); }
static int32_t cameraFails(void) { return camera.GetInt(999); }
static int32_t cameraError(void) { return camera.GetError(); }
static int32_t captureFails(void) { return capture.Release(NULL); }
static int32_t captureError(void) { return capture.GetError(); }
static int32_t clipboardFails(void) { return clipboard.SetText(NULL); }
static int32_t clipboardError(void) { return clipboard.GetError(); }
static int32_t contactsFails(void) { return contacts.GetInt(999); }
static int32_t contactsError(void) { return contacts.GetError(); }
static int32_t dialogFails(void) { return dialog.AlertBox(NULL); }
static int32_t dialogError(void) { return dialog.GetError(); }
static int32_t facebookFails(void) { return facebook.Terminate(NULL); }
static int32_t facebookError(void) { return facebook.GetError(); }
static int32_t gameCenterFails(void) { return gameCenter.GetInt(999); }
static int32_t gameCenterError(void) { return (int32_t)gameCenter.GetError(); }
static int32_t pickerFails(void) { return picker.GetIndex(-1) == NULL; }
static int32_t pickerError(void) { return picker.GetError(); }
static int32_t locationFails(void) { return location.GetInt(999); }
static int32_t locationError(void) { return location.GetError(); }
static int32_t locationOtherFails(void) { return locationOther.GetInt(999); }
static int32_t locationOtherError(void) { return locationOther.GetError(); }
static int32_t readStringFails(void) { return readString.Utf8Async(NULL, "", 0, ignoreCall, NULL); }
static int32_t readStringError(void) { return readString.GetError(); }
static int32_t soundRecordFails(void) { return soundRecord.GetInt(999); }
static int32_t soundRecordError(void) { return soundRecord.GetError(); }
static int32_t testHooksFails(void) {
  testHooks.Register(QMO_TEST_CALLBACK_DO, ignoreCall, NULL);
  return testHooks.Register(QMO_TEST_CALLBACK_DO, ignoreCall, NULL);
}
static int32_t testHooksError(void) { return testHooks.GetError(); }
static int32_t threadFails(void) { return threads.join(0, NULL); }
static int32_t threadError(void) { return threads.getError(); }
static int32_t vfsFails(void) { return vfs.Mount(NULL, "vfs://"); }
static int32_t vfsError(void) { return vfs.GetError(); }
static int32_t webViewFails(void) { return webView.NavigateCmd(NULL, 0); }
static int32_t webViewError(void) { return webView.GetError(); }

static const struct {
  const char* name;
  void* table;
  uint32_t size;
  Fails fails;
  GetError getError;
} kExtensions[] = {
    {ZEL_GANALYTICS_EXT_NAME, &analytics, sizeof analytics, analyticsFails, analyticsError},
    {QMO_CAMERA_EXT_NAME, &camera, sizeof camera, cameraFails, cameraError},
    {QMO_CAMERA_CAPTURE_EXT_NAME, &capture, sizeof capture, captureFails, captureError},
    {QMO_CLIPBOARD_EXT_NAME, &clipboard, sizeof clipboard, clipboardFails, clipboardError},
    {QMO_CONTACTS_EXT_NAME, &contacts, sizeof contacts, contactsFails, contactsError},
    {QMO_DIALOG_EXT_NAME, &dialog, sizeof dialog, dialogFails, dialogError},
    {QMO_FACEBOOK_EXT_NAME, &facebook, sizeof facebook, facebookFails, facebookError},
    {QMO_GAMECENTER_EXT_NAME, &gameCenter, sizeof gameCenter, gameCenterFails, gameCenterError},
    {QMO_IMAGEPICKER_EXT_NAME, &picker, sizeof picker, pickerFails, pickerError},
    {QMO_LOCATION_EXT_NAME, &location, sizeof location, locationFails, locationError},
    {QMO_LOCATION_EXT_OTHER_NAME, &locationOther, sizeof locationOther, locationOtherFails, locationOtherError},
    {ZEL_READ_STRING_EXT_NAME, &readString, sizeof readString, readStringFails, readStringError},
    {QMO_SOUNDRECORD_EXT_NAME, &soundRecord, sizeof soundRecord, soundRecordFails, soundRecordError},
    {QMO_TEST_EXT_NAME, &testHooks, sizeof testHooks, testHooksFails, testHooksError},
    {QMO_THREAD_EXT_NAME, &threads, sizeof threads, threadFails, threadError},
    {QMO_VFS_EXT_NAME, &vfs, sizeof vfs, vfsFails, vfsError},
    {QMO_WEBVIEW_EXT_NAME, &webView, sizeof webView, webViewFails, webViewError},
};
#define EXTENSIONS (int)(sizeof kExtensions / sizeof kExtensions[0])

static int32_t otherThreadReads[MODULES];
static int32_t otherThreadExtensionReads[EXTENSIONS];
static qmoThreadHandle recorded;
static qmoThreadHandle extensionsRecorded, extensionsRead;

/* Waits until the main thread has recorded its codes, then reads every module's. */
static uint64_t readOnAnotherThread(void* argument) {
  (void)argument;
  threads.semWait(recorded, QMO_THREAD_WAIT_FOREVER);
  for (int i = 0; i < MODULES; ++i) otherThreadReads[i] = kModules[i].getError();
  /* One extension at a time, as two names of one extension share its state. */
  for (int i = 0; i < EXTENSIONS; ++i) {
    threads.semWait(extensionsRecorded, QMO_THREAD_WAIT_FOREVER);
    otherThreadExtensionReads[i] = kExtensions[i].getError();
    threads.semPost(extensionsRead);
  }
  return 0;
}

/* "errors: extension <name>: answer, other thread, again". */
static void sayExtension(const char* name, int32_t answer, int32_t other, int32_t again) {
  char text[100];
  const char* parts[] = {"errors: extension ", name, ": answer, other thread, again"};
  int at = 0;
  for (int p = 0; p < 3; ++p)
    for (const char* c = parts[p]; *c && at < 99; ++c) text[at++] = *c;
  text[at] = 0;
  say(text, 3, answer, other, again);
}

static volatile int mainCalls;
static volatile int threadCalls;

static uint64_t reportOnAnotherThread(void* argument) {
  (void)argument;
  qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, countCall, (void*)&threadCalls);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "errors: reported on the other thread");
  return 0;
}

int main(void) {
  /* The reader is made first: making a thread reads settings of the runtime, and a
   * setting it misses leaves the configuration module's code on this thread. */
  for (int i = 0; i < EXTENSIONS; ++i)
    if (qmoExtGet(kExtensions[i].name, kExtensions[i].table, kExtensions[i].size) != QMO_SUCCESS) return 1;
  recorded = threads.semCreate(0);
  extensionsRecorded = threads.semCreate(0);
  extensionsRead = threads.semCreate(0);
  const qmoThreadHandle reader = threads.create(readOnAnotherThread, NULL, NULL, 64 * 1024, NULL);
  if (recorded == 0 || reader == 0) return 2;
  say("errors: configuration code after a create", 1, qmoConfigGetError());
  for (int i = 0; i < MODULES; ++i) kModules[i].getError();

  int32_t answers[MODULES];
  for (int i = 0; i < MODULES; ++i) answers[i] = kModules[i].fails();
  threads.semPost(recorded);

  for (int i = 0; i < MODULES; ++i) {
    const int32_t code = kModules[i].getError();
    const int32_t again = kModules[i].getError();
    say("errors: module, answer, other thread, code, again", 5, (int32_t)kModules[i].module, answers[i],
        otherThreadReads[i], code, again);
  }

  for (int i = 0; i < EXTENSIONS; ++i) {
    kExtensions[i].getError();
    const int32_t answer = kExtensions[i].fails();
    threads.semPost(extensionsRecorded);
    threads.semWait(extensionsRead, QMO_THREAD_WAIT_FOREVER);
    sayExtension(kExtensions[i].name, answer, otherThreadExtensionReads[i], kExtensions[i].getError());
  }
  if (threads.join(reader, NULL) != QMO_SUCCESS) return 3;

  /* The failure errors.md names as one that records no code. */
  say("errors: audio play of a missing ram file, code", 2, qmoAudioPlay("ram://missing.wav", 1), qmoAudioGetError());

  qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, countCall, (void*)&mainCalls);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "errors: reported on the main thread");
  say("errors: debug callbacks of the main thread and the other", 2, (int32_t)mainCalls, (int32_t)threadCalls);
  const qmoThreadHandle reporter = threads.create(reportOnAnotherThread, NULL, NULL, 0, NULL);
  if (reporter == 0 || threads.join(reporter, NULL) != QMO_SUCCESS) return 4;
  say("errors: debug callbacks of the main thread and the other", 2, (int32_t)mainCalls, (int32_t)threadCalls);
  return 0;
}
