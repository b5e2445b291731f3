// The recording extension's core: its settings, start and stop on the UI thread, the
// delivery of recorded data with the volume applied, and the lost input.
#include <algorithm>
#include <iterator>

#include "core/edk/edk.h"
#include "core/error/error.h"
#include "core/stackswitch/stackswitch.h"
#include "media/sound/sound_platform.h"
#include "media/soundrecord/soundrecord.h"
#include "media/soundrecord/soundrecord_platform.h"

namespace {

constexpr uint32_t kChunk = 1024;  // samples per callback when the volume scales them

uint32_t id() noexcept { return QMO_SOUNDRECORD_EXT_HASH; }

// Null when the extension has no globals, so the callers here check the result before using it.
qmoSoundRecordGlobals* globals() noexcept { return qmoEdkGlobals<qmoSoundRecordGlobals>(id()); }

// Records the code and yields QMO_FAILURE in one step, so a caller can refuse with a single
// return.
int32_t fail(int32_t code) noexcept {
  qmoEdkErrorSet(id(), code, 1);
  return QMO_FAILURE;
}

// False when an exit inside the callback ended it.
bool deliver(qmoSoundRecordGlobals* g, const int16_t* samples, uint32_t count, uint32_t error) noexcept {
  qmoSoundRecordInfo info{samples, count, error};
  return qmoStackSwitchCallMarked(g, g->callback, &info, g->userData, nullptr);
}

// Reached through qmoEdkThreadRunOnOS, which carries arguments as 64-bit integers; the callback
// and user data are cast back to pointers here.
uint64_t startOnUI(uint64_t callback, uint64_t userData) noexcept {
  qmoSoundRecordGlobals* g = globals();
  if (g == nullptr || qmoAudioInputIsAvailable() == 0) return fail(QMO_ERR_NOT_INITIALISED);
  // Checked before the callback and user data are overwritten, so a refused second start leaves
  // the running recording's own in place.
  if (g->recording.load() != 0) return fail(QMO_SOUNDRECORD_ERR_BUSY);
  if (callback == 0) return fail(QMO_ERR_PARAM);
  g->callback = reinterpret_cast<qmoCallback>(callback);
  g->userData = reinterpret_cast<void*>(userData);
  // Cleared once per recording, not per buffer: qmoSoundRecordGotData resets the other play-state
  // fields but leaves the fraction to carry over between buffers.
  g->resample.fraction = 0;
  // Recording before the queue starts: its first buffer may come back at once.
  g->recording.store(1);
  if (qmoSoundRecordStart_platform(g) != 0) {
    g->recording.store(0);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

uint64_t stopOnUI() noexcept {
  qmoSoundRecordGlobals* g = globals();
  if (g == nullptr || qmoAudioInputIsAvailable() == 0) return fail(QMO_ERR_NOT_INITIALISED);
  if (g->recording.load() == 0) return fail(QMO_SOUNDRECORD_ERR_BUSY);
  // Cleared before the queue is stopped, so a buffer that fills from now on is neither delivered
  // nor queued again.
  g->recording.store(0);
  qmoSoundRecordStop_platform();
  return QMO_SUCCESS;
}

qmoResult init() {
  qmoSoundRecordGlobals* g = globals();
  if (g == nullptr) return QMO_FAILURE;
  // 256 is unity gain: with it and equal rates, samples reach the callback unscaled.
  g->volume = 256;
  g->rate = 44100;
  g->stereo = 0;
  qmoExtSoundRecordInit_platform();
  return QMO_SUCCESS;
}

void terminate() {
  qmoInternalCallBegin();
  qmoSoundRecordStop();
  qmoInternalCallEnd();
}

// Registration passes no names, so a slot is known by its position; keep the order.
void* const kTable[] = {
    reinterpret_cast<void*>(&qmoSoundRecordGetErrorString), reinterpret_cast<void*>(&qmoSoundRecordGetError),
    reinterpret_cast<void*>(&qmoSoundRecordGetInt),         reinterpret_cast<void*>(&qmoSoundRecordSetInt),
    reinterpret_cast<void*>(&qmoSoundRecordStart_wrap),     reinterpret_cast<void*>(&qmoSoundRecordStop_wrap),
};
constexpr uint32_t kFlags[std::size(kTable)] = {};

}  // namespace

extern "C" {

void qmoSoundRecordRegisterExt() noexcept {
  // The table's size is given in bytes, not entries. The 80 is the size of the globals, which the
  // assertion in soundrecord.h keeps large enough.
  qmoEdkRegister(QMO_SOUNDRECORD_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, init, terminate,
                 int32_t(80));
}

const char* qmoSoundRecordGetErrorString() noexcept { return nullptr; }
int32_t qmoSoundRecordGetError() noexcept { return qmoEdkErrorGet(id()); }

// Numbers 1 to 3 match the setter's. The duration, 5, can be set but not read, and ends in the
// default case.
int32_t qmoSoundRecordGetInt(int32_t property) noexcept {
  qmoSoundRecordGlobals* g = globals();
  if (g == nullptr) return -1;
  switch (property) {
    case 0: return g->recording.load();
    case 1: return g->volume;
    case 2: return g->stereo;
    case 3: return g->rate;
    case 4: return qmoAudioInputIsAvailable();
    default: fail(QMO_ERR_PARAM); return -1;
  }
}

qmoResult qmoSoundRecordSetInt(int32_t property, int32_t value) noexcept {
  qmoSoundRecordGlobals* g = globals();
  if (g == nullptr) return QMO_FAILURE;
  // The queue's thread reads the rate and volume without a lock while recording, so settings may
  // change only between recordings.
  if (g->recording.load() != 0) return fail(QMO_SOUNDRECORD_ERR_BUSY);
  switch (property) {
    case 1: g->volume = value; return QMO_SUCCESS;
    case 2: g->stereo = value != 0 ? 1 : 0; return QMO_SUCCESS;
    // A rate of 0 or below is accepted here and refused when the recording starts.
    case 3: g->rate = value; return QMO_SUCCESS;
    case 5:
      if (value < 0) return QMO_FAILURE;
      g->durationMs = value;
      return QMO_SUCCESS;
    default: return fail(QMO_ERR_PARAM);
  }
}

qmoResult qmoSoundRecordStart_wrap(qmoCallback callback, void* userData) noexcept {
  return qmoResult(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&startOnUI), 2,
                                       uint64_t(reinterpret_cast<uintptr_t>(callback)),
                                       uint64_t(reinterpret_cast<uintptr_t>(userData))));
}

qmoResult qmoSoundRecordStop_wrap() noexcept {
  return qmoResult(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&stopOnUI), 0));
}

bool qmoSoundRecordIsInitialised() noexcept { return qmoExtIsInitialised(id()) != 0; }

void qmoSoundRecordGotData(const int16_t* samples, uint32_t count, int32_t, uint32_t rate,
                           int32_t applyVolume) noexcept {
  qmoSoundRecordGlobals* g = globals();
  if (g == nullptr || g->callback == nullptr) return;
  const int32_t volume = applyVolume != 0 ? g->volume : 256;
  // Compared in 64 bits so that a negative setting cannot match a large unsigned rate: -1 would
  // otherwise equal 4294967295.
  if (int64_t(g->rate) == int64_t(rate) && volume == 256) {
    deliver(g, samples, count, 0);
    return;
  }
  qmoSoundPlayState& s = g->resample;
  s.position = samples;
  s.end = samples + count;
  // One pass that ends on the last sample, so every sample is delivered.
  s.repeatsLeft = 1;
  // A step of 0 marks a rate that cannot be converted to; the loop below then delivers nothing.
  s.step = g->rate <= 0 ? 0 : qmoSoundStepFor(rate, uint32_t(g->rate));
  // The play state scales by a 16-bit volume: a wider one saturates rather than wraps.
  s.volume = std::clamp<int32_t>(volume, INT16_MIN, INT16_MAX);
  s.carry = 0;
  s.carried = 0;
  // The callback gets a pointer into this stack block, whose contents last only until the next
  // pass overwrites them.
  int16_t block[kChunk];
  // One recorded buffer can mean several callbacks: 4096 samples at equal rates need at least
  // four, of up to 1024 each.
  for (bool ended = false; !ended && s.step != 0;) {
    const uint32_t produced = qmoSoundGenerateAudioFast(block, kChunk, false, &ended, s);
    // The rest of a buffer whose delivery was ended is not delivered.
    if (produced > 0 && !deliver(g, block, produced, 0)) return;
  }
}

void qmoSoundRecordInputLost() noexcept {
  qmoSoundRecordGlobals* g = globals();
  if (g == nullptr || g->recording.load() == 0 || g->callback == nullptr) return;
  qmoSoundRecordReleaseInput_platform();
  // Cleared before the queue is disposed of, so late buffers are dropped, and before the callback
  // hears of the loss, so a start made from there is not refused as busy.
  g->recording.store(0);
  qmoSoundRecordDisposeInput_platform();
  deliver(g, nullptr, 0, QMO_ERR_NOT_INITIALISED);
}

// Does nothing when no recording runs, where stopOnUI would record an error.
void qmoSoundRecordStop() noexcept {
  qmoSoundRecordGlobals* g = globals();
  if (g == nullptr || g->recording.load() == 0) return;
  qmoSoundRecordStop_wrap();
}

}  // extern "C"
