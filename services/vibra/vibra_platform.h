// The platform half of the vibration module: the system's vibration sound.
#pragma once

extern "C" {

// Plays the system vibration; the duration is not the platform's to choose.
void qmoVibraVibrate_platform() noexcept;

}  // extern "C"
