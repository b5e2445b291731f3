// The audio session (category, options, activation with retries, its notifications),
// pause and resume of sound and audio, and the background-audio extension.
#include <iterator>

#include "core/device/device.h"
#include "core/edk/edk.h"
#include "media/audio/audio.h"
#include "media/sound/sound_internal.h"
#include "media/sound/sound_output_internal.h"
#include "media/video/video.h"
#include "platform/audio/audio.h"
#include "platform/clock/clock.h"
#include "quillon/backgroundaudio_numbers.h"

namespace pf = quillon::platform;
namespace sd = quillon::sound;

namespace {

constexpr uint64_t kActivateForMs = 500;
constexpr uint64_t kActivateRetryMs = 10;
// In stereo this makes 2 * 2 * 2048 = 8192 bytes, the most that the output's first fill can mix; a
// larger value has to be raised there too.
constexpr uint32_t kBackgroundFrames = 2048;
constexpr uint32_t kNormalFrames = 512;

// Besides being the flag, its address is the key under which the observer is added and removed.
std::atomic<bool> gObserving{false};

// The format has no channels before SND1_Init; counting one keeps the buffer sizes above zero.
uint32_t channels() noexcept { return g_qmoSoundOutput.format.channels != 0 ? g_qmoSoundOutput.format.channels : 1; }

void onInterruption(void*, int type) {
  if (type == pf::kAudioInterruptionBegan) PauseSoundAndAudio(0);
  if (type == pf::kAudioInterruptionEnded) ResumeSoundAndAudio(0);
}

// Only the loss of every suitable route matters here. The session is set up again at once, while
// the recorder's part is left to the next SND1_Tick, which picks up restartPending.
void onRouteChange(void*, int reason) {
  if (reason != pf::kAudioRouteNoSuitableRoute) return;
  qmoAudioSessionStart();
  pf::AudioSession::shared().setActive(true);
  g_qmoSoundGlobals.restartPending.store(1);
}

// A movie that keeps an audio session of its own keeps it until its player lets go.
bool movieOwnsTheSession() noexcept {
  // The video state is read only once its module is known to be initialised.
  return qmoDeviceIsInitialised(QMO_MODULE_VIDEO) && g_qmoVideoGlobals.ownAudioSession != 0 &&
         qmoMovieIsPlaying() != 0;
}

int32_t isPlaying() noexcept { return qmoIOSBackgroundAudioIsPlaying(); }
int32_t setMix(int32_t mix) noexcept { return qmoIOSBackgroundAudioSetMix(mix); }
int32_t getMix() noexcept { return qmoIOSBackgroundAudioGetMix(); }

void* const kTable[] = {
    reinterpret_cast<void*>(&isPlaying), reinterpret_cast<void*>(&setMix), reinterpret_cast<void*>(&getMix),
    reinterpret_cast<void*>(&isPlaying), reinterpret_cast<void*>(&setMix), reinterpret_cast<void*>(&getMix),
};
// Sized from the table, so the two can't drift apart when an entry is added.
constexpr uint32_t kFlags[std::size(kTable)] = {};

}  // namespace

namespace quillon::hook {
Seam<void()> qmoAudioBeginInterrupt{::qmoAudioBeginInterrupt};
Seam<void()> qmoAudioEndInterrupt{::qmoAudioEndInterrupt};
}  // namespace quillon::hook

void sd::endSession() noexcept {
  // The exchange lets just one caller remove the observer; a second call does nothing.
  if (gObserving.exchange(false)) pf::AudioSession::shared().removeObserver(&gObserving);
}

extern "C" {

void qmoAudioSessionInit() noexcept {
  if (gObserving.exchange(true)) return;
  pf::AudioSession::shared().addObserver({onInterruption, onRouteChange, &gObserving});
}

// Chooses the category, then its options, then activates. A refused step returns early and leaves
// the session without the activation below. The calling thread may sleep here for about half a
// second.
void qmoAudioSessionStart() noexcept {
  pf::AudioSession& session = pf::AudioSession::shared();
  const bool mix = g_qmoSoundOutput.mixWithOthers.load() != 0;
  pf::AudioCategory category = sd::backgroundAudioMode() ? pf::AudioCategory::Playback
                               : mix                     ? pf::AudioCategory::Ambient
                                                         : pf::AudioCategory::SoloAmbient;
  // Recording outranks the other choices, background mode included, but only while an input
  // exists.
  if (qmoSoundRecordingSession() && session.isInputAvailable()) category = pf::AudioCategory::PlayAndRecord;
  if (session.category() != category && !session.setCategory(category)) return;
  const bool playback = category == pf::AudioCategory::Playback || category == pf::AudioCategory::PlayAndRecord;
  // Ambient mixes with other apps by itself; the two playback categories need the option for it.
  if (playback && mix && (session.categoryOptions() & pf::kAudioOptionMixWithOthers) == 0 &&
      !session.setCategoryWithOptions(category, pf::kAudioOptionMixWithOthers))
    return;
  if (g_qmoSoundOutput.speakerOverride.load() != 0 && category == pf::AudioCategory::PlayAndRecord &&
      !session.overrideOutputToSpeaker())
    return;
  // The first attempt comes at once, then one about every 10 ms until 500 ms have passed.
  const uint64_t first = pf::clockNowMs();
  while (!session.setActive(true)) {
    if (pf::clockNowMs() - first >= kActivateForMs) return;
    pf::sleepUntil(pf::clockDeadlineAfter(kActivateRetryMs));
  }
}

uint8_t qmoAudioInputIsAvailable() noexcept { return pf::AudioSession::shared().isInputAvailable() ? 1 : 0; }

// Without background mode the player is interrupted and the queue held. With it the sound goes on
// through larger buffers: at 44,100 Hz, 2048 frames last about 46 ms against 12 ms for 512, so the
// UI loop has to refill less often.
void PauseSoundAndAudio(int32_t) noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  if (!sd::backgroundAudioMode()) {
    quillon::hook::qmoAudioBeginInterrupt();
    sd::holdOutput();
    return;
  }
  if (o.running.load() != 0 && o.interrupted.load() == 0) sd::rebuildOutput(channels() * 2 * kBackgroundFrames);
}

void ResumeSoundAndAudio(int32_t fromVideo) noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  if (fromVideo == 0 && movieOwnsTheSession()) return;
  quillon::hook::qmoAudioEndInterrupt();
  // Nobody has asked for output since the setup, so only the player's interruption had to end.
  if (o.startRequested.load() == 0) return;
  // The large size is the sign that a pause rebuilt the queue, so a resume without such a pause
  // rebuilds nothing.
  if (sd::backgroundAudioMode() && o.bufferSize.load() == channels() * 2 * kBackgroundFrames)
    sd::rebuildOutput(channels() * 2 * kNormalFrames);
  if (o.interrupted.load() != 0 && qmoSoundIsStarted()) {
    qmoAudioSessionStart();
    // Cleared before the refill, because enqueue drops buffers while the mark is set; the session
    // is activated earlier still, so that the queue starts on an active one.
    o.interrupted.store(0);
    sd::refillAndRestart();
  }
}

void qmoIOSBackgroundAudioRegisterExt() noexcept {
  // Both names lead to the same table, whose size is passed in bytes, not entries.
  qmoEdkRegister(QMO_BACKGROUNDAUDIO_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
  qmoEdkRegister(QMO_BACKGROUNDAUDIO_EXT_OTHER_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
}

int32_t qmoIOSBackgroundAudioIsPlaying() noexcept {
  if (!pf::musicPlayerExists()) return 0;
  const pf::MusicPlaybackState s = pf::musicPlayerState();
  // Seeking counts as playing, since the player is still in use then.
  return s == pf::MusicPlaybackState::Playing || s == pf::MusicPlaybackState::SeekingForward ||
                 s == pf::MusicPlaybackState::SeekingBackward
             ? 1
             : 0;
}

int32_t qmoIOSBackgroundAudioGetMix() noexcept { return g_qmoSoundOutput.mixWithOthers.load(); }

int32_t qmoIOSBackgroundAudioSetMix(int32_t mix) noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  const int32_t flag = mix != 0 ? 1 : 0;
  if (o.mixWithOthers.exchange(flag) == flag) return 1;
  // The rebuild keeps the buffer size; it is done for the new start, which runs
  // qmoAudioSessionStart and so applies the new flag. An output that isn't running picks the flag
  // up at its next start.
  if (o.running.load() != 0 && o.interrupted.load() == 0) sd::rebuildOutput(o.bufferSize.load());
  return 1;
}

}  // extern "C"
