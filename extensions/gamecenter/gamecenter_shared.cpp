// The Game Center extension's shared parts: its state, the error mapping, the rule of
// the calls that start one operation, the records' texts, and the standard views' flag
// with the caller's wait.
#include <unistd.h>

#include <cstring>

#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/edk/edk.h"
#include "core/surface/surface.h"
#include "extensions/gamecenter/gamecenter_internal.h"

namespace quillon::gamecenter {

// The one state behind the extension's files, created on first use; C++ makes that creation happen
// once even when threads race for it.
State& state() noexcept {
  static State* s = new State;  // lives as long as the handlers that may still run
  return *s;
}

int32_t mapError(const gk::GKError* error) noexcept {
  if (error == nullptr) return QMO_GC_ERR_NONE;
  // Indexed by the service code minus 2: code 2 takes entry 0 (cancelled), code 15 takes entry 13
  // (game unrecognised). The two general failures stand for codes 11 and 12, so the entries must
  // keep their places.
  static constexpr int32_t kCodes[14] = {
      QMO_GC_ERR_CANCELLED,         QMO_GC_ERR_COMMUNICATIONS,     QMO_GC_ERR_USER_DENIED,
      QMO_GC_ERR_INVALID_CREDENTIALS, QMO_GC_ERR_NOT_AUTHENTICATED, QMO_GC_ERR_AUTHENTICATION_IN_PROGRESS,
      QMO_GC_ERR_INVALID_PLAYER,    QMO_GC_ERR_SCORE_NOT_SET,      QMO_GC_ERR_PARENTAL_CONTROLS,
      QMO_GC_ERR_FAILED,            QMO_GC_ERR_FAILED,             QMO_GC_ERR_INVALID_MATCH_REQUEST,
      QMO_GC_ERR_UNDERAGE,          QMO_GC_ERR_GAME_UNRECOGNISED,
  };
  if (error->code < 2 || error->code > 15) return QMO_GC_ERR_FAILED;
  return kCodes[error->code - 2];
}

// Without a current application thread and without a caller being served, the code goes to the
// pending slot, where a later one overwrites it.
void record(int32_t code) noexcept {
  if (qmoThreadGetCurrent_internal() == nullptr && qmoThreadRunOnOSServingCaller() == nullptr)
    state().pendingError.store(code);
  else
    qmoEdkErrorSet(id(), code, 1);
}

int32_t takeLastError() noexcept {
  const int32_t code = qmoEdkErrorGet(id());
  // Emptied even when an entry's own error wins, so that an older pending code does not surface at
  // a later GetError.
  const int32_t pending = state().pendingError.exchange(0);
  return code != 0 ? code : pending;
}

int32_t mapAndRecord(const gk::GKError* error) noexcept {
  const int32_t code = mapError(error);
  if (code != QMO_GC_ERR_NONE) record(code);
  return code;
}

namespace {
std::atomic<RemovalFn> gRemoval{&qmoEdkCallbacksUnRegister};
}  // namespace

RemovalFn swapRemoval(RemovalFn fn) noexcept { return gRemoval.exchange(fn != nullptr ? fn : &qmoEdkCallbacksUnRegister); }

bool registered(int32_t callbackId) noexcept { return qmoEdkCallbacksIsRegistered(id(), callbackId, nullptr); }

// Calls the kit's removal directly, so a removal swapped in by swapRemoval affects callbackRule
// but not this clean-up.
void unregister(int32_t callbackId) noexcept {
  if (registered(callbackId)) qmoEdkCallbacksUnRegister(id(), QMO_GC_CALLBACK_COUNT, callbackId, nullptr, nullptr);
}

bool callbackRule(int32_t callbackId, qmoCallback callback, void* userData, qmoResult* result, bool argumentsOk,
                  int32_t removalError) noexcept {
  // The existing registration is looked at first, so argumentsOk plays no part in a removal: a
  // null callback withdraws the registration whatever the other arguments are.
  if (registered(callbackId)) {
    if (callback != nullptr) {
      *result = fail(QMO_GC_ERR_ALREADY_REG, QMO_FAILURE);
    } else {
      const qmoResult removed = gRemoval.load()(id(), QMO_GC_CALLBACK_COUNT, callbackId, nullptr, nullptr);
      *result = removed == QMO_SUCCESS ? QMO_SUCCESS : fail(removalError, QMO_FAILURE);
    }
    return false;
  }
  if (callback == nullptr || !argumentsOk) {
    *result = fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
    return false;
  }
  if (qmoEdkCallbacksRegister(id(), QMO_GC_CALLBACK_COUNT, callbackId, callback, userData, 1) != QMO_SUCCESS) {
    *result = QMO_FAILURE;
    return false;
  }
  *result = QMO_SUCCESS;
  return true;
}

void queue(int32_t callbackId, const void* record, uint32_t bytes, bool oneShot, qmoEventCompletion completion,
           void* completionData) noexcept {
  qmoEdkCallbacksEnqueue(id(), callbackId, const_cast<void*>(record), bytes, nullptr, oneShot ? 1 : 0, completion,
                         completionData);
}

bool authenticated() noexcept {
  if (gk::GameService::shared().authenticated.load()) return true;
  state().friendsLoaded.store(0);
  qmoEdkErrorSet(id(), QMO_GC_ERR_NOT_AUTHENTICATED, 1);
  return false;
}

void copyText(std::string_view text, char (&field)[256]) noexcept { qmoEdkCopyUTF8Cut(text, field, sizeof field); }

void freeText(char* text) noexcept { qmoEdkFreeOS(text); }

// May throw when memory runs out, so a noexcept caller needs a try around it. After false, out
// still holds the texts before the null entry.
bool textsOf(const char* const* texts, int32_t count, std::vector<std::string>* out) {
  out->clear();
  for (int32_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr) return false;
    out->emplace_back(texts[i]);
  }
  return true;
}

// Null buffers are skipped but their ids still count in the answer.
int32_t copyIDs(const std::vector<std::string>& ids, char** buffers, int32_t max) noexcept {
  const auto n = int32_t(ids.size());
  if (buffers != nullptr && max > 0)
    for (int32_t i = 0; i < n && i < max; ++i)
      if (buffers[i] != nullptr) qmoEdkCopyUTF8Cut(ids[size_t(i)], buffers[i], 256);
  return n;
}

gk::GKMatch* currentMatch() noexcept {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.matchMutex);
  // Retained under the lock: dropMatch clears the pointer under the same lock before it releases,
  // so the match cannot be freed between the read and the retain.
  if (s.currentMatch != nullptr) s.currentMatch->retain();
  return s.currentMatch;
}

uint32_t orientationMask() noexcept {
  // Bits 1 to 4 are the orientations: 6 is bits 1 and 2, 24 is bits 3 and 4, and the default 30 is
  // all four.
  switch (qmoSurfaceGetOrientationLock()) {
    case 1:
      return 6;  // portrait, portrait upside down
    case 2:
      return 24;  // landscape right, landscape left
    case 3:
      return 2;  // portrait
    case 4:
      return 8;  // landscape right
    default:
      return 30;
  }
}

uint64_t beginView() noexcept {
  static std::atomic<uint64_t> serials{0};
  // Serials start at 1, which leaves 0 free to mean that no view is up.
  const uint64_t serial = serials.fetch_add(1) + 1;
  uint64_t none = 0;
  // Compare and exchange in one step, so two threads asking together cannot both get a view. The
  // loser's serial is just skipped.
  return state().inGUI.compare_exchange_strong(none, serial) ? serial : 0;
}

void endView(uint64_t serial) noexcept {
  // The flag is cleared only while it still holds this serial: a late end of view 5 leaves view 6
  // marked as on screen.
  uint64_t expected = serial;
  state().inGUI.compare_exchange_strong(expected, 0);
}

// Compares with the caller's own serial rather than with 0, so a new view that takes the flag
// during one sleep does not keep this caller waiting.
void waitForView(uint64_t serial) noexcept {
  // The global lock stays with the caller, as the view calls promise; a quit ends the wait
  // so that the run can stop.
  while (state().inGUI.load() == serial && qmoDeviceCheckQuitRequest() == 0 && !qmoDeviceShellTerminating_platform())
    ::usleep(10000);
}

}  // namespace quillon::gamecenter
