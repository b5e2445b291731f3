// The splash screens' platform half: what this platform is.
#include "display/splash/splash.h"
#include "display/splash/splash_platform.h"

extern "C" {

uint8_t qmoIsIphone() noexcept { return 1; }
uint8_t qmoIsSimulator() noexcept { return 0; }
uint8_t qmoIsBlackBerry() noexcept { return 0; }
uint8_t qmoIsWindowsStore8() noexcept { return 0; }
void qmoShowSurfaceWindowsPhone8() noexcept {}

}  // extern "C"
