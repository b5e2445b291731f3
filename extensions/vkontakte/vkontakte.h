// The extension "zelVkontakte": log-in to the Vkontakte network with permissions or a
// saved token, log-out, the user's profile with the friends lists, profiles of listed
// users, invitations and wall posts, through the Vkontakte client. Every entry runs on
// the UI thread; every answer is UTF-8 JSON text (or null on failure) queued for the
// registering thread's callback.
#pragma once

#include <cstdint>

#include "quillon/vkontakte_numbers.h"

inline constexpr int32_t ZEL_VKONTAKTE_SLOTS = 9;

// zelVKPermissions, the bits of the requested permissions, are the SDK's.

// zelVKEventId: callback 0 carries the log-in result and every later token change.
// Each request gets an id of its own from a counter (from 2, below 2^31 - 1), and
// its one answer reaches only the callback it was made with.
inline constexpr int32_t zelVKEventLogin = 0;
inline constexpr int32_t zelVKEventCount = 2147483647;

extern "C" void zelVkontakteRegisterExt() noexcept;
