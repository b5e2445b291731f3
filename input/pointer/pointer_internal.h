// Shared by the pointer module's own files: the state lock, the work left for after
// it, and the touch algorithms that run with it held.
#pragma once

#include <cstdint>

#include "input/pointer/pointer.h"

namespace quillon::pointer {

inline qmoPointerGlobals& G() noexcept { return g_qmoPointerGlobals; }

// Held around every access to the state. Nothing that can call back into the
// runtime or the hosted program runs while it is held: events and keys wait in an
// Outbox until it is released.
class StateLock {
 public:
  StateLock() noexcept;
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
};

// Whether the module is started; read and written with the lock held.
bool started() noexcept;
void setStarted(bool on) noexcept;

// Events to queue and keys to press, in the order the algorithms produced them.
class Outbox {
 public:
  void event(int32_t callbackId, const void* record, uint32_t size) noexcept;
  void key(int32_t key, uint32_t pressed) noexcept;
  // Without the lock: hands everything on, in order.
  void flush() noexcept;

 private:
  struct Item {
    int32_t callbackId;  // -1: a key
    uint32_t size;
    uint32_t words[5];
  };
  // A release of everything followed by a new touch produces well under this.
  static constexpr uint32_t kCapacity = 96;
  Item items_[kCapacity];
  uint32_t count_ = 0;
};

// The algorithms (lock held).
void setTouchState(Outbox& out, uint64_t id, uint32_t pressed, int32_t x, int32_t y, int32_t pressure) noexcept;
void setPos(Outbox& out, _qmoPoint16 point, uint64_t id, int32_t pressure) noexcept;
void setButtonState(Outbox& out, uint32_t button, uint32_t pressed, int32_t x, int32_t y) noexcept;
void setReleasedAll(Outbox& out) noexcept;
int32_t mapOSTouchID(Outbox& out, uint64_t id, bool allocate) noexcept;
void endEmulation() noexcept;

// The point converted as touches are: clamped, turned and mapped.
_qmoPoint16 convertPoint(int32_t x, int32_t y) noexcept;

}  // namespace quillon::pointer
