// The audio session (category, options, activation, input, observers with failures,
// interruptions and route changes a test injects) and the system music player's state.
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {

namespace {

// Keeps the audio session as plain values in one process-wide state under a mutex, with no device
// behind it. Setters count their calls and can be told to fail a number of times, and getters read
// back what was stored. Interruptions and route changes go through the main run loop to the
// registered observers. The music player's state stands apart, in two atomics that a session reset
// leaves alone.
struct SessionState {
  std::mutex mutex;
  AudioCategory category = AudioCategory::None;
  uint32_t options = 0;
  bool active = false;
  bool inputAvailable = true;
  bool speaker = false;
  float outputVolume = 1.0f;
  int failCategory = 0, failActive = 0, failOverride = 0;
  int activeCalls = 0, categoryCalls = 0;
  std::vector<AudioSessionObserver> observers;
};

SessionState& state() noexcept {
  static SessionState s;
  return s;
}

// Needs the state's mutex held. With a count of 2, two calls fail and the third succeeds.
bool consume(int& failures) noexcept {
  if (failures <= 0) return false;
  --failures;
  return true;
}

template <class Notify>
void notifyObservers(Notify notify) noexcept {
  RunLoop::main().post([notify] {
    // The list is copied when the task runs, not when it is posted, so it reflects observers added
    // or removed in between. The lock is released before the calls because the mutex is not
    // recursive: an observer that used the session would otherwise deadlock.
    std::vector<AudioSessionObserver> observers;
    {
      std::lock_guard lock(state().mutex);
      observers = state().observers;
    }
    for (const AudioSessionObserver& o : observers) notify(o);
  });
}

std::atomic<bool> gPlayerExists{false};
std::atomic<int> gPlayerState{0};

}  // namespace

AudioSession& AudioSession::shared() noexcept {
  static AudioSession session;
  return session;
}

AudioCategory AudioSession::category() const noexcept {
  std::lock_guard lock(state().mutex);
  return state().category;
}

uint32_t AudioSession::categoryOptions() const noexcept {
  std::lock_guard lock(state().mutex);
  return state().options;
}

// Clears options set earlier, since it passes 0 for them.
bool AudioSession::setCategory(AudioCategory category) noexcept { return setCategoryWithOptions(category, 0); }

bool AudioSession::setCategoryWithOptions(AudioCategory category, uint32_t options) noexcept {
  SessionState& s = state();
  std::lock_guard lock(s.mutex);
  // Counted before the failure check, so refused calls count too; a refusal leaves the category
  // and options as they were.
  ++s.categoryCalls;
  if (consume(s.failCategory)) return false;
  s.category = category;
  s.options = options;
  return true;
}

bool AudioSession::overrideOutputToSpeaker() noexcept {
  SessionState& s = state();
  std::lock_guard lock(s.mutex);
  if (consume(s.failOverride)) return false;
  // Stays set until reset(); changing the category or activation does not clear it.
  s.speaker = true;
  return true;
}

bool AudioSession::setActive(bool active) noexcept {
  SessionState& s = state();
  std::lock_guard lock(s.mutex);
  ++s.activeCalls;
  if (consume(s.failActive)) return false;
  s.active = active;
  return true;
}

bool AudioSession::isActive() const noexcept {
  std::lock_guard lock(state().mutex);
  return state().active;
}

bool AudioSession::isInputAvailable() const noexcept {
  std::lock_guard lock(state().mutex);
  return state().inputAvailable;
}

bool AudioSession::speakerOverridden() const noexcept {
  std::lock_guard lock(state().mutex);
  return state().speaker;
}

// Duplicates are kept, so an observer added twice is called twice for an event.
void AudioSession::addObserver(const AudioSessionObserver& observer) noexcept {
  std::lock_guard lock(state().mutex);
  state().observers.push_back(observer);
}

// `user` is the identity: every observer registered with that pointer goes.
void AudioSession::removeObserver(void* user) noexcept {
  std::lock_guard lock(state().mutex);
  auto& v = state().observers;
  std::erase_if(v, [user](const AudioSessionObserver& o) { return o.user == user; });
}

float AudioSession::outputVolume() const noexcept {
  std::lock_guard lock(state().mutex);
  return state().outputVolume;
}

void AudioSession::setOutputVolume(float volume) noexcept {
  std::lock_guard lock(state().mutex);
  // Clamped to 0 through 1, so 1.5 is stored as 1.
  state().outputVolume = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
}

// Only changes the stored value; observers are not told.
void AudioSession::setInputAvailable(bool available) noexcept {
  std::lock_guard lock(state().mutex);
  state().inputAvailable = available;
}

// Replaces the remaining count rather than adding to it, so 0 cancels pending failures.
void AudioSession::failNextSetCategory(int count) noexcept {
  std::lock_guard lock(state().mutex);
  state().failCategory = count;
}

void AudioSession::failNextSetActive(int count) noexcept {
  std::lock_guard lock(state().mutex);
  state().failActive = count;
}

void AudioSession::failNextOverride(int count) noexcept {
  std::lock_guard lock(state().mutex);
  state().failOverride = count;
}

int AudioSession::setActiveCalls() const noexcept {
  std::lock_guard lock(state().mutex);
  return state().activeCalls;
}

int AudioSession::setCategoryCalls() const noexcept {
  std::lock_guard lock(state().mutex);
  return state().categoryCalls;
}

// Passes `type` on unchanged; observers without this callback are skipped.
void AudioSession::postInterruption(int type) noexcept {
  notifyObservers([type](const AudioSessionObserver& o) {
    if (o.interruption != nullptr) o.interruption(o.user, type);
  });
}

void AudioSession::postRouteChange(int reason) noexcept {
  notifyObservers([reason](const AudioSessionObserver& o) {
    if (o.routeChange != nullptr) o.routeChange(o.user, reason);
  });
}

// Observers are dropped as well and must register again; an event still waiting on the run loop
// then finds none of the old ones.
void AudioSession::reset() noexcept {
  SessionState& s = state();
  std::lock_guard lock(s.mutex);
  s.category = AudioCategory::None;
  s.options = 0;
  s.active = false;
  s.inputAvailable = true;
  s.speaker = false;
  s.outputVolume = 1.0f;
  s.failCategory = s.failActive = s.failOverride = 0;
  s.activeCalls = s.categoryCalls = 0;
  s.observers.clear();
}

bool musicPlayerExists() noexcept { return gPlayerExists.load(); }
MusicPlaybackState musicPlayerState() noexcept { return MusicPlaybackState(gPlayerState.load()); }
void musicPlayerSet(bool exists, MusicPlaybackState state) noexcept {
  // The state is stored before the flag, so a reader that sees the player appear also sees its
  // state.
  gPlayerState.store(int(state));
  gPlayerExists.store(exists);
}

}  // namespace quillon::platform
