// The cloud documents extension's iOS half: the one wrapper of the container's query
// and document. Start, stop and write run on the UI thread; their outcomes arrive there.
#pragma once

#include <cstdint>

#include "extensions/icloud/icloud.h"

extern "C" {
// Start and stop: the wrapper made and let go.
qmoResult qmoIOSiCloudInit_platform() noexcept;
void qmoIOSiCloudTerminate_platform() noexcept;
// UI thread; each answers a result code.
int32_t qmoIOSiCloudStart_platform(const char* fileName, uint8_t resolveConflicts) noexcept;
void qmoIOSiCloudStop_platform() noexcept;
int32_t qmoIOSiCloudWrite_platform(const char* fileName, const void* data, int32_t size) noexcept;
}
