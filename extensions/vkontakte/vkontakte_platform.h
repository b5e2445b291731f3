// The Vkontakte extension's client half, on the UI thread: the client's calls, its
// delegate, the answers queued as JSON text, and the client's resource bundle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extensions/vkontakte/vkontakte.h"

uint32_t zelVkontakteHash() noexcept;

void zelVKInit_platform(const char* appId) noexcept;
void zelVKAuthorize_platform(const std::vector<std::string>& scope, bool revokeAccess, bool forceOAuth,
                             bool inApp) noexcept;
// False for a text that is no token (nothing installed).
bool zelVKSetToken_platform(const char* token) noexcept;
void zelVKLogout_platform() noexcept;
bool zelVKIsLogged_platform() noexcept;
// Each answers at the request id it is given, once.
void zelVKUserInfo_platform(uint32_t id) noexcept;
void zelVKFriendsInfo_platform(uint32_t id, const char* userIds) noexcept;
void zelVKInvite_platform(uint32_t id, int32_t userId, const char* text) noexcept;
void zelVKWallPost_platform(uint32_t id, int32_t ownerId, const char* message, const char* attachments) noexcept;
// Queues an answer for request `id`: the text with its terminator, or null.
void zelVKDeliver_platform(uint32_t id, const std::string* text) noexcept;
// Releases the delegate.
void zelVKTerminate_platform() noexcept;
// The client's resource bundle: a folder under Caches holding the two logo images,
// each written when it is missing (the system may empty Caches). Empty when it cannot
// be made.
std::string zelVKResourceBundle_platform() noexcept;
