/* The extensions sample: a dialog, a web page that talks through the script bridge,
 * Game Center sign-in and a score, and the camera's live frames, one after the other.
 * The screen shows four panels, grey while a step waits, green when it is done, red
 * when it failed; the camera's panel shows its last frame. The input script answers
 * the dialog and the game service (extensions.script). */
#include <quillon/quillon.h>

enum { FRAME_MS = 16, STEP_FRAMES = 1500, CAMERA_FRAMES = 20, END_FRAMES = 30 };
enum { STEP_DIALOG, STEP_WEB, STEP_GAMECENTER, STEP_CAMERA, STEP_COUNT };
enum { PENDING, DONE, FAILED };

typedef struct Sample {
  int32_t state[STEP_COUNT];
  /* Written by the callbacks, which run inside qmoDeviceYield on this thread. */
  int32_t button;       /* -1 until the dialog answers */
  int32_t bridged;      /* the page's message came */
  char message[64];
  int32_t signedIn;     /* -1 until the sign-in answers, then its code */
  int32_t scored;       /* -1 until the score answers, then its code */
  int32_t cameraFrames;
  /* The camera's last frame, 64 x 48, 0xRRGGBB. */
  uint32_t camera[48][64];
} Sample;

static Sample gSample;

static void say(const char* text) { qmoDebugOutputString(text); }

static void sayNumber(const char* text, int32_t value) {
  char line[96];
  uint32_t at = 0;
  while (*text != 0 && at < 70) line[at++] = *text++;
  line[at++] = ' ';
  uint32_t u = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  if (value < 0) line[at++] = '-';
  char digits[12];
  int n = 0;
  do digits[n++] = (char)('0' + u % 10); while ((u /= 10) != 0);
  while (n > 0) line[at++] = digits[--n];
  line[at] = 0;
  qmoDebugOutputString(line);
}

/* ---- callbacks: all run inside this thread's yields ---- */

static int32_t onButton(void* systemData, void* userData) {
  ((Sample*)userData)->button = ((const qmoDialogButtonResult*)systemData)->button;
  return 0;
}

static int32_t onBridgeMessage(void* systemData, void* userData) {
  Sample* s = (Sample*)userData;
  const char* text = (const char*)systemData;
  uint32_t i = 0;
  for (; text != 0 && text[i] != 0 && i + 1 < sizeof s->message; ++i) s->message[i] = text[i];
  s->message[i] = 0;
  s->bridged = 1;
  return 0;
}

static int32_t onSignIn(void* systemData, void* userData) {
  (void)userData;
  gSample.signedIn = *(const int32_t*)systemData;
  return 0;
}

static int32_t onScore(void* systemData, void* userData) {
  (void)userData;
  gSample.scored = *(const int32_t*)systemData;
  return 0;
}

static int32_t onCameraFrame(void* systemData, void* userData) {
  Sample* s = (Sample*)userData;
  const qmoCameraFrameData* f = (const qmoCameraFrameData*)systemData;
  if (f->pixelType == QMO_CAMERA_PIXEL_BGRA8888 && f->width > 0 && f->height > 0) {
    for (int32_t y = 0; y < 48; ++y) {
      const uint8_t* row = (const uint8_t*)f->pixels + (int64_t)(y * f->height / 48) * f->pitch;
      for (int32_t x = 0; x < 64; ++x) {
        const uint8_t* p = row + (x * f->width / 64) * 4;
        s->camera[y][x] = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
      }
    }
  }
  ++s->cameraFrames;
  return 0;
}

/* ---- drawing ---- */

static void fill(uint8_t* pixels, int32_t pitch, int32_t bytes, int32_t x0, int32_t y0, int32_t w, int32_t h,
                 uint32_t rgb) {
  const uint32_t v = qmoSurfaceConvertRGB((uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb);
  for (int32_t y = y0; y < y0 + h; ++y) {
    uint8_t* at = pixels + (int64_t)y * pitch + (int64_t)x0 * bytes;
    for (int32_t x = 0; x < w; ++x, at += bytes) {
      if (bytes == 4) *(uint32_t*)at = v;
      else if (bytes == 2) *(uint16_t*)at = (uint16_t)v;
    }
  }
}

static void draw(const Sample* s) {
  uint8_t* pixels = (uint8_t*)qmoSurfacePtr();
  const int32_t width = qmoSurfaceGetInt(QMO_SURFACE_WIDTH), height = qmoSurfaceGetInt(QMO_SURFACE_HEIGHT);
  const int32_t pitch = qmoSurfaceGetInt(QMO_SURFACE_PITCH);
  const int32_t bytes = (int32_t)QMO_SURFACE_PIXEL_BYTES((uint32_t)qmoSurfaceGetInt(QMO_SURFACE_PIXEL_TYPE));
  if (pixels == 0 || width <= 0 || height <= 0 || (bytes != 2 && bytes != 4)) return;
  static const uint32_t kColour[] = {0x606060, 0x20A040, 0xC02020};
  fill(pixels, pitch, bytes, 0, 0, width, height, 0x101830);
  const int32_t margin = width / 16, panel = (height - margin * (STEP_COUNT + 1)) / STEP_COUNT;
  for (int32_t i = 0; i < STEP_COUNT; ++i)
    fill(pixels, pitch, bytes, margin, margin + i * (panel + margin), width - 2 * margin, panel, kColour[s->state[i]]);
  /* The camera's last frame in its panel, each of its pixels a block. */
  if (s->cameraFrames > 0) {
    const int32_t block = panel / 48 < (width - 4 * margin) / 64 ? panel / 48 : (width - 4 * margin) / 64;
    const int32_t x0 = 2 * margin, y0 = margin + STEP_CAMERA * (panel + margin) + (panel - 48 * block) / 2;
    for (int32_t y = 0; y < 48 && block > 0; ++y)
      for (int32_t x = 0; x < 64; ++x) fill(pixels, pitch, bytes, x0 + x * block, y0 + y * block, block, block, s->camera[y][x]);
  }
}

/* Shows one frame and yields: the callbacks above run here. */
static void frame(const Sample* s) {
  draw(s);
  qmoSurfaceShow();
  qmoDeviceYield(FRAME_MS);
}

/* Shows frames until *value leaves `unset` or the step's time is up; 1 when it left. */
static int waitFor(const Sample* s, const volatile int32_t* value, int32_t unset) {
  for (int i = 0; i < STEP_FRAMES && *value == unset && !qmoDeviceCheckQuitRequest(); ++i) frame(s);
  return *value != unset;
}

/* ---- the steps ---- */

static int32_t dialogStep(Sample* s) {
  qmoDialogFns dialog;
  if (qmoExtGet(QMO_DIALOG_EXT_NAME, &dialog, sizeof dialog) != QMO_SUCCESS) return FAILED;
  const qmoDialogAlertInfo info = {"Start the tour of the extensions?", "Extensions", "Yes", "No", 0, 1};
  dialog.Register(QMO_DIALOG_EVENT_BUTTON, onButton, s);
  s->button = -1;
  dialog.AlertBox(&info);
  const int answered = waitFor(s, &s->button, -1);
  dialog.UnRegister(QMO_DIALOG_EVENT_BUTTON, onButton);
  sayNumber("extensions: dialog answered with button", s->button);
  return answered && s->button == 0 ? DONE : FAILED;
}

static int32_t webStep(Sample* s) {
  qmoWebViewFns web;
  if (qmoExtGet(QMO_WEBVIEW_EXT_NAME, &web, sizeof web) != QMO_SUCCESS) return FAILED;
  /* Registered for every web view (a null view): the page may speak before Create returns. */
  web.Register(QMO_WEBVIEW_EVENT_MESSAGE, onBridgeMessage, s, 0);
  qmoWebView view = web.Create(0);
  web.Show(view, 20, 20, 200, 120, 0);
  s->bridged = 0;
  if (web.Navigate(view, "rom://page.html") != QMO_SUCCESS) sayNumber("extensions: navigate failed", web.GetError());
  const int bridged = waitFor(s, &s->bridged, 0);
  say("extensions: the page said:");
  say(s->message);
  web.UnRegister(QMO_WEBVIEW_EVENT_MESSAGE, onBridgeMessage, 0);
  web.Destroy(view);
  return bridged ? DONE : FAILED;
}

static int32_t gameCenterStep(Sample* s) {
  static qmoIOSGameCenterFns gc; /* 48 slots: kept off the stack */
  if (qmoExtGet(QMO_GAMECENTER_EXT_NAME, &gc, sizeof gc) != QMO_SUCCESS) return FAILED;
  s->signedIn = -1;
  gc.Authenticate(onSignIn, s, 0);
  if (!waitFor(s, &s->signedIn, -1) || s->signedIn != 0) {
    sayNumber("extensions: sign-in failed", s->signedIn);
    return FAILED;
  }
  say("extensions: signed in as");
  say(gc.GetString(QMO_GC_PROP_ALIAS));
  s->scored = -1;
  gc.ReportScore(4200, "sample.board", onScore);
  const int answered = waitFor(s, &s->scored, -1);
  sayNumber("extensions: score 4200 reported, answer", s->scored);
  return answered && s->scored == 0 ? DONE : FAILED;
}

static int32_t cameraStep(Sample* s) {
  qmoCameraFns camera;
  if (qmoExtGet(QMO_CAMERA_EXT_NAME, &camera, sizeof camera) != QMO_SUCCESS) return FAILED;
  camera.Register(QMO_CAMERA_CALLBACK_FRAME, onCameraFrame, s);
  if (camera.Start(0, QMO_CAMERA_PIXEL_BGRA8888, 1) != QMO_SUCCESS) {
    sayNumber("extensions: camera start failed", camera.GetError());
    return FAILED;
  }
  for (int i = 0; i < STEP_FRAMES && s->cameraFrames < CAMERA_FRAMES; ++i) frame(s);
  camera.Stop();
  camera.UnRegister(QMO_CAMERA_CALLBACK_FRAME, onCameraFrame);
  sayNumber("extensions: camera frames", s->cameraFrames);
  return s->cameraFrames >= CAMERA_FRAMES ? DONE : FAILED;
}

int main(void) {
  Sample* s = &gSample;
  say("extensions: start");
  frame(s);
  s->state[STEP_DIALOG] = dialogStep(s);
  s->state[STEP_WEB] = webStep(s);
  s->state[STEP_GAMECENTER] = gameCenterStep(s);
  s->state[STEP_CAMERA] = cameraStep(s);
  for (int i = 0; i < END_FRAMES; ++i) frame(s);
  int done = 0;
  for (int i = 0; i < STEP_COUNT; ++i) done += s->state[i] == DONE;
  sayNumber("extensions: steps done", done);
  return done == STEP_COUNT ? 0 : 1;
}
