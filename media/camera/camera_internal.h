// What the camera's core and its platform half share.
#pragma once

#include "media/camera/camera.h"

namespace quillon::camera {

// The "qmoCamera" extension's globals (null before their first fetch).
qmoCameraGlobals* globals() noexcept;

}  // namespace quillon::camera
