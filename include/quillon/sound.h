/* The sound mixer: 24 channels that play 16-bit signed mono samples held in the
 * program's memory, each at its own rate and volume, or fed by a generator callback.
 *
 *   int32_t ch = qmoSoundGetFreeChannel();
 *   qmoSoundChannelSetInt(ch, QMO_SOUND_CHANNEL_RATE, 22050);
 *   qmoSoundChannelPlay(ch, samples, count, 1, 0);
 *
 * The samples must stay in place while the channel plays them: until the channel's
 * QMO_SOUND_CHANNEL_PLAYING answers 0 (or the sound module stops), so also while it is
 * paused and, after a stop, through the stop's fade until its stop callback has run.
 *
 * Where the channel callbacks run (end of sample, stop, generators): not through the
 * event queue, but on whichever thread mixes the next block, as soon as it is mixed:
 *   - on the runtime's audio output thread (the UI thread) while sound is heard, with
 *     the runtime's lock not held and your threads running meanwhile;
 *   - on one of your threads while no output plays (master volume 0, the application
 *     paused with no sound in the background: docs/programs/sound.md): inside
 *     qmoDeviceYield's tick, or inside a sound call that waits for room in the mixer's
 *     command queue (1 s at most: qmoSoundGetError).
 * So a callback must be short, must not yield, sleep or wait for another thread, and
 * must call no runtime function but the timer reads (qmoTimerGetMs, qmoTimerGetUST)
 * and the thread extension's semPost, semGetValue and semWait with QMO_THREAD_TRY_ONCE;
 * its locks fail there unless the callback runs on one of your threads (lockAcquire
 * with QMO_ERR_PARAM, lockRelease with QMO_THREAD_ERR_LOCK_STATE). Data it shares with your threads needs atomics (C11 _Atomic or
 * the compiler's __atomic built-ins), or hand-over through a single-writer ring; the
 * samples an end-of-sample callback hands over (newData) must stay valid until the
 * channel has moved past them or, after a stop, PLAYING answers 0 (a generator writes
 * into the mixer's block and hands over nothing to keep).
 *
 * qmoDeviceExit, which a callback must not call either, does not leave from there: the
 * callback ends at once (a generator's or end-of-sample callback's sample ends with it),
 * the log says so with a line "device: qmoDeviceExit(<value>) inside a sound or
 * recording callback: ...", and the program leaves with that exit value at its next
 * yield or runtime call that takes the runtime's lock; a yield in progress ends for it. */
#ifndef QUILLON_SOUND_H
#define QUILLON_SOUND_H

#include "quillon/sound_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A qmoSoundProperty; while the module is off -1 (0 for QMO_SOUND_CHANNEL_COUNT and
 * QMO_SOUND_AVAILABLE), with QMO_ERR_NOT_INITIALISED, a property not known too. */
int32_t qmoSoundGetInt(int32_t property);
/* QMO_SOUND_VOLUME or QMO_SOUND_DEFAULT_RATE; others, and a default rate outside
 * 1-262,144, QMO_ERR_PARAM. While the module is off it fails with no code, whatever its
 * arguments. */
qmoResult qmoSoundSetInt(int32_t property, int32_t value);
/* The lowest free channel, or -1. A channel is free again after the block it ended in. */
int32_t qmoSoundGetFreeChannel(void);
void qmoSoundStopAllChannels(void);
void qmoSoundPauseAllChannels(void);
void qmoSoundResumeAllChannels(void);

/* Plays sampleCount samples from samples on channel 0-23. repeat 0 (or below 0) loops
 * forever, n above 0 plays n times; each later pass starts at loopStart (in samples). Errors:
 * QMO_ERR_PARAM (bad channel, null samples, count 0, a loopStart below 0 or not below
 * sampleCount), QMO_ERR_NO_SLOT (the command queue stayed full: see below); while the
 * module is off it fails with no code, whatever its arguments. */
qmoResult qmoSoundChannelPlay(int32_t channel, const void* samples, uint32_t sampleCount, int32_t repeat,
                              int32_t loopStart);
/* Stop and pause fade out over about 280 frames (SoundFadingDuration sets about one frame
 * for each of its ms, at most 2,500; 0 or below: none); resume fades in as long. */
qmoResult qmoSoundChannelStop(int32_t channel);
qmoResult qmoSoundChannelPause(int32_t channel);
qmoResult qmoSoundChannelResume(int32_t channel);
/* A qmoSoundChannelProperty; -1 with QMO_ERR_PARAM for a bad channel or property; while
 * the module is off -1 with no code. */
int32_t qmoSoundChannelGetInt(int32_t channel, int32_t property);
qmoResult qmoSoundChannelSetInt(int32_t channel, int32_t property, int32_t value);
int64_t qmoSoundChannelGetInt64(int32_t channel, int32_t property);
qmoResult qmoSoundChannelSetInt64(int32_t channel, int32_t property, int64_t value);
/* kind: a qmoSoundCallbackKind. The callback runs on the mixing thread (see above). A
 * kind registered again on its channel, from any thread, replaces the callback there
 * (0), and a removal from any thread takes it (a channel's callbacks belong to no
 * thread); a NULL fn, a channel not known or a kind outside 0-3 is refused
 * (QMO_ERR_PARAM). While the module is off it fails with no code, whatever its arguments. */
qmoResult qmoSoundChannelRegister(int32_t channel, int32_t kind, qmoCallback fn, void* userData);
/* channel -1: every callback of every channel, all four kinds, whatever kind is given.
 * On one channel: kind -1 is kinds 0-2, another kind that one; a generator (kind 1)
 * stays while a stereo generator (kind 3) is marked: the mark is the one last registered
 * on any channel, cleared by a kind 3 unregistration of any channel, though another
 * channel still has its stereo generator, and kept by channel -1. A kind not registered
 * answers 0 as well; a channel not known (but -1) or a kind outside -1 to 3 is refused
 * (QMO_ERR_PARAM). While the module is off it fails with no code, whatever its arguments. */
qmoResult qmoSoundChannelUnRegister(int32_t channel, int32_t kind);

/* The calling thread's last code (threads the runtime did not start share one), then
 * cleared: QMO_ERR_PARAM (a bad channel, property,
 * value or callback kind, a NULL callback), QMO_ERR_NO_SLOT (the command queue stayed
 * full: the call was dropped. A call that finds it full waits for room, which the
 * output's pull makes or, while no output plays, the call's own tick, until 1 s of the
 * process's clock has passed (at 1000 ms it still waits); once one is dropped, each
 * later call that finds the queue full is dropped at once, until one finds room),
 * QMO_ERR_NOT_INITIALISED (qmoSoundGetInt while the module
 * is off, whatever the property, and each qmoDeviceYield that ticks meanwhile, with the
 * setting DisableSound too; the other entries then fail, or find no channel, with no
 * code, whatever their arguments), QMO_ERR_SYSTEM (the system's audio output
 * could not be had: the channels go on, mixed inside qmoDeviceYield). */
int32_t qmoSoundGetError(void);
const char* qmoSoundGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
