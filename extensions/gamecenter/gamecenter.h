// The Game Center extension "qmoIOSGameCenter": sign-in, the local player and friends,
// players, matchmaking and the current match with its invitations, leaderboards and
// scores, achievements, and voice chat on the match. 48 entries, every one entered with
// the global lock held; results arrive as events 0-18 at the registering thread's yield.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/gamecenter_numbers.h"

// Error codes, callback ids, properties and the records are the SDK's.
inline constexpr int32_t QMO_GC_CALLBACK_COUNT = 19;

// An open voice channel (allocated with the kit's OS allocator).
struct qmoIOSGameCenterVoiceChat {
  void* channel;  // retained
  uint8_t started;
};
static_assert(sizeof(qmoIOSGameCenterVoiceChat) == 16 && offsetof(qmoIOSGameCenterVoiceChat, started) == 8);

inline constexpr int32_t QMO_GC_SLOTS = 48;

extern "C" {
void qmoIOSGameCenterRegisterExt() noexcept;
uint32_t qmoIOSGameCenterHash() noexcept;
}
