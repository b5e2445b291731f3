// The platform half of the device identifier: the system's generator.
#pragma once

extern "C" {

// UI thread: a copy of the identifier from the system allocator (the caller frees it),
// null when there is none.
char* qmoDeviceIdentifierCopy_platform() noexcept;

}  // extern "C"
