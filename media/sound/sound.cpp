// The sound module's entries: start and stop, the tick and its paced pull, suspend and
// resume, and every call of the hosted program on the mixer and its channels.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/timer/timer.h"
#include "media/sound/sound_internal.h"

// Runs the module around one published mixer. Init builds it and stores its address in these
// globals; the hosted calls check their arguments and queue commands, which a pull applies before
// it mixes. Two pullers compete for the mixer, the output's fill function and the tick's paced
// pull, and TryPull admits one at a time. A PullPass counts each pull in flight, so that endPulls
// can unpublish the mixer, wait for the passes of other threads and only then free it. Rate and
// requested volume are also stored at once, so getters need not wait for a pull.
qmoSoundGlobals g_qmoSoundGlobals;

namespace sd = quillon::sound;

namespace {

constexpr uint32_t kPullChunk = 128;      // frames mixed at a time by the paced pull
constexpr uint32_t kPullEveryMs = 20;
constexpr uint32_t kPullAtMostMs = 100;

// The channel, or null with error 1 (priority 2).
CChannelPCM* channelAt(CAudioMixer* m, int32_t channel) noexcept {
  // A missing mixer gives null without setting an error here; a bad index does set one.
  if (m == nullptr) return nullptr;
  if (channel < 0 || channel >= m->channelCount) {
    sd::fail(QMO_ERR_PARAM, 2);
    return nullptr;
  }
  return m->channels[channel];
}

// Success means the command was queued, not that it has taken effect: that waits for a pull to run
// ProcessCommands.
qmoResult push(CAudioMixer* m, uint32_t op, int32_t channel, std::initializer_list<uint64_t> args = {}) noexcept {
  return m->PushCommand(op, uint32_t(channel), args.begin(), uint32_t(args.size())) ? QMO_SUCCESS : QMO_FAILURE;
}

// The passes in flight and the module's ends waiting for them.
struct Pulls {
  // Guards inFlight, and makes checking the published mixer and counting the pass one step.
  std::mutex mutex;
  std::condition_variable left;
  uint32_t inFlight = 0;
  // Atomic because endsWaitingForPulls reads it without the mutex.
  std::atomic<uint32_t> endsWaiting{0};
};
Pulls gPulls;
// This thread's passes in flight, and the mixers ended inside them.
thread_local uint32_t tPasses = 0;
// Linked through nextRetired and freed when this thread's outermost pass closes.
thread_local CAudioMixer* tRetired = nullptr;

// Frees the mixer, its channels and its scratch blocks.
void destroy(CAudioMixer* m) noexcept {
  // Release needs the live object, so it comes first. The explicit destructor and the free match
  // the placement new over qmoMallocOS memory in qmoSoundInit.
  m->Release();
  m->~CAudioMixer();
  qmoFreeOS(m);
}

uint64_t word(const void* p) noexcept { return uint64_t(reinterpret_cast<uintptr_t>(p)); }
uint64_t word(qmoCallback fn) noexcept { return uint64_t(reinterpret_cast<uintptr_t>(fn)); }

// The clamped rate is stored at once, so a getter sees it before the next pull; the command
// carries it to the mixing side.
qmoResult setRate(CAudioMixer* m, int32_t channel, CChannelPCM* c, uint32_t hz) noexcept {
  if (hz > QMO_SOUND_MAX_RATE) hz = QMO_SOUND_MAX_RATE;
  c->rate.store(hz);
  return push(m, kOpRate, channel, {hz});
}

// Registers or clears one kind of callback (0 end of sample, 1 generator, 2 stop, 3
// stereo generator).
qmoResult setCallback(CAudioMixer* m, int32_t channel, int32_t kind, qmoCallback fn, void* user) noexcept {
  switch (kind) {
    case 0: return push(m, kOpEndCallback, channel, {word(fn), word(user)});
    case 1:
      // The mono generator has to be set before the stereo one and cleared after it. Clearing mono
      // while stereoMark is set, or setting stereo while monoMark is empty, queues nothing and
      // still answers success.
      if (fn == nullptr && m->stereoMark.load() != nullptr) return QMO_SUCCESS;
      m->monoMark.store(fn);
      return push(m, kOpGenCallback, channel, {word(fn), word(user)});
    case 2: return push(m, kOpStopCallback, channel, {word(fn), word(user)});
    default:
      if (fn != nullptr && m->monoMark.load() == nullptr) return QMO_SUCCESS;
      m->stereoMark.store(fn);
      return push(m, kOpGenStereoCallback, channel, {word(fn), word(user)});
  }
}

}  // namespace

void sd::fail(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(QMO_DEVICE_SOUND, code, priority); }

CAudioMixer* sd::mixer() noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_SOUND)) return nullptr;
  return g_qmoSoundGlobals.mixer.load(std::memory_order_acquire);
}

// The pointer is compared, not dereferenced, so a mixer that has already ended can be named here.
// Check and count happen under the mutex endPulls takes: either the pass is counted before the
// mixer is unpublished and the end waits for it, or the pass finds the mixer gone and stays
// closed.
sd::PullPass::PullPass(const void* mixer) noexcept {
  std::lock_guard lock(gPulls.mutex);
  open_ = mixer != nullptr && g_qmoSoundGlobals.mixer.load(std::memory_order_acquire) == mixer;
  if (open_) {
    ++gPulls.inFlight;
    ++tPasses;
  }
}

sd::PullPass::~PullPass() {
  if (!open_) return;
  CAudioMixer* retired = nullptr;
  {
    std::lock_guard lock(gPulls.mutex);
    --gPulls.inFlight;
    // Passes can nest on one thread, so the retired list is taken by the outermost, when no pull
    // on this stack still uses those mixers.
    if (--tPasses == 0) std::swap(retired, tRetired);
  }
  gPulls.left.notify_all();
  while (retired != nullptr) {
    // The link is read first, as destroy frees the object that holds it.
    CAudioMixer* next = retired->nextRetired;
    destroy(retired);
    retired = next;
  }
}

// The exchange gives the mixer to one caller; a later one finds null and returns without waiting.
// Clearing the pointer under the mutex shuts out new passes before the wait begins.
void sd::endPulls() noexcept {
  CAudioMixer* m = nullptr;
  {
    std::unique_lock lock(gPulls.mutex);
    m = g_qmoSoundGlobals.mixer.exchange(nullptr, std::memory_order_acq_rel);
    if (m == nullptr) return;
    gPulls.endsWaiting.fetch_add(1);
    // Waiting for zero would hang when a callback ends the module from inside a pull, since that
    // pass cannot close until this call returns. With two passes in flight, one of them this
    // thread's, the wait is over once the other has left.
    gPulls.left.wait(lock, [] { return gPulls.inFlight == tPasses; });
    gPulls.endsWaiting.fetch_sub(1);
  }
  // The mutex is released by now, so a late fill call can still take it in PullPass and be turned
  // away instead of blocking.
  SND1_Shutdown();
  if (tPasses == 0) {
    destroy(m);
    return;
  }
  // A pull further up this thread's stack still uses the mixer, so it is kept until that pass
  // closes.
  m->nextRetired = tRetired;
  tRetired = m;
}

uint32_t sd::endsWaitingForPulls() noexcept { return gPulls.endsWaiting.load(); }

void sd::suckSamples(uint64_t nowMs) noexcept {
  CAudioMixer* m = mixer();
  if (m == nullptr) return;
  qmoSoundGlobals& g = g_qmoSoundGlobals;
  // Both times are the low 32 bits, so the unsigned difference holds across a wrap: from
  // 0xFFFFFFF6 to 10 is 20 ms.
  const uint32_t elapsed = uint32_t(nowMs) - g.lastPullMs.load();
  if (elapsed < kPullEveryMs) return;
  PullPass pass(m);
  // The output pulls now (it has just been started or resumed): it serves the mixer.
  if (!pass || !m->TryPull()) return;
  // With no channel in use there is nothing to mix, but the queue is still drained. lastPullMs
  // stays as it was, so the next real pull counts the idle time too, up to kPullAtMostMs.
  if (m->usedMask.load() == 0) {
    m->ProcessCommands();
    m->EndPull();
    return;
  }
  g.lastPullMs.store(uint32_t(nowMs));
  // The cap keeps a long gap from causing a burst of mixing. At 44100 Hz, 50 ms gives 2205 frames,
  // mixed as 17 chunks of 128 and one of 29; 500 ms is cut to 100 and gives 4410.
  uint32_t frames = uint32_t(uint64_t(m->outputRate) * (elapsed < kPullAtMostMs ? elapsed : kPullAtMostMs) / 1000);
  // Two samples per frame leave room for stereo. The sound is thrown away: the pull is there to
  // move the channels on and run their callbacks.
  int16_t block[kPullChunk * 2];
  // Until the module ends, should a callback end it.
  while (frames > 0 && g.mixer.load(std::memory_order_acquire) == m) {
    const uint32_t n = frames < kPullChunk ? frames : kPullChunk;
    // Draining the queue before each chunk lets a command queued by a callback take effect at the
    // next chunk, not at the next tick.
    m->ProcessCommands();
    m->GenerateAudio(block, n);
    frames -= n;
  }
  // m is still alive even if a callback ended the module, because endPulls only retired it while
  // this pass was open.
  m->EndPull();
}

extern "C" {

void qmoSoundGenerateAudio(void* mixer, void* buffer, uint32_t frames) noexcept {
  auto* m = static_cast<CAudioMixer*>(mixer);
  if (m == nullptr) return;
  sd::PullPass pass(m);
  if (!pass || !m->TryPull()) {
    // The module has ended, or the tick is mixing: this block is silence, and the tick
    // has served its time.
    if (buffer != nullptr) std::memset(buffer, 0, size_t(frames) * (g_qmoSoundGlobals.stereo.load() != 0 ? 4 : 2));
    return;
  }
  m->ProcessCommands();
  if (buffer != nullptr && frames > 0) m->GenerateAudio(static_cast<int16_t*>(buffer), frames);
  m->EndPull();
}

// The mixer is set up completely before the release store publishes it, so the acquire load in
// sd::mixer sees a finished object. When memory runs out, nothing is published.
qmoResult qmoSoundInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_SOUND, &g_qmoSoundGlobals, sizeof g_qmoSoundGlobals);
  qmoSoundGlobals& g = g_qmoSoundGlobals;
  void* memory = qmoMallocOS(sizeof(CAudioMixer), 0);
  if (memory == nullptr) return QMO_FAILURE;
  std::memset(memory, 0, sizeof(CAudioMixer));
  auto* m = new (memory) CAudioMixer();
  m->masterVolume.store(255);
  m->volumeScale = 100;
  // The default unless this start's configuration sets one: an earlier run's setting
  // does not carry over.
  CChannelPCM::g_fadingValue.store(CChannelPCM::kDefaultFadingValue);
  // -1000000 stands for an absent setting, so a configured 0, or a small negative that
  // SetFadingValue raises to 0, still counts as set.
  const int32_t fading = qmoConfigGet("SoundFadingDuration", -1000000);
  if (fading != -1000000) CChannelPCM::SetFadingValue(fading);
  m->Init();
  m->SetDefaultRecordedRate(11000);
  g.mixer.store(m, std::memory_order_release);
  qmoSoundVolumeInit_platform();
  return QMO_SUCCESS;
}

void qmoSoundTerminate() noexcept {
  qmoSoundGlobals& g = g_qmoSoundGlobals;
  // Passes and endPulls itself read these globals, so the mixer is ended before they are given up.
  sd::endPulls();
  qmoFreeGlobals(QMO_GLOBALS_SOUND, &g, sizeof g);
}

void qmoSoundTick(uint64_t nowMs) noexcept {
  SND1_Tick();
  // One pull serves the mixer whenever no output plays it.
  if (!SND1_IsPlaying()) sd::suckSamples(nowMs);
}

// Does nothing once started, so each Play can call it. A master volume of 0 keeps the output off.
void qmoSoundStart() noexcept {
  qmoSoundGlobals& g = g_qmoSoundGlobals;
  CAudioMixer* m = sd::mixer();
  if (m == nullptr || g.suspended.load() != 0 || g.outputStarted.load() != 0 || m->masterVolume.load() == 0) return;
  SND1_Start();
  g.outputStarted.store(1);
}

void qmoSoundStop() noexcept {
  qmoSoundGlobals& g = g_qmoSoundGlobals;
  // The exchange lets one caller stop the output, even if two arrive together.
  if (g.outputStarted.exchange(0) != 0) SND1_Stop();
}

void qmoSoundSuspend() noexcept {
  qmoSoundGlobals& g = g_qmoSoundGlobals;
  // Without a started output the suspended flag stays clear, so a later resume starts nothing.
  if (g.suspended.load() != 0 || qmoConfigGetBool("AudioAllowBackground", 0) != 0 || g.outputStarted.load() == 0)
    return;
  // Set before the output stops, so that a Play in between cannot start it again.
  g.suspended.store(1);
  g.outputStarted.store(0);
  SND1_Stop();
}

void qmoSoundResume() noexcept {
  // The flag is cleared first because qmoSoundStart refuses while it is set.
  if (g_qmoSoundGlobals.suspended.exchange(0) != 0) qmoSoundStart();
}

int32_t qmoSoundMasterVolume() noexcept {
  CAudioMixer* m = sd::mixer();
  return m != nullptr ? m->masterVolume.load() : -1;
}
bool qmoSoundIsStarted() noexcept { return sd::mixer() != nullptr; }
bool qmoSoundOutputStarted() noexcept { return g_qmoSoundGlobals.outputStarted.load() != 0; }
void qmoSoundClearOutputStarted() noexcept { g_qmoSoundGlobals.outputStarted.store(0); }
bool qmoSoundRecordingSession() noexcept { return g_qmoSoundGlobals.audioInputUsers.load() > 0; }

// fetch_add answers the count before this user, so 0 means that input was off.
bool qmoSoundAudioInputAcquire() noexcept { return g_qmoSoundGlobals.audioInputUsers.fetch_add(1) <= 0; }

void qmoSoundEnableAudioInput() noexcept {
  qmoSoundAudioInputAcquire();
  qmoAudioSessionStart();
}

bool qmoSoundAudioInputRelease() noexcept {
  std::atomic<int32_t>& users = g_qmoSoundGlobals.audioInputUsers;
  // A failed exchange reloads n, so releases arriving together cannot take the count below zero.
  // With two users the first release answers false and the second true.
  int32_t n = users.load();
  while (n > 0)
    if (users.compare_exchange_weak(n, n - 1)) return n == 1;
  return false;
}

// ---- The hosted program's calls --------------------------------------------------------

int32_t qmoSoundGetError() noexcept { return qmoErrorGet(QMO_DEVICE_SOUND); }
const char* qmoSoundGetErrorString() noexcept { return ""; }

int32_t qmoSoundGetInt(int32_t property) noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_SOUND)) sd::fail(QMO_ERR_NOT_INITIALISED, 1);
  CAudioMixer* m = sd::mixer();
  if (m == nullptr) return property == 3 || property == 5 ? 0 : -1;
  switch (property) {
    case 0: return m->masterVolume.load();
    case 1: return int32_t(m->outputRate);
    case 2: return int32_t(m->defaultRate.load());
    case 3: return m->channelCount;
    // Bits beyond the last channel read as in use: with 24 channels, all idle, the answer is
    // 0xFF000000. A shift by 32 would be undefined, hence the test.
    case 4: return int32_t(m->usedMask.load() | (m->channelCount >= 32 ? 0u : ~0u << m->channelCount));
    case 5: return 1;
    case 6: return qmoSoundVolumeGetDefaultVol_platform();
    case 7: return g_qmoSoundGlobals.stereo.load();
    default: sd::fail(QMO_ERR_PARAM, 1); return -1;
  }
}

qmoResult qmoSoundSetInt(int32_t property, int32_t value) noexcept {
  CAudioMixer* m = sd::mixer();
  if (m == nullptr) return QMO_FAILURE;
  if (property == 0) {
    m->SetMasterVolume(value < 0 ? 0 : value > 256 ? 256 : value);
    return QMO_SUCCESS;
  }
  // A default rate of 0 would give every channel played at it no step at all.
  if (property == 2 && value > 0 && uint32_t(value) <= QMO_SOUND_MAX_RATE) {
    m->SetDefaultRecordedRate(uint32_t(value));
    return QMO_SUCCESS;
  }
  sd::fail(QMO_ERR_PARAM, 1);
  return QMO_FAILURE;
}

int32_t qmoSoundGetFreeChannel() noexcept {
  CAudioMixer* m = sd::mixer();
  return m != nullptr ? m->GetFreeChannel() : -1;
}

void qmoSoundStopAllChannels() noexcept {
  if (CAudioMixer* m = sd::mixer()) push(m, kOpStopAll, 0);
}
void qmoSoundPauseAllChannels() noexcept {
  if (CAudioMixer* m = sd::mixer()) push(m, kOpPauseAll, 0);
}
void qmoSoundResumeAllChannels() noexcept {
  if (CAudioMixer* m = sd::mixer()) push(m, kOpResumeAll, 0);
}

// Addresses are queued, not a copy, so the samples must stay in place while the channel plays
// them. For 1000 samples looping from 200, the command holds the start, the start plus 1000
// samples, the repeat count and the start plus 200 samples.
qmoResult qmoSoundChannelPlay(int32_t channel, const void* samples, uint32_t sampleCount, int32_t repeat,
                              int32_t loopStart) noexcept {
  CAudioMixer* m = sd::mixer();
  if (channelAt(m, channel) == nullptr) return QMO_FAILURE;
  // The loop must start inside the data, or the channel would play memory beyond it.
  if (samples == nullptr || sampleCount == 0 || loopStart < 0 || uint32_t(loopStart) >= sampleCount) {
    sd::fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  qmoSoundStart();
  const auto* start = static_cast<const int16_t*>(samples);
  const uint32_t bit = 1u << channel;
  // The pending bit goes up before a pull can see the command and is taken back if queueing fails;
  // the used bit follows only once the command is in.
  m->pendingMask.fetch_or(bit, std::memory_order_acq_rel);
  if (push(m, kOpPlay, channel, {word(start), word(start + sampleCount), uint64_t(int64_t(repeat)),
                                 word(start + loopStart)}) != QMO_SUCCESS) {
    m->pendingMask.fetch_and(~bit, std::memory_order_acq_rel);
    return QMO_FAILURE;
  }
  m->usedMask.fetch_or(bit, std::memory_order_acq_rel);
  return QMO_SUCCESS;
}

qmoResult qmoSoundChannelStop(int32_t channel) noexcept {
  CAudioMixer* m = sd::mixer();
  return channelAt(m, channel) != nullptr ? push(m, kOpStop, channel) : QMO_FAILURE;
}
qmoResult qmoSoundChannelPause(int32_t channel) noexcept {
  CAudioMixer* m = sd::mixer();
  return channelAt(m, channel) != nullptr ? push(m, kOpPauseChannel, channel) : QMO_FAILURE;
}
qmoResult qmoSoundChannelResume(int32_t channel) noexcept {
  CAudioMixer* m = sd::mixer();
  return channelAt(m, channel) != nullptr ? push(m, kOpResumeChannel, channel) : QMO_FAILURE;
}

qmoResult qmoSoundChannelRegister(int32_t channel, int32_t kind, qmoCallback fn, void* userData) noexcept {
  CAudioMixer* m = sd::mixer();
  if (m == nullptr) return QMO_FAILURE;
  // Null is refused here because clearing has its own call, qmoSoundChannelUnRegister.
  if (fn == nullptr) {
    sd::fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  if (channelAt(m, channel) == nullptr) return QMO_FAILURE;
  if (kind < 0 || kind > 3) {
    sd::fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  return setCallback(m, channel, kind, fn, userData);
}

qmoResult qmoSoundChannelUnRegister(int32_t channel, int32_t kind) noexcept {
  CAudioMixer* m = sd::mixer();
  if (m == nullptr) return QMO_FAILURE;
  // Handled before the range check, which would refuse -1.
  if (channel == -1) return push(m, kOpClearCallbacks, 0);
  if (channelAt(m, channel) == nullptr) return QMO_FAILURE;
  if (kind == -1) {
    qmoResult r = QMO_SUCCESS;
    for (int32_t k = 0; k <= 2; ++k)
      if (setCallback(m, channel, k, nullptr, nullptr) != QMO_SUCCESS) r = QMO_FAILURE;
    return r;
  }
  if (kind < 0 || kind > 3) {
    sd::fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  return setCallback(m, channel, kind, nullptr, nullptr);
}

int32_t qmoSoundChannelGetInt(int32_t channel, int32_t property) noexcept {
  CAudioMixer* m = sd::mixer();
  CChannelPCM* c = channelAt(m, channel);
  if (c == nullptr) return -1;
  switch (property) {
    case 0: {
      // The rate is given as a 16.16 ratio to the default: 22000 against 11000 is 131072. A
      // default of 0 would divide by zero, so it answers 0.
      const uint32_t def = m->defaultRate.load();
      return def == 0 ? 0 : int32_t(uint32_t((uint64_t(c->rate.load()) << 16) / def));
    }
    case 1: return int32_t(c->rate.load());
    // Gives the low 32 bits; qmoSoundChannelGetInt64 returns the whole word.
    case 2: return int32_t(c->userWord.load());
    case 3: return c->requestedVolume.load();
    case 4: return (m->usedMask.load() >> channel) & 1;
    case 5: return c->paused.load(std::memory_order_relaxed);
    default: sd::fail(QMO_ERR_PARAM, 1); return -1;
  }
}

qmoResult qmoSoundChannelSetInt(int32_t channel, int32_t property, int32_t value) noexcept {
  CAudioMixer* m = sd::mixer();
  CChannelPCM* c = channelAt(m, channel);
  if (c == nullptr) return QMO_FAILURE;
  switch (property) {
    case 0: {
      // Undoes the getter's ratio with its low 8 bits dropped: 98304, which is 1.5, becomes 384,
      // and 11000 * 384 / 256 is 16500 Hz. The product is formed in 64 bits so that it cannot
      // overflow.
      const int64_t hz = int64_t(m->defaultRate.load()) * (value >> 8) / 256;
      return setRate(m, channel, c, hz < 0 ? 0 : hz > QMO_SOUND_MAX_RATE ? QMO_SOUND_MAX_RATE : uint32_t(hz));
    }
    case 1: return setRate(m, channel, c, value < 0 ? 0 : uint32_t(value));
    case 2: c->userWord.store(int64_t(value)); return QMO_SUCCESS;
    case 3: {
      // Setting the volume already held queues nothing. The test comes before clamping, so 300 on
      // a channel at 256 is still queued, as 256.
      if (value == c->requestedVolume.load()) return QMO_SUCCESS;
      const auto volume = int16_t(value < 0 ? 0 : value > 256 ? 256 : value);
      c->requestedVolume.store(volume);
      return push(m, kOpVolume, channel, {uint64_t(volume)});
    }
    default: sd::fail(QMO_ERR_PARAM, 1); return QMO_FAILURE;
  }
}

// A stored -1 looks the same as a failure here; the error code tells them apart.
int64_t qmoSoundChannelGetInt64(int32_t channel, int32_t property) noexcept {
  CChannelPCM* c = channelAt(sd::mixer(), channel);
  if (c == nullptr) return -1;
  if (property == 2) return c->userWord.load();
  sd::fail(QMO_ERR_PARAM, 1);
  return -1;
}

qmoResult qmoSoundChannelSetInt64(int32_t channel, int32_t property, int64_t value) noexcept {
  CChannelPCM* c = channelAt(sd::mixer(), channel);
  if (c == nullptr) return QMO_FAILURE;
  if (property == 2) {
    c->userWord.store(value);
    return QMO_SUCCESS;
  }
  sd::fail(QMO_ERR_PARAM, 1);
  return QMO_FAILURE;
}

}  // extern "C"
