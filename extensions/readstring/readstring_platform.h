// The text prompt's UI half.
#pragma once

#include "core/callbacks/callbacks.h"
#include "extensions/readstring/readstring.h"

extern "C" {
// UI thread, inside the requester's run-on-OS request: registers the callback for the
// requester and shows the prompt. 0, or 1 with error 1 (a missing title, default text
// or callback) or error 3 (a prompt's callback is registered already).
qmoResult zelReadStringUtf8Async_platform(const char* title, const char* defaultText, int32_t flags, qmoCallback fn,
                                         void* userData) noexcept;
// Bytes of delivered secure text wiped so far (tests).
uint64_t zelReadStringWipedBytes_platform() noexcept;
}
