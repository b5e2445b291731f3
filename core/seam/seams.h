// Seams: calls from a module into code that a later step of the build provides.
// Each seam is a function pointer with the behaviour the caller expects while the
// real function is absent; tests may swap it for a fake. A seam is connected by
// calling the real function directly and deleting the seam and its list entry.
// Below the template, the seams of the runtime not yet connected, each with the step
// that connects it.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "base/types/types.h"
#include "core/callbacks/callbacks.h"
#include "core/thread/thread.h"

namespace quillon {

template <class Sig>
class Seam;

template <class R, class... A>
class Seam<R(A...)> {
 public:
  using Fn = R (*)(A...) noexcept;

  constexpr explicit Seam(Fn fallback) noexcept : fallback_(fallback), fn_(fallback) {}

  R operator()(A... args) const noexcept { return fn_.load(std::memory_order_acquire)(std::forward<A>(args)...); }

  // Installs a replacement (tests); returns the previous function.
  Fn replace(Fn fn) noexcept { return fn_.exchange(fn ? fn : fallback_, std::memory_order_acq_rel); }
  void reset() noexcept { fn_.store(fallback_, std::memory_order_release); }

 private:
  Fn fallback_;
  std::atomic<Fn> fn_;
};

struct SeamEntry {
  const char* name;
  const char* connectedBy;  // the module whose arrival connects it
};

// The seams not yet connected, in the order they are declared.
std::span<const SeamEntry> unconnectedSeams() noexcept;

}  // namespace quillon

namespace quillon::seam {

// Keyboard: the per-round keyboard update of the splash wait (absent: nothing)
extern Seam<void()> qmoKeyboardUpdate;

}  // namespace quillon::seam
