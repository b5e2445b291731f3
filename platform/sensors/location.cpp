// The location manager: authorisation, fixes, headings and failures fed to the
// managers that are updating.
#include <mutex>
#include <vector>

#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/sensors/sensors.h"

namespace quillon::platform {
namespace {

// Keeps a list of the existing location managers and passes fed fixes, headings and failures to
// their delegates. A manager joins the list in its constructor and leaves it in its destructor; a
// feed call posts a task that walks the list on the UI loop and picks out those that are updating.
// Authorisation and heading availability are process-wide atomics outside the lock, and setting
// them calls no delegate.
std::mutex gManagersLock;
std::vector<CLLocationManager*> gManagers;  // guarded by gManagersLock
std::atomic<int32_t> gAuthorization{kCLAuthorizationWhenInUse};
std::atomic<bool> gHeadingAvailable{true};
// 0 means nothing was asked since the start or the last reset, 1 always, 2 when in use.
std::atomic<int32_t> gLastRequest{0};

// Runs f for every manager on the UI loop, as the delegates are called there.
template <class F>
void deliver(const char* what, F f) noexcept {
  const bool posted = RunLoop::main().post([f] {
    std::vector<CLLocationManager*> managers;
    {
      std::lock_guard<std::mutex> hold(gManagersLock);
      // The walk uses a copy because a delegate may create or delete managers, which changes the
      // list. A manager created during the walk misses this event.
      managers = gManagers;
    }
    for (CLLocationManager* m : managers) {
      {
        // A manager deleted by an earlier delegate call is skipped.
        std::lock_guard<std::mutex> hold(gManagersLock);
        bool alive = false;
        for (CLLocationManager* live : gManagers) alive = alive || live == m;
        if (!alive) continue;
      }
      // Called with the lock released: a delegate that deletes a manager enters the destructor,
      // which takes the same non-recursive mutex.
      f(*m);
    }
  });
  if (!posted) logWrite(what);
}

}  // namespace

CLLocationManager::CLLocationManager() {
  std::lock_guard<std::mutex> hold(gManagersLock);
  gManagers.push_back(this);
}

CLLocationManager::~CLLocationManager() {
  std::lock_guard<std::mutex> hold(gManagersLock);
  for (auto it = gManagers.begin(); it != gManagers.end(); ++it) {
    if (*it == this) {
      gManagers.erase(it);
      break;
    }
  }
}

int32_t CLLocationManager::authorizationStatus() noexcept { return gAuthorization.load(); }
bool CLLocationManager::headingAvailable() noexcept { return gHeadingAvailable.load(); }

// The request is just recorded and logged; the status stays as it was until
// locationSetAuthorization changes it.
void CLLocationManager::requestAlwaysAuthorization() noexcept {
  gLastRequest.store(1);
  logWrite("location: authorisation asked for always");
}

void CLLocationManager::requestWhenInUseAuthorization() noexcept {
  gLastRequest.store(2);
  logWrite("location: authorisation asked for when in use");
}

void locationFeedFix(CLLocation fix) noexcept {
  deliver("location: a fix was lost", [fix](CLLocationManager& m) {
    CLLocationManagerDelegate* d = m.delegate();
    if (!m.isUpdatingLocation() || d == nullptr) return;
    const CLLocation from = m.lastLocation;
    // Stored before the delegate is called, so reading lastLocation there gives the new fix.
    // Managers that are not updating keep their old value.
    m.lastLocation = fix;
    d->locationManagerDidUpdateToLocationFromLocation(m, fix, from);
  });
}

void locationFeedHeading(CLHeading heading) noexcept {
  deliver("location: a heading was lost", [heading](CLLocationManager& m) {
    CLLocationManagerDelegate* d = m.delegate();
    if (m.isUpdatingHeading() && d != nullptr) d->locationManagerDidUpdateHeading(m, heading);
  });
}

void locationFeedFailure(int32_t code) noexcept {
  deliver("location: a failure was lost", [code](CLLocationManager& m) {
    CLLocationManagerDelegate* d = m.delegate();
    if (m.isUpdatingLocation() && d != nullptr) d->locationManagerDidFailWithError(m, code);
  });
}

void locationSetAuthorization(int32_t status) noexcept { gAuthorization.store(status); }
void locationSetHeadingAvailable(bool available) noexcept { gHeadingAvailable.store(available); }
int32_t locationLastAuthorizationRequest() noexcept { return gLastRequest.load(); }

// The manager list is left alone, since its entries belong to objects that still exist.
void sensorsReset() noexcept {
  gAuthorization.store(kCLAuthorizationWhenInUse);
  gHeadingAvailable.store(true);
  gLastRequest.store(0);
}

}  // namespace quillon::platform
