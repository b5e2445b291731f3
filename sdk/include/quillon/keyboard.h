/* Keys and character input. */
#ifndef QUILLON_KEYBOARD_H
#define QUILLON_KEYBOARD_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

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
