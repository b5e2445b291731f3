/* Pointer and touch input. */
#ifndef QUILLON_POINTER_H
#define QUILLON_POINTER_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives hosted programs two ways to follow the pointer and touches. Polled getters report state
   whose pressed and released bits are relative to the last qmoPointerUpdate, so that call marks
   the frame boundary. Callbacks, registered per event id with a user pointer, are given event
   records instead. The records cross between program and runtime, which is why their layouts are
   asserted. */
#define QMO_POINTER_BUTTONS 6
#define QMO_POINTER_SLOTS 10

/* Button and touch states: bit 0 down, bit 1 pressed and bit 2 released since the
 * last qmoPointerUpdate; 5 answers a button or slot number out of range. */
#define QMO_POINTER_DOWN 1
/* States combine by OR: a button that went down and up again between two updates reads 2 | 4 = 6,
   with the down bit clear. */
#define QMO_POINTER_PRESSED 2
#define QMO_POINTER_RELEASED 4
/* Equals DOWN | RELEASED, so compare with this value before testing single bits, or a bad number
   looks held down. */
#define QMO_POINTER_STATE_INVALID 5

/* Callback ids of the pointer's events (device 6); ids 0-4 may be registered. */
typedef enum qmoPointerCallbackId {
  QMO_POINTER_CALLBACK_BUTTON = 0,       /* qmoPointerEvent */
  QMO_POINTER_CALLBACK_MOTION = 1,       /* qmoPointerMotionEvent */
  QMO_POINTER_CALLBACK_TOUCH = 2,        /* qmoPointerTouchEvent */
  QMO_POINTER_CALLBACK_TOUCH_MOTION = 3, /* qmoPointerTouchMotionEvent */
  QMO_POINTER_CALLBACK_MAX = 5
} qmoPointerCallbackId;

typedef struct qmoPointerEvent {
  uint32_t button;
  uint32_t pressed;
  int32_t x;
  int32_t y;
  int32_t pressure; /* -1: none */
} qmoPointerEvent;
/* Five four-byte fields without padding give 20; inserting or moving a field stops the build. */
QMO_STATIC_ASSERT(sizeof(qmoPointerEvent) == 20 && offsetof(qmoPointerEvent, pressure) == 16, "qmoPointerEvent layout");

typedef struct qmoPointerMotionEvent {
  int32_t x;
  int32_t y;
  int32_t pressure;
} qmoPointerMotionEvent;
QMO_STATIC_ASSERT(sizeof(qmoPointerMotionEvent) == 12 && offsetof(qmoPointerMotionEvent, pressure) == 8,
                  "qmoPointerMotionEvent layout");

typedef struct qmoPointerTouchEvent {
  uint32_t slot;
  uint32_t pressed; /* 0 or 1 */
  int32_t x;
  int32_t y;
  int32_t pressure;
} qmoPointerTouchEvent;
QMO_STATIC_ASSERT(sizeof(qmoPointerTouchEvent) == 20 && offsetof(qmoPointerTouchEvent, pressure) == 16,
                  "qmoPointerTouchEvent layout");

/* With no pressed field, x lies at offset 4 instead of 8, so this record cannot be read as a
   qmoPointerTouchEvent. */
typedef struct qmoPointerTouchMotionEvent {
  uint32_t slot;
  int32_t x;
  int32_t y;
  int32_t pressure;
} qmoPointerTouchMotionEvent;
QMO_STATIC_ASSERT(sizeof(qmoPointerTouchMotionEvent) == 16 && offsetof(qmoPointerTouchMotionEvent, pressure) == 12,
                  "qmoPointerTouchMotionEvent layout");

qmoResult qmoPointerUpdate(void);
int32_t qmoPointerGetX(void);
int32_t qmoPointerGetY(void);
int32_t qmoPointerGetPressure(void);
int32_t qmoPointerGetState(int32_t button);
int32_t qmoPointerGetTouchX(uint32_t slot);
int32_t qmoPointerGetTouchY(uint32_t slot);
int32_t qmoPointerGetTouchPressure(uint32_t slot);
int32_t qmoPointerGetTouchState(uint32_t slot);
int32_t qmoPointerGetInt(int32_t property);
qmoResult qmoPointerSetInt(int32_t property, int32_t value);
qmoResult qmoPointerRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoPointerUnRegister(int32_t callbackId, qmoCallback fn);
int32_t qmoPointerGetError(void);
const char* qmoPointerGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
