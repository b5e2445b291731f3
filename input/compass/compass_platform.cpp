// The iOS half of the compass: heading updates of the location manager.
#include "input/compass/compass_platform.h"

#include "input/location/location_platform.h"
#include "platform/sensors/sensors.h"

namespace pf = quillon::platform;

extern "C" {

// Switches heading updates on and off on the Core Location manager found through the location
// controller, keeping no state of its own.
bool qmoCompassIsAvailable_platform() noexcept { return pf::CLLocationManager::headingAvailable(); }

qmoResult qmoCompassStart_platform(void* locationController) noexcept {
  pf::CLLocationManager* manager = qmoLocationManager_platform(locationController);
  if (manager == nullptr) return QMO_FAILURE;
  // Set before the updates begin, so that headings are reported without a minimum change in
  // degrees from the start.
  manager->setHeadingFilter(pf::kCLHeadingFilterNone);
  manager->startUpdatingHeading();
  return QMO_SUCCESS;
}

void qmoCompassStop_platform(void* locationController) noexcept {
  if (pf::CLLocationManager* manager = qmoLocationManager_platform(locationController)) manager->stopUpdatingHeading();
}

}  // extern "C"
