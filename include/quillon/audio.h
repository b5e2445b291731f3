/* Compressed audio playback (MP3, AAC, WAV unless settings say otherwise:
 * qmoAudioIsCodecSupported) on 16 channels, one of them current: the plays, the stop,
 * pause, resume, qmoAudioIsPlaying and the channel's properties (qmoAudioProperty)
 * address the current channel (QMO_AUDIO_CHANNEL).
 *
 * The stop event (QMO_AUDIO_CALLBACK_STOPPED, data: the channel's 32-bit number) comes
 * once for every way a channel ends: its last repeat, a stop, a new play on it, a
 * failed start. While the module runs, every stop raises one, an idle channel's too,
 * and every play first stops its channel, but for a play refused inside a stop
 * callback (code 1001, below), which stops nothing. Where it runs:
 *   - at once, inside the call, when the call itself stops the channel (qmoAudioStop,
 *     every qmoAudioPlay / PlayFromBuffer, qmoVideoPlay / qmoVideoPlayFromBuffer of a
 *     movie) and every registration of it belongs to the calling thread. Such a
 *     callback raised inside a play cannot start another audio or video play: it fails
 *     with code 1001 (QMO_AUDIO_ERR_STATE, or QMO_VIDEO_ERR_STATE for a video play);
 *     one raised inside qmoAudioStop can, and that play goes on after the stop
 *     returns. When another thread registered too, the event is queued instead, for
 *     every registered thread, the calling one included;
 *   - otherwise (the end of the file, noticed by the player's own thread) it is queued
 *     and runs inside a yield of each registered thread, or a wait of it that takes a
 *     suspend (docs/programs/rules.md).
 * Either way it runs on a thread that registered it, so it needs no lock of its own. */
#ifndef QUILLON_AUDIO_H
#define QUILLON_AUDIO_H

#include "quillon/audio_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Plays a runtime path (repeat 0 or below plays until stopped, n above 0 plays n times)
 * on the current channel, stopping what it played. Errors: QMO_ERR_PARAM,
 * QMO_ERR_SYSTEM (a file that does not open though the file layer gives it a host path,
 * such as a "raw://" path that names no file), QMO_AUDIO_ERR_STREAMING,
 * QMO_AUDIO_ERR_FORMAT, QMO_AUDIO_ERR_STATE; a file that opens but whose bytes cannot be
 * read is in no format the player knows: QMO_AUDIO_ERR_FORMAT. A path the file layer
 * finds no host file for is read whole and played from memory (a file of a file system
 * the program added) or, when it does not open (a missing file on "ram://"), fails with
 * no code. */
qmoResult qmoAudioPlay(const char* path, int32_t repeat);
/* The same from memory (at least 32 bytes), copied inside the call: the program's
 * bytes are needed only until the call returns. */
qmoResult qmoAudioPlayFromBuffer(const void* data, uint32_t size, int32_t repeat);
void qmoAudioStop(void);
qmoResult qmoAudioPause(void);
qmoResult qmoAudioResume(void);
uint8_t qmoAudioIsPlaying(void);
/* A qmoAudioCodec; the Win-named settings (WinMobAudioSupportMP3, ...) override: 1 when
 * the setting's number is not 0 (true and on read 1, false and off 0, so 256 gives 1),
 * else 0; a setting that is no number leaves the system's answer. */
uint8_t qmoAudioIsCodecSupported(int32_t codec);
/* A qmoAudioProperty. */
int32_t qmoAudioGetInt(int32_t property);
qmoResult qmoAudioSetInt(int32_t property, int32_t value);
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
qmoResult qmoAudioRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoAudioUnRegister(int32_t callbackId, qmoCallback fn);
/* The calling thread's last code, then cleared: each entry's own above; QMO_ERR_PARAM for a
 * property or codec not known and a channel number QMO_AUDIO_CHANNEL does not take;
 * QMO_AUDIO_ERR_STATE for a qmoAudioPause while the channel does not play and a
 * qmoAudioResume while it is not paused; QMO_ERR_NOT_INITIALISED for a call while the module is off,
 * in place of the entry's own code (a NULL path or buffer and a property not known
 * included), but for qmoAudioIsCodecSupported (0, whatever the codec) and
 * QMO_AUDIO_AVAILABLE (0), which record none, and the registrations (above); QMO_ERR_SYSTEM after a play that answered 0 but whose output
 * did not start (QMO_AUDIO_FAILED). */
int32_t qmoAudioGetError(void);
const char* qmoAudioGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
