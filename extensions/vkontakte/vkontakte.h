// The extension "zelVkontakte": log-in to the Vkontakte network with permissions or a
// saved token, log-out, the user's profile with the friends lists, profiles of listed
// users, invitations and wall posts, through the Vkontakte client. Every entry runs on
// the UI thread; every answer is UTF-8 JSON text (or null on failure) queued for the
// registering thread's callback.
#pragma once

#include <cstdint>

inline constexpr int32_t ZEL_VKONTAKTE_SLOTS = 9;

// zelVKPermissions: the bits of the requested permissions.
enum zelVKPermissions : uint32_t {
  zelVKPermissionNotify = 1,
  zelVKPermissionFriends = 2,
  zelVKPermissionPhotos = 4,
  zelVKPermissionAudio = 8,
  zelVKPermissionVideo = 16,
  zelVKPermissionDocs = 32,
  zelVKPermissionNotes = 64,
  zelVKPermissionPages = 128,
  zelVKPermissionStatus = 256,
  zelVKPermissionWall = 512,
  zelVKPermissionGroups = 1024,
  zelVKPermissionMessages = 2048,
  zelVKPermissionNotifications = 4096,
  zelVKPermissionStats = 8192,
  zelVKPermissionAds = 16384,
  zelVKPermissionOffline = 32768,
  zelVKPermissionNoHttps = 65536,  // refused: answers never travel unencrypted
};

// zelVKEventId: callback 0 carries the log-in result and every later token change.
// Each request gets an id of its own from a counter (from 2, below 2^31 - 1), and
// its one answer reaches only the callback it was made with.
inline constexpr int32_t zelVKEventLogin = 0;
inline constexpr int32_t zelVKEventCount = 2147483647;

extern "C" void zelVkontakteRegisterExt() noexcept;
