/* Extensions: tables of functions fetched by name.
 *
 * Each extension's header (camera.h, contacts.h, location.h, ...) gives its table as a
 * struct of function pointers in slot order, its name and the hash of that name:
 *
 *   qmoCompassFns compass;
 *   if (qmoExtGet(QMO_COMPASS_EXT_NAME, &compass, sizeof compass) == 0) compass.Start();
 *
 * The first fetch runs the extension's start-up; when that fails, every fetch fails.
 * A fetch may ask for fewer bytes than the table holds (a prefix), never more.
 * A result of a built-in extension that arrives after its entry has returned comes as a
 * callback on the thread that registered it, inside its next yield: qmoDeviceYield or
 * qmoDeviceYieldUntilEvent, a runtime call that yields while it waits (the dialog of
 * qmoDebugErrorShow, the prompt of "qmoOSReadString": from when it is on screen until
 * it is answered, in steps of 100 ms; one answered as it appears yields not at all, and
 * the result waits for the next yield), or a wait that only sleeps (a
 * pick, camera capture, a modal web view) when the application is suspended during it
 * (docs/programs/rules.md), unless the extension's header says otherwise (the recording's samples: soundrecord.h; a thread's
 * exit callback: thread.h). An entry that waits inside the call for the user (a mail
 * composer, a picker or the camera, a Game Center view, a modal web view, a text prompt)
 * says so in its header, and what of the program runs meanwhile. An extension's last
 * error is one for all threads: its GetError entry reads and clears it. */
#ifndef QUILLON_EXT_H
#define QUILLON_EXT_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of qmoExtGetError (device 24), the calling thread's last, cleared as it
 * is read: QMO_ERR_PARAM for a null name, a buffer with size 0 or a table smaller than
 * asked for; QMO_ERR_NOT_FOUND for an unknown name; QMO_ERR_NO_MEMORY when the table
 * could not be made ready to call. A failed start-up records no code here, whatever the
 * fetch asked (the extension may record one of its own); a buffer with size 0 is refused
 * before the start-up is run. */

/* buffer NULL with size 0 asks whether the extension is there and starts it: 0 when it
 * exists and its start-up succeeds (or did before); 1 for an unknown name, and for a
 * known one whose start-up fails. */
qmoResult qmoExtGet(const char* name, void* buffer, uint32_t bufferSize);
/* The same by the hash of the name (qmoExtNameHash, or the header's constant). */
qmoResult qmoExtGetHash(uint32_t hash, void* buffer, uint32_t bufferSize);
int32_t qmoExtGetError(void);
/* Always "", an empty text (never NULL), whatever the last error; it leaves the code
 * to qmoExtGetError. */
const char* qmoExtGetErrorString(void);

/* The hash qmoExtGetHash takes: djb2 over the bytes of the name, ASCII upper case
 * folded to lower case. */
static inline uint32_t qmoExtNameHash(const char* name) {
  uint32_t h = 5381u;
  for (; *name != 0; ++name) {
    uint32_t c = (uint8_t)*name;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h = h * 33u + c;
  }
  return h;
}

#ifdef __cplusplus
}
#endif

#endif
