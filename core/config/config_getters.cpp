// The typed queries of the store.
#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/format/format.h"

namespace {

// Answers typed queries by turning a section and key into one hash, copying the stored text out of
// the store and, for numbers, parsing that text. The string getters and getNumber go through
// getText, which refuses until the module is started; the integer getters build on getNumber or on
// the hash lookup. Results come back through the caller's pointer, while the reason for a failed
// lookup is recorded as the module's error and read separately.
constexpr int32_t kErrorNull = 1;
constexpr int32_t kErrorNotFound = 4;
constexpr int32_t kErrorNotNumber = 6;
// Values read as numbers by the getters other than the hash getter.
using quillon::config::kNumberText;

void fail(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(QMO_DEVICE_CONFIG, code, priority); }

bool started() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_CONFIG); }

// The string lookup of qmoConfigGetString, cut to size - 1 characters.
qmoResult getText(const char* section, const char* key, char* out, size_t size) noexcept {
  // An unstarted module fails without recording an error, so an earlier error is left as it was.
  if (!started()) return QMO_FAILURE;
  if (section == nullptr || key == nullptr || out == nullptr) {
    fail(kErrorNull, 2);
    return QMO_FAILURE;
  }
  if (!quillon::config::lookup(quillon::config::hashOf(section, key), out, size)) {
    fail(kErrorNotFound, 0);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

// 0 read, 1 no setting (its error stands), 2 no number (error 6 recorded).
int32_t getNumber(const char* section, const char* key, int32_t* value) noexcept {
  // Longer values are cut to this buffer before parsing, so only their start decides the number.
  char text[kNumberText];
  if (getText(section, key, text, sizeof text) != QMO_SUCCESS) return 1;
  if (qmoConfigGetIntFromString(text, value) != QMO_SUCCESS) {
    fail(kErrorNotNumber, 2);
    return 2;
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t qmoConfigGetError() noexcept { return qmoErrorGet(QMO_DEVICE_CONFIG); }

const char* qmoConfigGetErrorString() noexcept { return ""; }

// Writes the result only on success; qmoConfigGet relies on this to keep its default. It records
// no error itself, leaving that to its callers.
qmoResult qmoConfigGetIntFromString(const char* text, int32_t* value) noexcept {
  if (text == nullptr || value == nullptr) return QMO_FAILURE;
  text = NySkipBlanks(text);
  // Only the first letters are compared, so "on" also accepts "only" and gives 1. The words come
  // before the number scan, which would reject them.
  if (NyStrncmpi(text, "true", 4) == 0 || NyStrncmpi(text, "on", 2) == 0) {
    *value = 1;
    return QMO_SUCCESS;
  }
  if (NyStrncmpi(text, "false", 5) == 0 || NyStrncmpi(text, "off", 3) == 0) {
    *value = 0;
    return QMO_SUCCESS;
  }
  int32_t n = 0;
  // "%i" takes the base from the prefix: "0x10" gives 16, "010" gives 8 and "12 px" gives 12.
  if (NySscanf(text, "%i", &n) != 1) return QMO_FAILURE;
  *value = n;
  return QMO_SUCCESS;
}

// No size is passed, so the caller's buffer must hold QMO_CONFIG_STRING_MAX characters, including
// the terminator.
qmoResult qmoConfigGetString(const char* section, const char* key, char* value) noexcept {
  return getText(section, key, value, QMO_CONFIG_STRING_MAX);
}

qmoResult qmoConfigGetStringHash(uint32_t hash, char* value) noexcept {
  if (!started()) return QMO_FAILURE;
  if (value == nullptr) {
    fail(kErrorNull, 2);
    return QMO_FAILURE;
  }
  if (!quillon::config::lookup(hash, value, QMO_CONFIG_STRING_MAX)) {
    fail(kErrorNotFound, 0);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

qmoResult qmoConfigGetInt(const char* section, const char* key, int32_t* value) noexcept {
  // Tested before the module's state, so a null result pointer is recorded even when the module is
  // not started.
  if (value == nullptr) {
    fail(kErrorNull, 1);
    return QMO_FAILURE;
  }
  return getNumber(section, key, value) == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoConfigGetIntHash(uint32_t hash, int32_t* value) noexcept {
  if (value == nullptr) {
    fail(kErrorNull, 1);
    return QMO_FAILURE;
  }
  // Holds a value at the full length of the string getters, not the shorter text that getNumber
  // reads.
  char text[QMO_CONFIG_STRING_MAX];
  if (qmoConfigGetStringHash(hash, text) != QMO_SUCCESS) return QMO_FAILURE;
  if (qmoConfigGetIntFromString(text, value) != QMO_SUCCESS) {
    fail(kErrorNotNumber, 2);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

qmoResult qmoConfigGetIntQMO(const char* key, int32_t* value) noexcept { return qmoConfigGetInt("QMO", key, value); }

qmoResult qmoConfigGetStringQMO(const char* key, char* value) noexcept { return qmoConfigGetString("QMO", key, value); }

// Falls back to the default both for a missing setting and for one that is no number, though the
// error for either is still recorded.
int32_t qmoConfigGet(const char* key, int32_t defaultValue) noexcept {
  int32_t value = defaultValue;
  getNumber("QMO", key, &value);
  return value;
}

uint8_t qmoConfigGetBool(const char* key, int32_t defaultValue) noexcept {
  return uint8_t(uint32_t(qmoConfigGet(key, defaultValue)) & 0xFFu);
}

// Walks both lists in step rather than trying every pair: sections A, B with keys x, y, z try A/x,
// B/y and B/z. The first number found wins, and a text that is no number does not end the search.
qmoResult qmoConfigGetIntMany(const char* const* sections, const char* const* keys, int32_t* value) noexcept {
  if (sections == nullptr || keys == nullptr || (sections[0] == nullptr && keys[0] == nullptr)) return QMO_FAILURE;
  if (value == nullptr) {
    fail(kErrorNull, 1);
    return QMO_FAILURE;
  }
  // A list that has run out keeps supplying its last entry.
  size_t si = 0, ki = 0;
  bool sectionsLeft = sections[0] != nullptr, keysLeft = keys[0] != nullptr;
  const char* section = sections[0];
  const char* key = keys[0];
  while (sectionsLeft || keysLeft) {
    if (section != nullptr && key != nullptr && getNumber(section, key, value) == 0) return QMO_SUCCESS;
    // The flag is tested first so that an empty list is not read past its terminator. Once a list
    // ends, its index stays on the last entry.
    if (sectionsLeft && sections[si + 1] != nullptr) section = sections[++si]; else sectionsLeft = false;
    if (keysLeft && keys[ki + 1] != nullptr) key = keys[++ki]; else keysLeft = false;
  }
  return QMO_FAILURE;
}

qmoResult qmoConfigGetInt2(const char* section1, const char* section2, const char* key, int32_t* value) noexcept {
  const char* sections[] = {section1, section2, nullptr};
  const char* keys[] = {key, nullptr};
  return qmoConfigGetIntMany(sections, keys, value);
}

qmoResult qmoConfigGetString2(const char* section1, const char* section2, const char* key, char* value) noexcept {
  // A miss here has already recorded its error, which a hit in the second section does not clear.
  if (getText(section1, key, value, QMO_CONFIG_STRING_MAX) == QMO_SUCCESS) return QMO_SUCCESS;
  return getText(section2, key, value, QMO_CONFIG_STRING_MAX);
}

}  // extern "C"
