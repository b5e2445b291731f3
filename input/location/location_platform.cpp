// The iOS half of the location extension: MyCLController, the location manager's
// delegate, which hands fixes, failures and headings to the cores (UI thread).
#include <cmath>
#include <memory>

#include "core/edk/edk.h"
#include "input/compass/compass.h"
#include "input/location/location.h"
#include "input/location/location_platform.h"
#include "platform/sandbox/sandbox.h"
#include "platform/sensors/sensors.h"

namespace pf = quillon::platform;

namespace {

// The fix's time in whole milliseconds since 1970; times before it or beyond 64 bits
// saturate.
uint64_t timeMsOf(double seconds) noexcept {
  // The fraction of a millisecond is cut off, not rounded: 1.2345 seconds gives 1234.
  const double ms = seconds * 1000.0;
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // up as 0.
  if (!(ms > 0.0)) return 0;
  // As a double this limit is 2 to the 64th, so whatever passes below it fits; converting a larger
  // double to uint64_t would be undefined.
  if (ms >= 18446744073709551615.0) return UINT64_MAX;
  return uint64_t(ms);
}

// Owns the location manager and is its delegate, so the two live and die together. Fixes and
// failures go to the location core and headings to the compass, which shares this one manager.
class MyCLController final : public pf::CLLocationManagerDelegate {
 public:
  MyCLController() : m_LocationManager(std::make_unique<pf::CLLocationManager>()) {}
  // Heading updates are stopped too, since the compass may have turned them on. The delegate is
  // cleared while the manager still exists, so it cannot call into an object being destroyed; the
  // unique_ptr frees the manager after this body.
  ~MyCLController() override {
    m_LocationManager->stopUpdatingLocation();
    m_LocationManager->stopUpdatingHeading();
    m_LocationManager->setDelegate(nullptr);
  }

  pf::CLLocationManager* locationManager() const noexcept { return m_LocationManager.get(); }

  // Speed and course are passed beside the record because they are stored in the separate course
  // record. The previous location is not used.
  void locationManagerDidUpdateToLocationFromLocation(pf::CLLocationManager&, const pf::CLLocation& to,
                                                      const pf::CLLocation&) override {
    qmoLocation record{};
    record.timeMs = timeMsOf(to.timestamp);
    record.horizontalAccuracy = to.horizontalAccuracy;
    record.verticalAccuracy = to.verticalAccuracy;
    record.latitude = to.latitude;
    record.longitude = to.longitude;
    record.altitude = to.altitude;
    quillon::location::deliverFix(record, to.speed, to.course);
  }

  // The error code is dropped; the core just learns that there is no valid fix.
  void locationManagerDidFailWithError(pf::CLLocationManager&, int32_t) override {
    quillon::location::deliverFailure();
  }

  void locationManagerDidUpdateHeading(pf::CLLocationManager&, const pf::CLHeading& h) override {
    quillon::compass::deliverHeading(h.x, h.y, h.z, h.magneticHeading);
  }

 private:
  std::unique_ptr<pf::CLLocationManager> m_LocationManager;
};

// Authorisation is asked for only from iOS 8 on.
constexpr int32_t kAuthorisationSystemVersion = 8;

}  // namespace

extern "C" {

void* qmoLocationCreateController_platform(int32_t highAccuracy) noexcept {
  MyCLController* controller = nullptr;
  try {
    controller = new MyCLController();
  } catch (...) {
    return nullptr;
  }
  pf::CLLocationManager* manager = controller->locationManager();
  // Asking makes sense just while the user has not decided. Which request is made depends on the
  // usage text in the bundle, with "always" preferred; with neither text nothing is asked.
  if (qmoEdkIPhoneGetVerMaj() >= kAuthorisationSystemVersion &&
      pf::CLLocationManager::authorizationStatus() == pf::kCLAuthorizationNotDetermined) {
    const pf::Bundle& bundle = pf::Bundle::mainBundle();
    // A failed request must not escape this noexcept function, and the controller is still set up
    // and returned.
    try {
      if (bundle.infoValue("NSLocationAlwaysUsageDescription"))
        manager->requestAlwaysAuthorization();
      else if (bundle.infoValue("NSLocationWhenInUseUsageDescription"))
        manager->requestWhenInUseAuthorization();
    } catch (...) {
    }
  }
  manager->setDelegate(controller);
  manager->setDistanceFilter(pf::kCLDistanceFilterNone);
  manager->setDesiredAccuracy(highAccuracy != 0 ? pf::kCLAccuracyBestForNavigation : pf::kCLAccuracyBest);
  return controller;
}

// The pointer has to be exactly what the create function returned, as the cast from void* is
// unchecked. Null is allowed, since deleting null does nothing.
void qmoLocationDestroyController_platform(void* controller) noexcept { delete static_cast<MyCLController*>(controller); }

qmoResult qmoLocationStart_platform(void* controller) noexcept {
  if (controller == nullptr) return QMO_FAILURE;
  const int32_t status = pf::CLLocationManager::authorizationStatus();
  // An undecided status passes, so updates can be started while the user has not yet answered.
  if (status == pf::kCLAuthorizationDenied || status == pf::kCLAuthorizationRestricted) return QMO_FAILURE;
  static_cast<MyCLController*>(controller)->locationManager()->startUpdatingLocation();
  return QMO_SUCCESS;
}

void qmoLocationStop_platform(void* controller) noexcept {
  if (controller != nullptr) static_cast<MyCLController*>(controller)->locationManager()->stopUpdatingLocation();
}

}  // extern "C"

// The controller keeps ownership, so the returned manager must not be used after the controller is
// destroyed.
pf::CLLocationManager* qmoLocationManager_platform(void* controller) noexcept {
  return controller != nullptr ? static_cast<MyCLController*>(controller)->locationManager() : nullptr;
}
