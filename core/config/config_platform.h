// The platform half of the configuration, defined by the display's views: the screen
// size the configuration's screen settings and conditions are read against.
#pragma once

#include <cstdint>

extern "C" {

// The screen size in pixels (returns width times height), from the display's views,
// which compute the display scale factor on the way.
int32_t qmoConfigGetScreenSize_platform(int32_t* width, int32_t* height) noexcept;

}  // extern "C"
