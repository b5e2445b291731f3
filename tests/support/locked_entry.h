// Runs a piece of test or benchmark code as a locking entry of the hosted program runs:
// under the global lock, ending the thread first when its cancellation was requested.
#pragma once

#include "core/error/error.h"

namespace quillon::test {

template <class F>
auto locked(F&& f) {
  qmoDeviceLoaderCallStart_internal(1, nullptr);
  auto result = f();
  qmoDeviceLoaderCallDone_internal(1);
  return result;
}

}  // namespace quillon::test
