// What the socket module's files share: slot lookup, error recording and events.
#pragma once

#include <cstdint>

#include "services/socket/socket.h"

namespace quillon::socket {

// The slot of a handle in use, or null.
qmoSocket* find(int32_t handle) noexcept;
int32_t handleOf(const qmoSocket* s) noexcept;
void* instanceOf(int32_t handle) noexcept;

void fail(int32_t code, int32_t priority) noexcept;
// The mapped code of a system error: priority 0 for would-block, else `priority`.
void failSystem(int error, int32_t priority = 1) noexcept;

// Raises a socket event once: while an earlier one of the same id is queued and not
// delivered, nothing more is raised. The connect event carries its 4-byte result.
void raise(int32_t handle, int32_t callbackId, const int32_t* result = nullptr) noexcept;

}  // namespace quillon::socket
