// The pointer module: the touches of the screen as ten numbered touch slots and a
// primary pointer with six buttons that follows the first slot. The program polls
// (qmoPointerUpdate copies the live state into the frame state the getters read) or
// registers for the events of device 6. Until it does either, the first touch
// emulates keys. Touches arrive on the UI thread from the main view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/pointer_numbers.h"

// The button and slot counts, the state bits, the callback ids, the properties and the
// event records are the SDK's.
// The OS touch id of a free slot, and of the primary pointer moved without a touch.
inline constexpr uint64_t QMO_POINTER_NO_TOUCH = ~uint64_t(0);

static_assert(sizeof(qmoPointerEvent) == 20);
static_assert(offsetof(qmoPointerEvent, pressed) == 4 && offsetof(qmoPointerEvent, x) == 8 &&
              offsetof(qmoPointerEvent, y) == 12 && offsetof(qmoPointerEvent, pressure) == 16);
static_assert(sizeof(qmoPointerMotionEvent) == 12);
static_assert(offsetof(qmoPointerMotionEvent, y) == 4 && offsetof(qmoPointerMotionEvent, pressure) == 8);
static_assert(sizeof(qmoPointerTouchEvent) == 20);
static_assert(offsetof(qmoPointerTouchEvent, pressed) == 4 && offsetof(qmoPointerTouchEvent, x) == 8 &&
              offsetof(qmoPointerTouchEvent, y) == 12 && offsetof(qmoPointerTouchEvent, pressure) == 16);
static_assert(sizeof(qmoPointerTouchMotionEvent) == 16);
static_assert(offsetof(qmoPointerTouchMotionEvent, x) == 4 && offsetof(qmoPointerTouchMotionEvent, y) == 8 &&
              offsetof(qmoPointerTouchMotionEvent, pressure) == 12);

// A point on its way from the screen to the application surface.
struct _qmoPoint16 {
  int16_t x;
  int16_t y;
  // Clamp, turn with the surface's rotation and map through the input area.
  void RotateWithScreen() noexcept;
};
static_assert(sizeof(_qmoPoint16) == 4 && offsetof(_qmoPoint16, y) == 2);

// The module's state (globals number 26), zeroed when the module starts. The UI
// thread's entry points and the application threads' getters take the module's
// lock around every access.
struct qmoPointerGlobals {
  uint8_t buttonFrame[QMO_POINTER_BUTTONS];
  uint8_t buttonLive[QMO_POINTER_BUTTONS];
  int32_t frameX;
  int32_t frameY;
  int32_t framePressure;  // -1: none
  int16_t liveX;
  int16_t liveY;
  int32_t livePressure;
  uint64_t osTouchIds[QMO_POINTER_SLOTS];  // QMO_POINTER_NO_TOUCH: free
  uint8_t touchFrame[QMO_POINTER_SLOTS];
  uint8_t touchLive[QMO_POINTER_SLOTS];
  int32_t touchFrameX[QMO_POINTER_SLOTS];
  int32_t touchFrameY[QMO_POINTER_SLOTS];
  int32_t touchFramePressure[QMO_POINTER_SLOTS];
  int32_t touchLiveX[QMO_POINTER_SLOTS];
  int32_t touchLiveY[QMO_POINTER_SLOTS];
  int32_t touchLivePressure[QMO_POINTER_SLOTS];
  uint8_t capTouchArea;     // PointCapTouchArea
  uint8_t nonZeroTouchIds;  // PointNonZeroTouchIds: slots 1-9 only
  uint8_t forceTouchAvailable;
  uint8_t pressureScaleSeen;  // the first touch that reports force has set the scale
  int32_t pressureThreshold;
  int32_t normalPressure;
  int32_t largestPressure;
  uint8_t polling;  // set by the first update: only updates write the frame position
  uint8_t emulationOn;
  uint8_t moved;
  uint8_t heldKeys[10];  // keys 8-17
  int16_t downX;
  int16_t downY;
  uint8_t areaEnabled;
  int32_t areaRotation;
  int32_t areaX;
  int32_t areaY;
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t areaWidthDivisor;
  int32_t areaHeightDivisor;
};
static_assert(offsetof(qmoPointerGlobals, buttonLive) == 6 && offsetof(qmoPointerGlobals, frameX) == 12 &&
              offsetof(qmoPointerGlobals, framePressure) == 20 && offsetof(qmoPointerGlobals, liveX) == 24 &&
              offsetof(qmoPointerGlobals, liveY) == 26 && offsetof(qmoPointerGlobals, livePressure) == 28);
static_assert(offsetof(qmoPointerGlobals, osTouchIds) == 32 && offsetof(qmoPointerGlobals, touchFrame) == 112 &&
              offsetof(qmoPointerGlobals, touchLive) == 122 && offsetof(qmoPointerGlobals, touchFrameX) == 132 &&
              offsetof(qmoPointerGlobals, touchFrameY) == 172 &&
              offsetof(qmoPointerGlobals, touchFramePressure) == 212 &&
              offsetof(qmoPointerGlobals, touchLiveX) == 252 && offsetof(qmoPointerGlobals, touchLiveY) == 292 &&
              offsetof(qmoPointerGlobals, touchLivePressure) == 332);
static_assert(offsetof(qmoPointerGlobals, capTouchArea) == 372 && offsetof(qmoPointerGlobals, nonZeroTouchIds) == 373 &&
              offsetof(qmoPointerGlobals, forceTouchAvailable) == 374 &&
              offsetof(qmoPointerGlobals, pressureScaleSeen) == 375 &&
              offsetof(qmoPointerGlobals, pressureThreshold) == 376 && offsetof(qmoPointerGlobals, normalPressure) == 380 &&
              offsetof(qmoPointerGlobals, largestPressure) == 384 && offsetof(qmoPointerGlobals, polling) == 388 &&
              offsetof(qmoPointerGlobals, emulationOn) == 389 && offsetof(qmoPointerGlobals, moved) == 390 &&
              offsetof(qmoPointerGlobals, heldKeys) == 391 && offsetof(qmoPointerGlobals, downX) == 402 &&
              offsetof(qmoPointerGlobals, downY) == 404 && offsetof(qmoPointerGlobals, areaEnabled) == 406);
static_assert(offsetof(qmoPointerGlobals, areaRotation) == 408 && offsetof(qmoPointerGlobals, areaX) == 412 &&
              offsetof(qmoPointerGlobals, areaY) == 416 && offsetof(qmoPointerGlobals, outputWidth) == 420 &&
              offsetof(qmoPointerGlobals, outputHeight) == 424 &&
              offsetof(qmoPointerGlobals, areaWidthDivisor) == 428 &&
              offsetof(qmoPointerGlobals, areaHeightDivisor) == 432);
static_assert(sizeof(qmoPointerGlobals) == 440);

extern qmoPointerGlobals g_qmoPointerGlobals;

extern "C" {

// ---- The hosted program's entries -------------------------------------------------

int32_t qmoPointerGetError() noexcept;
const char* qmoPointerGetErrorString() noexcept;
int32_t qmoPointerGetInt(int32_t property) noexcept;
qmoResult qmoPointerSetInt(int32_t property, int32_t value) noexcept;
int32_t qmoPointerGetState(int32_t button) noexcept;
int32_t qmoPointerGetTouchState(uint32_t slot) noexcept;
int32_t qmoPointerGetX() noexcept;
int32_t qmoPointerGetY() noexcept;
int32_t qmoPointerGetPressure() noexcept;
int32_t qmoPointerGetTouchX(uint32_t slot) noexcept;
int32_t qmoPointerGetTouchY(uint32_t slot) noexcept;
int32_t qmoPointerGetTouchPressure(uint32_t slot) noexcept;
qmoResult qmoPointerUpdate() noexcept;
qmoResult qmoPointerRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoPointerUnRegister(int32_t callbackId, qmoCallback fn) noexcept;

// ---- The runtime's own --------------------------------------------------------------

qmoResult qmoPointerInit() noexcept;
void qmoPointerTerminate() noexcept;

// UI thread (the touch handlers, the application delegate, the video players); each
// does nothing while the module is off. Points are in native surface pixels.
// A touch went down (pressed not 0) or up.
void qmoPointerSetTouchState(uint64_t osTouchId, uint32_t pressed, int32_t x, int32_t y, int32_t pressure) noexcept;
// A touch moved; QMO_POINTER_NO_TOUCH moves the primary pointer without a touch.
void qmoPointerSetPos(int32_t x, int32_t y, uint64_t osTouchId, int32_t pressure) noexcept;
// Releases every button and every touch, each with its events.
void qmoPointerSetReleasedAll() noexcept;
// A button changed; x and y of -1 leave the primary position alone.
void qmoPointerSetButtonState(uint32_t button, uint32_t pressed, int32_t x, int32_t y) noexcept;
// The slot holding an OS touch, taking a free one when asked; -1 for none.
int32_t qmoPointerMapOSTouchID(uint64_t osTouchId, uint8_t allocate) noexcept;

}  // extern "C"
