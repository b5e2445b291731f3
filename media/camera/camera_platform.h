// The camera's platform half: the capture session on the UI thread and the frames it
// hands over on the camera queue.
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

// Whether the device has a camera to stream from.
bool qmoCameraHasDevice_platform() noexcept;
// Sets the session up on the UI thread and starts it; 1 with code 6 on failure.
qmoResult qmoCameraStart_platform(int32_t sizeHint, int32_t pixelType, int32_t qualityHint) noexcept;
// Stops the session on the UI thread; its frames in hand have been delivered.
void qmoCameraStop_platform() noexcept;
// Continuous auto-focus: -1 when not supported, else whether it is on / the switch.
int32_t qmoCameraGetAutoFocus_platform() noexcept;
qmoResult qmoCameraSetAutoFocus_platform(int32_t on) noexcept;
// Frees the frame ring once no event holds any of its frames.
void qmoCameraReleaseFrames_platform() noexcept;

}  // extern "C"
