/* Keys and character input. */
#ifndef QUILLON_KEYBOARD_H
#define QUILLON_KEYBOARD_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Callback ids of qmoKeyboardRegister (device 13). */
typedef enum qmoKeyboardCallbackId {
  QMO_KEYBOARD_CALLBACK_KEY = 0,  /* qmoKeyboardEvent */
  QMO_KEYBOARD_CALLBACK_CHAR = 1  /* qmoKeyboardCharEvent */
} qmoKeyboardCallbackId;

/* A key went down or up. */
typedef struct qmoKeyboardEvent {
  uint32_t key;
  uint32_t pressed; /* 1 down, 0 up */
} qmoKeyboardEvent;
QMO_STATIC_ASSERT(sizeof(qmoKeyboardEvent) == 8 && offsetof(qmoKeyboardEvent, pressed) == 4, "qmoKeyboardEvent layout");

/* A character typed: one UTF-16 unit. */
typedef struct qmoKeyboardCharEvent {
  uint16_t character;
} qmoKeyboardCharEvent;
QMO_STATIC_ASSERT(sizeof(qmoKeyboardCharEvent) == 2, "qmoKeyboardCharEvent size");

qmoResult qmoKeyboardUpdate(void);
int32_t qmoKeyboardGetState(int32_t key);
/* The lowest key 0-199 pressed this frame, or 0. */
int32_t qmoKeyboardAnyKey(void);
/* The oldest character typed; 0xFFFF when there is none. */
uint16_t qmoKeyboardGetChar(void);
void qmoKeyboardClearState(void);
qmoResult qmoKeyboardGetDisplayName(char* destination, int32_t key, int32_t terminate);
int32_t qmoKeyboardGetInt(int32_t property);
qmoResult qmoKeyboardSetInt(int32_t property, int32_t value);
qmoResult qmoKeyboardRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoKeyboardUnRegister(int32_t callbackId, qmoCallback fn);
int32_t qmoKeyboardGetError(void);
const char* qmoKeyboardGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
