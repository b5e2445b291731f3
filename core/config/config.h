// The configuration store: settings found by section and key (case-insensitive), read
// from configuration texts, set by the runtime, and queried by the runtime and the
// hosted program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/config_numbers.h"

struct qmoFile;

// One setting: the hash of section and key, and the value's place in the string pool.
struct qmoConfigSetting {
  uint32_t hash;
  uint32_t offset;
};
static_assert(sizeof(qmoConfigSetting) == 8);
static_assert(offsetof(qmoConfigSetting, hash) == 0 && offsetof(qmoConfigSetting, offset) == 4);

// Destination size of the string getters (value and terminating zero): the SDK's
// QMO_CONFIG_STRING_MAX.

extern "C" {

// Exported to the hosted program.
int32_t qmoConfigGetError() noexcept;
const char* qmoConfigGetErrorString() noexcept;
qmoResult qmoConfigGetInt(const char* section, const char* key, int32_t* value) noexcept;
qmoResult qmoConfigGetString(const char* section, const char* key, char* value) noexcept;
qmoResult qmoConfigGetIntHash(uint32_t hash, int32_t* value) noexcept;
qmoResult qmoConfigGetStringHash(uint32_t hash, char* value) noexcept;

// The runtime's own.
qmoResult qmoConfigInit() noexcept;
void qmoConfigTerminate() noexcept;
// Reads one configuration text from an open file (neither opened nor closed here).
// 0 after reading, 1 when file is null or a read of it fails (QMO_ERR_SYSTEM; the lines
// before the failure are kept).
qmoResult qmoConfigReadFile(qmoFile* file, const char* os, const char* deviceClass, uint32_t deviceId,
                            const char* runtime, const char* arch, const char* label) noexcept;
void qmoConfigSetupScreenSize() noexcept;
qmoResult qmoConfigGetIntQMO(const char* key, int32_t* value) noexcept;
qmoResult qmoConfigGetStringQMO(const char* key, char* value) noexcept;
int32_t qmoConfigGet(const char* key, int32_t defaultValue) noexcept;
uint8_t qmoConfigGetBool(const char* key, int32_t defaultValue) noexcept;
qmoResult qmoConfigGetInt2(const char* section1, const char* section2, const char* key, int32_t* value) noexcept;
qmoResult qmoConfigGetString2(const char* section1, const char* section2, const char* key, char* value) noexcept;
qmoResult qmoConfigGetIntMany(const char* const* sections, const char* const* keys, int32_t* value) noexcept;
qmoResult qmoConfigSetString(const char* section, const char* key, const char* value, int32_t overwrite) noexcept;
// Integer text: "true"/"on" 1, "false"/"off" 0 (as prefixes), else a "%i" number. 0 when
// read; 1 with value untouched otherwise.
qmoResult qmoConfigGetIntFromString(const char* text, int32_t* value) noexcept;

// The smallest standard display size at least size; larger sizes are returned unchanged.
int32_t qmoSurfaceQuantise(int32_t size) noexcept;

}  // extern "C"

// Shared by the parts of the module.
namespace quillon::config {
// The longest section or key name, and the room for a value read as a number.
inline constexpr size_t kName = 127;
inline constexpr size_t kNumberText = 128;

// Stores value under hash (an existing setting is kept unless overwrite). False when
// the store could not grow: the store is left as it was and the setting dropped.
bool setValue(const char* key, uint32_t hash, const char* value, bool overwrite) noexcept;
// Copies the value of hash, cut to size - 1 characters; false when there is none.
bool lookup(uint32_t hash, char* out, size_t size) noexcept;
uint32_t hashOf(const char* section, const char* key) noexcept;

// What a text is read for; the strings stay the caller's.
struct ReadContext {
  const char* os;
  const char* deviceClass;
  const char* runtime;
  const char* arch;
  const char* label;
  uint32_t deviceId;
};
// The storing flag after the condition line whose text follows the "{".
uint8_t readCondition(const char* text, const ReadContext& context) noexcept;
}  // namespace quillon::config
