// The motion manager: accelerometer handlers and the samples fed to them.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/sensors/sensors.h"

namespace quillon::platform {
namespace {

// Keeps one table of the managers that take accelerometer samples, shared by all of them under a
// single lock. Starting adds an entry, while stopping or destroying a manager removes it. A fed
// sample is posted to the UI loop, where the handlers registered at that later moment receive it.
struct Taker {
  const CMMotionManager* manager;
  std::shared_ptr<CMMotionManager::Handler> handler;
};

std::mutex gTakersLock;
std::vector<Taker> gTakers;  // guarded by gTakersLock

void removeTaker(const CMMotionManager* manager) noexcept {
  std::lock_guard<std::mutex> hold(gTakersLock);
  for (auto it = gTakers.begin(); it != gTakers.end(); ++it) {
    if (it->manager == manager) {
      gTakers.erase(it);
      return;
    }
  }
}

}  // namespace

CMMotionManager::~CMMotionManager() { removeTaker(this); }

bool CMMotionManager::isAccelerometerActive() const noexcept {
  std::lock_guard<std::mutex> hold(gTakersLock);
  for (const Taker& t : gTakers)
    if (t.manager == this) return true;
  return false;
}

void CMMotionManager::startAccelerometerUpdatesWithHandler(Handler handler) {
  auto shared = std::make_shared<Handler>(std::move(handler));
  // Dropping the old entry makes a second start replace the handler. removeTaker locks the
  // non-recursive mutex itself, so it must finish before the lock below.
  removeTaker(this);
  std::lock_guard<std::mutex> hold(gTakersLock);
  gTakers.push_back({this, std::move(shared)});
}

void CMMotionManager::stopAccelerometerUpdates() noexcept { removeTaker(this); }

void motionFeedAcceleration(CMAcceleration sample) noexcept {
  const bool posted = RunLoop::main().post([sample] {
    std::vector<std::shared_ptr<CMMotionManager::Handler>> handlers;
    {
      // Copying under the lock and calling after its release lets a handler start or stop a
      // manager without deadlock.
      std::lock_guard<std::mutex> hold(gTakersLock);
      for (const Taker& t : gTakers) handlers.push_back(t.handler);
    }
    for (const auto& h : handlers) (*h)(sample);
  });
  if (!posted) logWrite("sensors: an accelerometer sample was lost");
}

}  // namespace quillon::platform
