// What the client half's files share: the client session a session handle holds, the
// queuing and removal of an object's callbacks, and the objects handed out.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "extensions/facebook/facebook.h"
#include "extensions/kit/kit.h"
#include "platform/social/social.h"

namespace quillon::facebook {

// The client session the session object holds now (none before a login).
std::shared_ptr<platform::social::Session> clientSessionOf(qmoFBSession* session) noexcept;

// Queues event `id` with the result for the object's registrations (one-shot).
void queueResult(int32_t id, qmoResult result, void* handle) noexcept;
// Registers the callback for the object's event `id`; nothing for a null callback.
void registerResult(int32_t id, qmoCallback callback, void* userData, void* handle) noexcept;
// Removes every registration made for the object, and its queued events.
void unregisterAll(void* handle) noexcept;

// The hosted program's references: an object handed out is kept, with its handle in
// its live set, until it is given back; the extension's stop gives back every one.
void keepObject(extkit::LiveHandles& live, void* handle, std::shared_ptr<void> object);
// The object itself, for the caller to hold while it finishes with it.
std::shared_ptr<void> releaseObject(extkit::LiveHandles& live, void* handle) noexcept;
void releaseAllObjects() noexcept;

// A kept text for the program, or null when there is none.
inline const char* textOf(const std::optional<std::string>& s) noexcept { return s ? s->c_str() : nullptr; }

// The kit's guard, logging under the extension's name.
template <class F>
auto guarded(const char* what, F&& f, decltype(f()) failure) noexcept -> decltype(f()) {
  return extkit::guarded("qmoFacebook", what, std::forward<F>(f), failure);
}

}  // namespace quillon::facebook
