// The keyboard module (device 13): key states the program polls once a frame, key and
// character events, a ring of typed characters, abstract game keys mapped to device
// keys by the configuration, key names, and the soft keyboard. Keys arrive on the UI
// thread (the soft keyboard, the pointer's soft keys) and are read on application
// threads; the module's lock guards the states and the ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/keyboard_numbers.h"

inline constexpr int32_t QMO_KEY_COUNT = 219;          // codes 0-218 have states
inline constexpr int32_t QMO_KEY_ABS_FIRST = 200;      // GameA
inline constexpr int32_t QMO_KEY_ABS_LAST = 210;       // BSK
inline constexpr uint32_t QMO_KEY_ABS_PAIRS = 16;
inline constexpr uint32_t QMO_KEY_RING = 16;
// The longest display name, "Print Screen", and its terminator.
inline constexpr size_t QMO_KEY_NAME_MAX = 13;

inline constexpr int32_t QMO_KEYBOARD_CALLBACK_COUNT = 2;

// Capability bits of properties 0-2.
enum qmoKeyboardCapability : uint32_t {
  QMO_KEYBOARD_CAP_KEYPAD = 0x1,
  QMO_KEYBOARD_CAP_ALPHA = 0x2,
  QMO_KEYBOARD_CAP_DIRECTIONS = 0x4,
};

struct qmoKeyboardAbstractPair {
  uint32_t abstractKey;  // both words 0: free
  uint32_t deviceKey;
};
static_assert(sizeof(qmoKeyboardAbstractPair) == 8 && offsetof(qmoKeyboardAbstractPair, deviceKey) == 4);

// The module's state (globals number 5), zeroed when the module starts.
struct qmoKeyboardGlobals {
  uint8_t live[QMO_KEY_COUNT];
  uint8_t frame[QMO_KEY_COUNT];
  qmoKeyboardAbstractPair abstractMap[QMO_KEY_ABS_PAIRS];
  uint16_t ring[QMO_KEY_RING];
  uint8_t ringRead;
  uint8_t ringCount;
  uint32_t capabilityMask;
  uint32_t capabilityValues;
  uint8_t dpadRotation;
  uint8_t charInput;
  uint8_t property6;
  int32_t softKeyboardType;  // property 5, for the next soft keyboard shown
};
static_assert(offsetof(qmoKeyboardGlobals, frame) == 219 && offsetof(qmoKeyboardGlobals, abstractMap) == 440 &&
              offsetof(qmoKeyboardGlobals, ring) == 568 && offsetof(qmoKeyboardGlobals, ringRead) == 600 &&
              offsetof(qmoKeyboardGlobals, ringCount) == 601 && offsetof(qmoKeyboardGlobals, capabilityMask) == 604 &&
              offsetof(qmoKeyboardGlobals, capabilityValues) == 608 &&
              offsetof(qmoKeyboardGlobals, dpadRotation) == 612 && offsetof(qmoKeyboardGlobals, charInput) == 613 &&
              offsetof(qmoKeyboardGlobals, property6) == 614 && offsetof(qmoKeyboardGlobals, softKeyboardType) == 616);
static_assert(sizeof(qmoKeyboardGlobals) == 620);

extern qmoKeyboardGlobals g_qmoKeyboardGlobals;

extern "C" {

// ---- The hosted program's entries -------------------------------------------------

int32_t qmoKeyboardGetError() noexcept;
const char* qmoKeyboardGetErrorString() noexcept;
qmoResult qmoKeyboardUpdate() noexcept;
int32_t qmoKeyboardGetState(int32_t key) noexcept;
int32_t qmoKeyboardAnyKey() noexcept;
void qmoKeyboardClearState() noexcept;
uint16_t qmoKeyboardGetChar() noexcept;
int32_t qmoKeyboardGetInt(int32_t property) noexcept;
qmoResult qmoKeyboardSetInt(int32_t property, int32_t value) noexcept;
qmoResult qmoKeyboardGetDisplayName(char* destination, int32_t key, int32_t terminate) noexcept;

// ---- The runtime's own --------------------------------------------------------------

qmoResult qmoKeyboardInit() noexcept;
void qmoKeyboardTerminate() noexcept;
// A key went down (pressed non-zero) or up; nothing while the module is off.
void qmoKeyboardSetKeyState(int32_t key, uint32_t pressed) noexcept;
// A typed character without a key.
void qmoKeyboardAddChar(uint16_t character) noexcept;
// A native character: the digits give keys 13-22; 1 when a key resulted.
int32_t qmoKeyboardSetKeyStateNative(uint16_t character, uint32_t pressed) noexcept;
int32_t qmoKeyboardNativeKeyToqmoKey(uint16_t character) noexcept;
// With `release`, every key down is released with its events first; then the states
// and the ring are cleared.
void qmoKeyboardClear(uint32_t release) noexcept;
// The device key of the first pair of an abstract key; 0 when none.
int32_t qmoKeyboardGetAbstractGameKeyMapping(int32_t abstractKey) noexcept;
// A configuration name to its key code; 0 for none.
int32_t qmoKeyboardCodeFromKeyMappingName(const char* name) noexcept;
// UI thread: the soft keyboard around an interface rotation, and shown again.
void qmoKeyboardSetOrientation() noexcept;
void qmoKeyboardOrientationDidChange() noexcept;
void qmoKeyboardRedisplay() noexcept;

}  // extern "C"

namespace quillon::keyboard {

// The names of the key table: the configuration name (null for none) and the display
// name written into `out` (at least QMO_KEY_NAME_MAX bytes, terminated).
const char* configurationName(int32_t key, char* out) noexcept;
void displayName(int32_t key, char* out) noexcept;
// The character a key press gives while character input is on; 0 for none.
uint16_t characterOfKey(int32_t key) noexcept;

}  // namespace quillon::keyboard
