/* The smallest complete hosted program: fills the application surface every frame,
 * marks the last touch, and ends after the number of frames its configuration gives.
 * Copy this folder to start your own. */
#include <quillon/quillon.h>

#define FRAME_MS 16
#define MARK 24

/* State lives in globals or on the stack: a hosted program has no constructors. */
typedef struct App {
  int32_t frames;
  int touched;
  int32_t touchX;
  int32_t touchY;
} App;

static App gApp;

/* Runs inside qmoDeviceYield, on this thread: no locking needed. */
static int32_t onTouch(void* systemData, void* userData) {
  const qmoPointerTouchEvent* touch = (const qmoPointerTouchEvent*)systemData;
  App* app = (App*)userData;
  if (touch != 0 && touch->pressed) {
    app->touched = 1;
    app->touchX = touch->x;
    app->touchY = touch->y;
    qmoDebugOutputString("template: touch");
  }
  return 0;
}

static void fill(uint8_t* row, int32_t from, int32_t to, int32_t bytes, uint32_t colour) {
  for (int32_t x = from; x < to; ++x) {
    if (bytes == 2)
      ((uint16_t*)row)[x] = (uint16_t)colour;
    else
      ((uint32_t*)row)[x] = colour;
  }
}

static void draw(const App* app, int32_t frame) {
  uint8_t* pixels = (uint8_t*)qmoSurfacePtr();
  const int32_t width = qmoSurfaceGetInt(QMO_SURFACE_WIDTH);
  const int32_t height = qmoSurfaceGetInt(QMO_SURFACE_HEIGHT);
  const int32_t pitch = qmoSurfaceGetInt(QMO_SURFACE_PITCH);
  const int32_t bytes = QMO_SURFACE_PIXEL_BYTES((uint32_t)qmoSurfaceGetInt(QMO_SURFACE_PIXEL_TYPE));
  if (pixels == 0 || (bytes != 2 && bytes != 4)) return;
  const uint32_t background = qmoSurfaceConvertRGB((uint8_t)(frame * 2), 64, 160);
  const uint32_t mark = qmoSurfaceConvertRGB(255, 255, 255);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + y * pitch;
    fill(row, 0, width, bytes, background);
    if (app->touched && y >= app->touchY - MARK && y < app->touchY + MARK) {
      const int32_t from = app->touchX - MARK < 0 ? 0 : app->touchX - MARK;
      const int32_t to = app->touchX + MARK > width ? width : app->touchX + MARK;
      fill(row, from, to, bytes, mark);
    }
  }
}

int main(void) {
  App* app = &gApp;
  qmoDebugOutputString("template: start");
  if (qmoConfigGetInt("Template", "Frames", &app->frames) != QMO_SUCCESS || app->frames <= 0) app->frames = 60;
  if (qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, app) != QMO_SUCCESS)
    qmoDebugOutputString("template: no touches");

  for (int32_t frame = 1; frame <= app->frames && !qmoDeviceCheckQuitRequest(); ++frame) {
    draw(app, frame);
    /* 1: the screen size changed instead of a show; the next frame draws at the new size. */
    qmoSurfaceShow();
    /* Callbacks (the touch above) run only here, inside a yield. */
    qmoDeviceYield(FRAME_MS);
  }

  qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch);
  qmoDebugOutputString("template: done");
  qmoDeviceExit(0);
}
