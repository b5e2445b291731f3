/* Video playback in a rectangle of the display, and JPEG still images drawn into the
 * application surface.
 *
 * The stop event (QMO_VIDEO_CALLBACK_STOPPED, no data) comes when a movie ends its
 * last repeat, is stopped or tapped away (full screen), or an image has been shown.
 * Where it runs:
 *   - at once, inside the call, when the call itself ends the play (qmoVideoStop,
 *     qmoVideoPlay / qmoVideoPlayFromBuffer of a new movie, a still image, a rectangle
 *     wholly off the screen, qmoAudioPlay / PlayFromBuffer) and every registration of it
 *     belongs to the calling thread. Such a callback raised inside a play cannot start
 *     another audio or video play: it fails with code 1001 (QMO_VIDEO_ERR_STATE, or
 *     QMO_AUDIO_ERR_STATE for an audio play); one raised inside qmoVideoStop can, and
 *     that play goes on after the stop returns. When another thread registered too,
 *     the event is queued instead, for every registered thread, the calling one
 *     included;
 *   - otherwise (the movie's end or a tap, seen on the UI thread) it is queued and runs
 *     inside a yield of each registered thread, or a wait of it that takes a suspend
 *     (docs/programs/rules.md).
 * Either way it runs on a thread that registered it, so it needs no lock of its own. */
#ifndef QUILLON_VIDEO_H
#define QUILLON_VIDEO_H

#include "quillon/video_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* width and height 0: full screen (a tap stops it); repeat 0 loops until stopped, n
 * above 0 plays n times, a count below 0 once. Errors:
 * QMO_ERR_PARAM, QMO_ERR_SYSTEM (no file, or one that is no regular file: a folder, a
 * pipe, a device, which is not waited on), QMO_VIDEO_ERR_FORMAT (by default also for a
 * file that opens but whose bytes cannot be read), QMO_VIDEO_ERR_STATE,
 * QMO_ERR_UNSUPPORTED (a movie or image the file layer finds no host file for: a file of
 * the program's own file systems or of a packed drive; the player reads host files
 * only). With DefaultVideoFormat 1 or more a host file not recognised plays as that
 * container, and QMO_VIDEO_ERR_FORMAT stays recorded; one with no host file fails with
 * QMO_ERR_UNSUPPORTED. */
qmoResult qmoVideoPlay(const char* path, int32_t repeat, int32_t x, int32_t y, int32_t width, int32_t height);
/* The same from memory, for a JPEG image only: a movie fails with QMO_ERR_UNSUPPORTED. */
qmoResult qmoVideoPlayFromBuffer(const void* data, uint32_t size, int32_t repeat, int32_t x, int32_t y,
                                 int32_t width, int32_t height);
void qmoVideoStop(void);
qmoResult qmoVideoPause(void);
qmoResult qmoVideoResume(void);
uint8_t qmoVideoIsPlaying(void);
uint8_t qmoVideoIsCodecSupported(int32_t codec);
/* A qmoVideoProperty. */
int32_t qmoVideoGetInt(int32_t property);
/* Always fails: QMO_ERR_UNSUPPORTED for QMO_VIDEO_VOLUME, QMO_ERR_PARAM for any other
 * property (qmoVideoProperty). */
qmoResult qmoVideoSetInt(int32_t property, int32_t value);
/* The same whether the module runs or not. Errors: QMO_ERR_PARAM (a callback id above 2,
 * a registration of a NULL callback), QMO_ERR_ALREADY_REGISTERED (this thread
 * registered that function for that id already: another application thread's
 * registration of it is that thread's own and does not count); a removal of a function
 * this thread did not register fails with QMO_ERR_NOT_FOUND, another thread's
 * registration staying. A removal of NULL removes every function this thread registered
 * for the id (and fails so when there is none). A negative id is taken as a valid one
 * is, though no event has one: a registration there answers 0, and 1 for a NULL callback
 * or a function this thread registered there already; a removal with id -1 removes every
 * function this thread registered for any id, whatever fn names, and answers 0 even when
 * there was none. A thread the runtime did not start registers for no thread: its registration hears
 * no event, a function any thread registered for the id counts as registered already,
 * and its removals (of a function, of NULL, with id -1) take every thread's
 * registrations they name. */
qmoResult qmoVideoRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoVideoUnRegister(int32_t callbackId, qmoCallback fn);
/* The calling thread's last code (threads the runtime did not start share one: the last
 * any of them recorded), then cleared: each entry's own above;
 * QMO_ERR_PARAM for a property qmoVideoGetInt does not know (-1); QMO_VIDEO_ERR_STATE
 * for a qmoVideoPause while no movie plays or one is paused, and a qmoVideoResume while
 * none is paused; and QMO_ERR_NOT_INITIALISED for a call while the module is off, in place of the entry's own
 * code (a NULL path or buffer, a codec or property not known and every qmoVideoSetInt
 * included), but for these: qmoVideoStop
 * does nothing and QMO_VIDEO_AVAILABLE reads 0, each with no code, qmoVideoResume fails
 * with QMO_VIDEO_ERR_STATE (nothing is paused), and the registrations answer as above. */
int32_t qmoVideoGetError(void);
const char* qmoVideoGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
