// Runs a benchmark's loop on a fibre of its own, as hosted code runs, so that calls
// through the call boundary take the path the hosted program's calls take.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/stackswitch/stackswitch.h"

namespace quillon::bench {

template <class Body>
void onHostedFibre(benchmark::State& state, Body body, int32_t stackBytes = 256 * 1024) {
  struct Call {
    benchmark::State* state;
    Body* body;
  } call{&state, &body};
  qmoStackSwitchThreadNew(
      [](void* p) noexcept -> uint64_t {
        auto* c = static_cast<Call*>(p);
        (*c->body)(*c->state);
        return 0;
      },
      &call, stackBytes, nullptr);
}

}  // namespace quillon::bench
