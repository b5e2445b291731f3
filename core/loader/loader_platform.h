// The loader's platform half: the reserved sections of the running executable (where
// the code, the data and the metadata block lie), the protection of the code, and the
// image a test places in memory in their stead.
#pragma once

#include <cstdint>

// An image in memory in place of the executable's, for tests and the fuzz target.
struct qmoLoaderImage {
  uint8_t* code;  // the data section follows the code
  uint8_t* data;
  uint32_t dataSize;
  const uint8_t* meta;
  uint32_t metaSize;
  bool protectCode;
  uint32_t codeSectionSize;  // what the code section of an executable would hold
};

struct qmoLoaderKey;

extern "C" {

// The code-offset word and the marker block of a host with no program placed.
extern const int32_t g_qmo_code_offset;
extern const uint32_t g_qmo_code[2];
// The code address, computed before the application starts.
extern uint8_t* g_qmo_entry;

int32_t qmoCalculateLoadDisp(uint64_t* out) noexcept;
int32_t qmoGetDataLoadAddress(uint64_t* address, uint32_t* size) noexcept;
// Where the image to load lies: the code address, the run-time address and size of the
// data section, and the size of the code section as linked. 0, or 1 with the reason shown.
int32_t qmoLoaderPlaceImage_platform(uint8_t** code, uint64_t* data, uint32_t* dataSize,
                                     uint32_t* codeSectionSize) noexcept;
// The metadata block (section qmo_meta); 0 or 1.
int32_t qmoLoaderGetMetaBlock_platform(const uint8_t** block, uint32_t* size) noexcept;
// The size of the code section (__symbolstub1) as linked; 0 or 1.
int32_t qmoLoaderGetCodeSectionSize_platform(uint32_t* size) noexcept;
// Makes the whole pages of the code read-only and executable; 0 or 1.
int32_t qmoLoaderProtectCode_platform(void* code, uint32_t size) noexcept;

// Tests and the fuzz target: the entries above answer for this image in place of the
// executable's (its code is protected only when it asks for it); null returns to the
// executable's own image.
void qmoLoaderUseImage_platform(const qmoLoaderImage* image) noexcept;

// The key a signed program is checked with: the one the deployment placed in the
// executable (section qmo_key), or a test's while one is set.
const qmoLoaderKey* qmoLoaderGetKey_platform() noexcept;
// Tests and the fuzz target: this key in place of the deployed one; null returns to it.
void qmoLoaderUseKey_platform(const qmoLoaderKey* key) noexcept;

// Defined by the sound module and its recording extension: the output stopped and a
// running recording ended once the program has ended.
void qmoSoundStop() noexcept;
void qmoSoundRecordStop() noexcept;

// Defined by the splash screens: the loader thread's start, its read of the program
// and the end of its loading, as the splash screens follow them.

// Once per process, prepares the surface for splashes.
void qmoInitiateSplashScreens() noexcept;
// Queues the application splash once.
void qmoSplashNotifyNectryApp() noexcept;
// Waits until the splash list has run out.
void qmoLoadingFinished() noexcept;

}  // extern "C"
