// The notification center: observers by name, and notifications posted to them.
#include <mutex>
#include <utility>
#include <vector>

#include "platform/app/app.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {
namespace {

struct Observer {
  const void* owner;
  std::string name;
  NotificationHandler handler;
};

// Observers are added and removed on the UI thread; the mutex keeps a test's
// clean-up on another thread safe too.
std::mutex gObserversMutex;
std::vector<Observer> gObservers;

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() noexcept {
  static NotificationCenter center;
  return center;
}

void NotificationCenter::addObserverNameHandler(const void* owner, const std::string& name, NotificationHandler handler) {
  std::lock_guard<std::mutex> lock(gObserversMutex);
  gObservers.push_back({owner, name, std::move(handler)});
}

void NotificationCenter::removeObserver(const void* owner) {
  std::lock_guard<std::mutex> lock(gObserversMutex);
  std::erase_if(gObservers, [owner](const Observer& o) { return o.owner == owner; });
}

void NotificationCenter::removeAllObservers() {
  std::lock_guard<std::mutex> lock(gObserversMutex);
  gObservers.clear();
}

void NotificationCenter::postNotification(const Notification& note) {
  if (!uiThreadCheck("NotificationCenter::postNotification")) return;
  std::vector<NotificationHandler> handlers;  // an observer may add or remove observers
  {
    std::lock_guard<std::mutex> lock(gObserversMutex);
    for (const Observer& o : gObservers)
      if (o.name == note.name) handlers.push_back(o.handler);
  }
  for (auto& handler : handlers) handler(note);
}

void NotificationCenter::postNotificationOnUILoop(Notification note) noexcept {
  if (!RunLoop::main().post([note = std::move(note)] { NotificationCenter::defaultCenter().postNotification(note); }))
    logWrite("platform: a notification was lost: out of memory");
}

}  // namespace quillon::platform
