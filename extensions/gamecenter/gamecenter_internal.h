// What the Game Center extension's files share: its state, the refusal and the error
// mapping, the rule of the calls that start one operation, the text copies into the
// records, the sets of live handles and the standard views' flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread/thread.h"
#include "extensions/gamecenter/gamecenter.h"
#include "extensions/kit/kit.h"
#include "platform/gamekit/gamekit.h"

namespace quillon::gamecenter {

namespace gk = platform::gamekit;

class ReAuthenticationHandler;
class MatchDelegate;

struct State {
  std::atomic<uint8_t> keepAuthCallback{0};
  std::atomic<uint8_t> friendsLoaded{0};
  std::atomic<uint8_t> showsCompletionBanner{0};
  std::atomic<uint8_t> matchmakingInProgress{0};
  std::atomic<ReAuthenticationHandler*> reAuthHandler{nullptr};
  gk::GKLeaderboard* loadingLeaderboard = nullptr;    // retained while its scores load
  // The current match and its delegate; read on application threads, adopted and
  // dropped on the UI thread.
  std::mutex matchMutex;
  gk::GKMatch* currentMatch = nullptr;
  MatchDelegate* matchDelegate = nullptr;
  qmoIOSGameCenterMatchCallbacks matchCallbacks{};
  char stringBuffer[256] = {};
  // The view on screen: its serial, 0 when none.
  std::atomic<uint64_t> inGUI{0};
  std::atomic<int32_t> guiResult{0};
  // The code the view's delegate or an invitation left for the view call to record.
  std::atomic<int32_t> guiError{0};
  // The application thread whose call set up the match callbacks: the adopted match's
  // registrations belong to it.
  std::atomic<_qmoThread*> matchOwner{nullptr};
  std::atomic<int32_t> pendingError{0};
  extkit::LiveHandles players, leaderboards, invites, voiceChats;
  // The open channels that still count as users of audio input: all of them belong to
  // the current match (a channel opens only on it), and give their use back when it ends.
  extkit::LiveHandles voiceInputUsers;
};
State& state() noexcept;

inline uint32_t id() noexcept { return qmoIOSGameCenterHash(); }

template <class R>
R fail(int32_t code, R r) noexcept {
  return extkit::fail(id(), code, r);
}

// A service error as the extension's code: 2 -> 1009, 3 -> 1008, ... 15 -> 1000; none 0;
// any other code 6.
int32_t mapError(const gk::GKError* error) noexcept;
// Records code as the last error (priority 1). A completion on the UI thread, outside a
// request, has no caller to hand it to: the code is kept for the next GetError, which
// answers it unless an entry recorded an error since.
void record(int32_t code) noexcept;
int32_t takeLastError() noexcept;
// Mapped and recorded as the last error when there is one.
int32_t mapAndRecord(const gk::GKError* error) noexcept;

// The rule of the calls that start one operation at `callbackId`. When a registration
// exists: a callback fails with 3, none removes the registrations (failure: error
// `removalError`). When none exists: no callback fails with 1, arguments that are not
// `argumentsOk` fail with 1, otherwise the callback is registered (unique) and the answer
// is true: the operation starts. Otherwise false with *result set.
bool callbackRule(int32_t callbackId, qmoCallback callback, void* userData, qmoResult* result,
                  bool argumentsOk = true, int32_t removalError = QMO_GC_ERR_FAILED) noexcept;
void unregister(int32_t callbackId) noexcept;
// The start of an operation whose result callback is registered at `callbackId`: when
// `start` throws, the registration goes again and the call fails with `code` (0: without
// recording one).
template <class Start>
qmoResult startRegistered(int32_t callbackId, Start&& start, int32_t code = QMO_GC_ERR_FAILED) noexcept {
  try {
    start();
    return QMO_SUCCESS;
  } catch (...) {
    unregister(callbackId);
    return code == QMO_GC_ERR_NONE ? QMO_FAILURE : fail(code, QMO_FAILURE);
  }
}
// The rule, then the start of the operation once the callback is registered.
template <class Start>
qmoResult startUnderRule(int32_t callbackId, qmoCallback callback, void* userData, Start&& start,
                         bool argumentsOk = true, int32_t removalError = QMO_GC_ERR_FAILED) noexcept {
  qmoResult result = QMO_FAILURE;
  if (!callbackRule(callbackId, callback, userData, &result, argumentsOk, removalError)) return result;
  return startRegistered(callbackId, static_cast<Start&&>(start));
}
bool registered(int32_t callbackId) noexcept;
// How the rule removes a registration (the kit's removal; a test may make it fail).
using RemovalFn = qmoResult (*)(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn, void* instance) noexcept;
RemovalFn swapRemoval(RemovalFn fn) noexcept;
// Queues a record; `oneShot` removes the matching registrations as it is delivered.
void queue(int32_t callbackId, const void* record, uint32_t bytes, bool oneShot,
           qmoEventCompletion completion = nullptr, void* completionData = nullptr) noexcept;
inline void queueCode(int32_t callbackId, int32_t code, bool oneShot = true,
                      qmoEventCompletion completion = nullptr) noexcept {
  queue(callbackId, &code, sizeof code, oneShot, completion);
}

// The authentication check: an unauthenticated local player clears the friends flag and
// fails with 1001.
bool authenticated() noexcept;

// The text cut to whole characters in a 256-byte field, zero-terminated.
void copyText(std::string_view text, char (&field)[256]) noexcept;
// Frees a text copied for the hosted program (extkit::heapText).
void freeText(char* text) noexcept;
// Ids out of a program's array of texts; false for a null entry.
bool textsOf(const char* const* texts, int32_t count, std::vector<std::string>* out);
// Copies ids into the program's buffers as the friend and match id lists do: the first
// min(n, max) into 256-byte buffers; answers n.
int32_t copyIDs(const std::vector<std::string>& ids, char** buffers, int32_t max) noexcept;

// The current match retained for the caller (release it), or null.
gk::GKMatch* currentMatch() noexcept;

// ---- Standard views ----
// The interface orientations of the current orientation lock, as a mask (1 << orientation).
uint32_t orientationMask() noexcept;
// Marks a view as on screen; 0 when one is up already.
uint64_t beginView() noexcept;
// The view of `serial` has gone (dismissed or freed).
void endView(uint64_t serial) noexcept;
// The caller's wait, global lock held, in 10 ms steps until the view of `serial` has
// gone or a quit is requested.
void waitForView(uint64_t serial) noexcept;

// Module parts, each over the stand-in.
void terminatePlayers() noexcept;
void closeVoiceChats() noexcept;  // every open channel closed, its audio input given back
// The match has ended: its open channels give back their use of audio input (their
// handles stay open until closed).
void releaseVoiceInputs() noexcept;
void dropMatch() noexcept;  // the current match disconnected, unregistered and released

}  // namespace quillon::gamecenter
