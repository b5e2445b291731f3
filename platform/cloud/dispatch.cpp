// The default-priority global dispatch queue: each task on a thread of its own, or
// held for a test to run.
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/cloud/cloud.h"
#include "platform/log/log.h"

namespace quillon::platform::cloud {
namespace {

std::mutex gMutex;
bool gHeld = false;
std::deque<std::function<void()>> gWaiting;

}  // namespace

void dispatchGlobalAsync(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gHeld) {
      gWaiting.push_back(std::move(task));
      return;
    }
  }
  try {
    std::thread(std::move(task)).detach();
  } catch (...) {
    logWrite("platform: a dispatched task was lost: no thread");
  }
}

void holdDispatches(bool hold) {
  std::lock_guard<std::mutex> lock(gMutex);
  gHeld = hold;
}

size_t heldDispatches() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gWaiting.size();
}

size_t runHeldDispatches() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(gMutex);
      if (gWaiting.empty()) return ran;
      task = std::move(gWaiting.front());
      gWaiting.pop_front();
    }
    task();
    ++ran;
  }
}

}  // namespace quillon::platform::cloud
