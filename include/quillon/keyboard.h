/* Keys and character input.
 *
 * Keys come from the soft keyboard (shown while QMO_KEYBOARD_CHAR_INPUT is 1, save
 * after a start at 1 by the setting KeyCharDisable off: keyboard_numbers.h; typed digits
 * arrive as keys QMO_KEY_0-9 with their characters, other text as characters only, a
 * backspace as character 8, but of backspaces less than 10 ms apart every second one
 * is dropped) and from touches, until the program first calls qmoPointerRegister (a
 * call refused too) or polls the pointer (which calls end it, and the setting
 * PointNonZeroTouchIds that leaves no touch to do it: pointer_numbers.h): a finger
 * more than 10 pixels left, right, up or down of where it went down holds that arrow
 * key (10 both ways is still a tap), a tap presses QMO_KEY_OK, or in the last 29 pixel
 * rows (y above height - 30) QMO_KEY_LSK for x at most 39 and QMO_KEY_RSK for x above
 * width - 40. One press gives the device key's event and then, for each game key mapped
 * to it, the game key's (QMO_KEY_ABS_OK, ...). Keys held when the application is
 * suspended are released on resume.
 *
 * Poll: call qmoKeyboardUpdate once a frame, then qmoKeyboardGetState(key) gives
 * qmoKeyState bits. Or register for QMO_KEYBOARD_CALLBACK_KEY / _CHAR: the callbacks
 * run on the registering thread, inside its qmoDeviceYield, or inside a call of its that
 * waits without yielding (a modal web view, the image picker, the camera interface)
 * when the application is suspended during that wait. */
#ifndef QUILLON_KEYBOARD_H
#define QUILLON_KEYBOARD_H

#include "quillon/keyboard_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

qmoResult qmoKeyboardUpdate(void);
/* The state bits of the last update; 0, recording QMO_ERR_PARAM, for a key outside 0-218. */
int32_t qmoKeyboardGetState(int32_t key);
/* The lowest key 0-199 pressed this frame, or 0. */
int32_t qmoKeyboardAnyKey(void);
/* Takes the oldest character still waiting; at most 16 wait, and one typed beyond them
 * drops the oldest. QMO_KEY_NO_CHAR when none is waiting. */
uint16_t qmoKeyboardGetChar(void);
void qmoKeyboardClearState(void);
/* Writes the key's short name ("Ok", "F10", "###" for an unnamed code) into destination,
 * which holds at least 13 bytes; the zero only when terminate is non-zero. A game key
 * gives the name of the key its first mapping gives (its setting, else its default:
 * keyboard_numbers.h); when that gives no key (a setting that names none, or no room
 * left for the mapping) it answers 1, writes nothing and records no code, even when a
 * numbered setting maps the game key to a key. */
qmoResult qmoKeyboardGetDisplayName(char* destination, int32_t key, int32_t terminate);
/* A qmoKeyboardProperty. */
int32_t qmoKeyboardGetInt(int32_t property);
qmoResult qmoKeyboardSetInt(int32_t property, int32_t value);
/* A negative id is taken as a valid one is, though no event has one: a registration
 * there answers 0, and 1 for a NULL callback or a function this thread registered there
 * already; a removal with id -1 removes every function this thread registered for any
 * id, whatever fn names, and answers 0 even when there was none. Another application
 * thread's registrations are its own: the same function registered there does not
 * count, and no removal here takes it. A thread the runtime did not start registers for no thread: its registration hears
 * no event, a function any thread registered for the id counts as registered already,
 * and its removals (of a function, of NULL, with id -1) take every thread's
 * registrations they name. */
qmoResult qmoKeyboardRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoKeyboardUnRegister(int32_t callbackId, qmoCallback fn);
/* The calling thread's last code, then cleared: QMO_ERR_PARAM for a property, value or key
 * not taken (QMO_KEYBOARD_CHAR_INPUT takes 0 and 1 only), a NULL destination of
 * qmoKeyboardGetDisplayName (while the module is off too), a callback id above 1 or a
 * registration of a NULL callback; QMO_ERR_ALREADY_REGISTERED for a function this thread
 * registered for that id already; QMO_ERR_NOT_FOUND for a removal that finds none of
 * this thread's, but one with
 * id -1 (a removal of NULL removes every function this thread registered for the id);
 * QMO_ERR_NOT_INITIALISED for a call while the module is off, a property or key not taken
 * included, but for these,
 * which record none: qmoKeyboardUpdate answers 1, qmoKeyboardGetChar QMO_KEY_NO_CHAR,
 * qmoKeyboardGetDisplayName writes the name, qmoKeyboardGetErrorString answers "" (as
 * it always does), and qmoKeyboardSetInt and the registrations
 * take what they take while it runs (what qmoKeyboardSetInt refuses records
 * QMO_ERR_PARAM, what the registrations refuse the code above). */
int32_t qmoKeyboardGetError(void);
const char* qmoKeyboardGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
