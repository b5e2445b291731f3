// The splash screens' platform half: what the platform is, fixed per platform.
#pragma once

#include <cstdint>

extern "C" {

uint8_t qmoIsIphone() noexcept;
uint8_t qmoIsSimulator() noexcept;
uint8_t qmoIsBlackBerry() noexcept;
uint8_t qmoIsWindowsStore8() noexcept;
void qmoShowSurfaceWindowsPhone8() noexcept;

}  // extern "C"
