/* Hands the runtime's file readers files that are no regular files: the test puts a
 * pipe nobody writes to, a link to a device, or a folder where each reader looks
 * (Documents, the keychain, the iCloud container) and reads the answers here; none may
 * wait for ever, or a regular file whose bytes cannot be read, which none may take for an
 * empty one. Two pages of Documents lie either side of the web view's bound. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static volatile int32_t webFailed, webMessages, cloudSize = -1, cloudNoData = -1;

static int32_t onWebFinished(void* data, void* user) {
  (void)data, (void)user;
  webFailed = 0;
  return 0;
}

static int32_t onWebFailed(void* data, void* user) {
  (void)data, (void)user;
  webFailed = 1;
  return 0;
}

static int32_t onWebMessage(void* data, void* user) {
  (void)data, (void)user;
  ++webMessages;
  return 0;
}

static int32_t onCloudData(void* data, void* user) {
  (void)user;
  cloudNoData = ((const qmoIOSiCloudFileData*)data)->data == 0;
  cloudSize = ((const qmoIOSiCloudFileData*)data)->size;
  return 0;
}

static void video(const char* path) {
  const qmoResult played = qmoVideoPlay(path, 1, 0, 0, 0, 0);
  say("readers: video still: result, error", 2, (int32_t)played, qmoVideoGetError());
  qmoVideoStop();
}

/* A picture the program names by its path, saved to the album. */
static void album(const char* path) {
  qmoImagePickerFns p;
  if (qmoExtGet(QMO_IMAGEPICKER_EXT_NAME, &p, sizeof p) != QMO_SUCCESS) return say("readers: no image picker", 0);
  qmoImagePickerResult r;
  r.format = QMO_IMAGEPICKER_PNG;
  r.data = (void*)path;
  r.size = 1;
  while (path[r.size - 1] != 0) ++r.size;
  r.isFile = 1;
  const qmoResult saved = p.SaveToGallery(&r, 0);
  say("readers: album save: result, error", 2, (int32_t)saved, p.GetError());
}

/* Loads the page and waits until it has loaded or failed, then for any messages its
 * statement sends (they come on later turns of the UI loop). */
static void web(const char* what, const char* url) {
  qmoWebViewFns w;
  if (qmoExtGet(QMO_WEBVIEW_EXT_NAME, &w, sizeof w) != QMO_SUCCESS) return say("readers: no web view", 0);
  w.Register(QMO_WEBVIEW_EVENT_FINISHED, onWebFinished, 0, 0);
  w.Register(QMO_WEBVIEW_EVENT_FAILED, onWebFailed, 0, 0);
  w.Register(QMO_WEBVIEW_EVENT_MESSAGE, onWebMessage, 0, 0);
  qmoWebView view = w.Create(0);
  webFailed = -1;
  webMessages = 0;
  const qmoResult navigated = w.Navigate(view, url);
  waitWhileUnset(&webFailed, -1);
  for (int i = 0; i < 50; ++i) qmoDeviceYield(10);
  char line[80] = "readers: web page ";
  int at = 18;
  while (*what) line[at++] = *what++;
  const char* tail = ": navigate, failed, messages";
  while (*tail) line[at++] = *tail++;
  line[at] = 0;
  say(line, 3, (int32_t)navigated, webFailed, webMessages);
  w.Destroy(view);
  w.UnRegister(QMO_WEBVIEW_EVENT_FINISHED, onWebFinished, 0);
  w.UnRegister(QMO_WEBVIEW_EVENT_FAILED, onWebFailed, 0);
  w.UnRegister(QMO_WEBVIEW_EVENT_MESSAGE, onWebMessage, 0);
}

/* The shared properties live in the keychain's file. */
static void keychain(void) {
  zelSharedPropertiesFns props;
  if (qmoExtGet(ZEL_SHARED_PROPERTIES_EXT_NAME, &props, sizeof props) != QMO_SUCCESS)
    return say("readers: no shared properties", 0);
  props.Write(1, "level=4");
  char text[32];
  text[0] = 'x';
  const qmoResult read = props.Read(text, sizeof text, 1);
  say("readers: keychain: after a write: read, empty, size", 3, (int32_t)read, (int32_t)(text[0] == 0), props.GetBufSize(1));
}

static void cloud(void) {
  qmoIOSiCloudFns c;
  if (qmoExtGet(QMO_ICLOUD_EXT_NAME, &c, sizeof c) != QMO_SUCCESS) return say("readers: no iCloud", 0);
  c.Register(QMO_IOS_ICLOUD_FILE_DATA, onCloudData, 0);
  const int32_t started = c.Start("save.dat", 1);
  waitWhileUnset(&cloudSize, -1);
  say("readers: iCloud document: start, size, no data", 3, started, cloudSize, cloudNoData);
  c.Stop();
}

static void sound(const char* path) {
  const qmoResult played = qmoAudioPlay(path, 1);
  say("readers: sound: result, error", 2, (int32_t)played, qmoAudioGetError());
  qmoAudioStop();
}

/* Opens the file and reads it three ways, each from its start. */
static void file(const char* path) {
  char bytes[16] = "kept";
  qmoFileGetError();  /* a reader before may have left one */
  const qmoFile f = qmoFileOpen(path, "rb");
  const int32_t opened = f != 0, openError = qmoFileGetError();
  const int32_t read = (int32_t)qmoFileRead(bytes, 1, sizeof bytes, f), readError = qmoFileGetError();
  const int32_t ended = qmoFileEOF(f);
  qmoFileSeek(f, 0, QMO_SEEK_SET);
  const int32_t c = qmoFileGetChar(f), charError = qmoFileGetError();
  qmoFileSeek(f, 0, QMO_SEEK_SET);
  const int32_t line = qmoFileReadString(bytes, sizeof bytes, f) != 0, lineError = qmoFileGetError();
  qmoFileClose(f);
  say("readers: file: opened, error, read, error, ended, char, error, line, error", 9, opened, openError, read,
      readError, ended, c, charError, line, lineError);
}

static void storage(void) {
  char block[8];
  const qmoResult got = qmoSecureStorageGet(block, sizeof block);
  say("readers: secure storage: get, error", 2, (int32_t)got, qmoSecureStorageGetError());
}

int main(void) {
  video("ram://still.jpg");
  album("ram://picture.png");
  web("odd", "ram://page.html");
  web("at the bound", "ram://fits.html");
  web("past the bound", "ram://long.html");
  keychain();
  cloud();
  sound("ram://sound.mp3");
  file("ram://data.bin");
  storage();
  say("readers: done", 0);
  return 0;
}
