// What the files of the loader share and no other module uses: the steps of the run
// sequence and the helpers of the image reader.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/types/types.h"

struct NyQMO;
struct qmoFile;

extern "C" {

// Start-up: the execution globals, the platform start hook, then module phases 1 and 2
// with the drives, the configuration texts and the free-memory check. 0 or 1.
qmoResult qmoExecInit() noexcept;
// Phases 1 and 2 alone; a null or empty root leaves the file root as it is.
qmoResult qmoExecInit_internal(const char* root) noexcept;
// Binds "rom://" to the installed files and "ram://" to the application data and
// makes the installed files the working directory. 0 or 1.
qmoResult qmoExecSetupPaths() noexcept;
// Reads the configuration texts in their order: 0 all read, 1 a file is missing or
// cannot be read, 2 out of memory before reading.
int32_t qmoExecReadConfigFiles() noexcept;
// Hands one open text to the configuration reader and closes it; 1 when it could not
// be read.
qmoResult qmoExecReadConfigFile(qmoFile* file, const char* label) noexcept;
void qmoExecInsufficientMemory() noexcept;
// Writes "(Embedded)" (11 bytes with the terminator).
qmoResult qmoExecGetExecutable(char* out) noexcept;
// Pushes a program on the execution stack; 1 (device error 2) when it cannot.
qmoResult qmoExecPushNext(const char* name, const char* directory, const char* append, const char* prepend) noexcept;
// Runs the programs of the execution stack in turn; the last exit value as a signed byte.
int32_t qmoExecDoExecuteLoop() noexcept;
// Enters one loaded program and returns once it has ended; 1 when there is nothing to enter.
qmoResult qmoExecExecute(NyQMO* image) noexcept;
// Runs the entry on a new fibre of the given stack size and waits for it; 0.
int32_t qmoExecStart(void* entry, uint32_t stackSize) noexcept;
// The teardown of one run: every module stopped, the export table freed.
void qmoExecTerminate() noexcept;

}  // extern "C"

// The fibre stack of the hosted program: SysStackSize ([QMO]; 0 or less, or absent:
// 1,048,576) rounded up to the memory page unit.
uint32_t qmoExecFibreStackSize() noexcept;

namespace quillon::loader {

// The image's numbers are little-endian and need not be aligned.
inline uint32_t readU32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline int32_t readI32(const uint8_t* p) noexcept { return int32_t(readU32(p)); }
inline uint16_t readU16(const uint8_t* p) noexcept { return uint16_t(p[0] | p[1] << 8); }

// Shows "Invalid QMO file - incorrect data"; returns false.
bool badData() noexcept;

// The configuration text the metadata block of the image being run carries (a test
// image's when one is set): false unless the block has a
// "ZQMV" header and a text of 1 byte or more lying wholly inside it.
bool embeddedConfig(const uint8_t** text, uint32_t* size) noexcept;

}  // namespace quillon::loader
