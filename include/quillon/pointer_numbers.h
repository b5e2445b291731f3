/* The pointer's numbers and event records, read by hosted programs (through pointer.h)
 * and by the runtime alike. */
#ifndef QUILLON_POINTER_NUMBERS_H
#define QUILLON_POINTER_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_POINTER_BUTTONS 6
/* Touch slots 0-9. With the setting PointNonZeroTouchIds on (a text beginning with true
 * or on, in any case, or a number whose low byte is not 0) touches take slots 1-9 only: nine fingers at most, and no touch is
 * button 0 or presses keys. */
#define QMO_POINTER_SLOTS 10

/* Button and touch states: bit 0 down, bit 1 pressed and bit 2 released since the
 * last qmoPointerUpdate; 5 answers a button or slot number out of range. */
#define QMO_POINTER_DOWN 1
#define QMO_POINTER_PRESSED 2
#define QMO_POINTER_RELEASED 4
#define QMO_POINTER_STATE_INVALID 5

/* Until the program first calls qmoPointerRegister (a call refused too), reads
 * qmoPointerGetState (any button number), qmoPointerGetX or
 * qmoPointerGetY (or slot 0's qmoPointerGetTouchX or qmoPointerGetTouchY), or calls
 * qmoPointerUpdate, touches in slot 0 also press keys (keyboard.h): a drag the arrow
 * keys, a tap OK or a soft key. The touch states, other slots' positions and the pressures do not end it. */

/* Callback ids of the pointer's events (device 6); ids 0-4 may be registered. Touches
 * arrive on the UI thread and are queued: the callbacks run inside a yield of each
 * registered thread, or a wait of it that takes a suspend (docs/programs/rules.md), in
 * the order the touches came. */
typedef QMO_ENUM(qmoPointerCallbackId, int32_t) {
  QMO_POINTER_CALLBACK_BUTTON = 0,       /* qmoPointerEvent */
  QMO_POINTER_CALLBACK_MOTION = 1,       /* qmoPointerMotionEvent */
  QMO_POINTER_CALLBACK_TOUCH = 2,        /* qmoPointerTouchEvent */
  QMO_POINTER_CALLBACK_TOUCH_MOTION = 3, /* qmoPointerTouchMotionEvent */
  QMO_POINTER_CALLBACK_RESERVED = 4,     /* accepted, never raised here */
  QMO_POINTER_CALLBACK_MAX = 5
} qmoPointerCallbackId;

/* Properties of qmoPointerGetInt and qmoPointerSetInt. */
typedef QMO_ENUM(qmoPointerProperty, int32_t) {
  QMO_POINTER_AVAILABLE = 0,           /* 1 while the pointer module runs */
  QMO_POINTER_AREA_ENABLE = 5,         /* set only: map touches from an input area (non-zero low byte) */
  QMO_POINTER_AREA_ROTATION = 6,       /* set only: the area's quarter turns */
  QMO_POINTER_AREA_X = 7,              /* set only */
  QMO_POINTER_AREA_Y = 8,              /* set only */
  QMO_POINTER_AREA_OUTPUT_WIDTH = 9,   /* set only */
  QMO_POINTER_AREA_OUTPUT_HEIGHT = 10, /* set only */
  QMO_POINTER_AREA_WIDTH_DIVISOR = 11, /* set only */
  QMO_POINTER_AREA_HEIGHT_DIVISOR = 12,/* set only */
  QMO_POINTER_FORCE_TOUCH = 13,        /* 1 when the device measures touch force: 0 until a touch
                                          begins with a force other than 0. Touches carry a pressure
                                          whatever it reads: from iOS 9 on force x 1000 (0 when none
                                          was felt); before, -1, touches reporting no force there */
  QMO_POINTER_PRESSURE_THRESHOLD = 14, /* pressure change that counts as a move; without force touch
                                          error 5, get answering -1 */
  QMO_POINTER_NORMAL_PRESSURE = 15,    /* pressure of a normal touch: 1000 from the first touch that
                                          begins on iOS 9 or later (whatever its force) since the
                                          module started; -1 before it, and always before iOS 9 */
  QMO_POINTER_MAX_PRESSURE = 16        /* largest pressure a touch can carry, its largest possible
                                          force x 1000 (6667): from that same touch on; -1 before
                                          it, and always before iOS 9 */
} qmoPointerProperty;

/* A button went down or up (touch slot 0 is button 0). */
typedef struct qmoPointerEvent {
  uint32_t button;
  uint32_t pressed; /* 1 down, 0 up */
  int32_t x;
  int32_t y;
  int32_t pressure; /* -1: none */
} qmoPointerEvent;
QMO_STATIC_ASSERT(sizeof(qmoPointerEvent) == 20 && offsetof(qmoPointerEvent, pressure) == 16, "qmoPointerEvent layout");

/* The primary pointer moved. */
typedef struct qmoPointerMotionEvent {
  int32_t x;
  int32_t y;
  int32_t pressure;
} qmoPointerMotionEvent;
QMO_STATIC_ASSERT(sizeof(qmoPointerMotionEvent) == 12 && offsetof(qmoPointerMotionEvent, pressure) == 8,
                  "qmoPointerMotionEvent layout");

/* A touch began or ended; x and y are pixels of the application surface, turned with it.
 * A touch past the screen's edge answers a point past the surface's edge (negative or
 * beyond its size), unless the setting PointCapTouchArea=1 holds it to the last pixel
 * before the turn; an input area (QMO_POINTER_AREA_ENABLE) maps points into its output
 * size. */
typedef struct qmoPointerTouchEvent {
  uint32_t slot;
  uint32_t pressed; /* 0 or 1 */
  int32_t x;
  int32_t y;
  int32_t pressure;
} qmoPointerTouchEvent;
QMO_STATIC_ASSERT(sizeof(qmoPointerTouchEvent) == 20 && offsetof(qmoPointerTouchEvent, pressure) == 16,
                  "qmoPointerTouchEvent layout");

/* A touch moved. */
typedef struct qmoPointerTouchMotionEvent {
  uint32_t slot;
  int32_t x;
  int32_t y;
  int32_t pressure;
} qmoPointerTouchMotionEvent;
QMO_STATIC_ASSERT(sizeof(qmoPointerTouchMotionEvent) == 16 && offsetof(qmoPointerTouchMotionEvent, pressure) == 12,
                  "qmoPointerTouchMotionEvent layout");

#ifdef __cplusplus
}
#endif

#endif
