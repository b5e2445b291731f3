// The iOS half of the vibration module: the system vibration sound.
#include "services/vibra/vibra_platform.h"

#include "platform/vibration/vibration.h"

void qmoVibraVibrate_platform() noexcept {
  quillon::platform::AudioServicesPlaySystemSound(quillon::platform::kSystemSoundVibrate);
}
