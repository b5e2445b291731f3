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
uint64_t qmoIOSiCloudStart_platform(uint64_t fileName, uint64_t resolveConflicts) noexcept;
uint64_t qmoIOSiCloudStop_platform() noexcept;
uint64_t qmoIOSiCloudWrite_platform(uint64_t fileName, uint64_t data, uint64_t size) noexcept;
}
