// The platform half of the keyboard: its start and stop, its rows of the property
// tables, the display names, and the soft keyboard (a hidden key-input view on the
// UI thread that turns typing into keys and characters).
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

qmoResult qmoKeyboardInit_platform() noexcept;
void qmoKeyboardTerminate_platform() noexcept;
// The platform's answer to a property: 0 for 0 and 3, error 1 and -1 otherwise.
int32_t qmoKeyboardGetInt_platform(int32_t property) noexcept;
// Error 1, result 1: the platform sets nothing.
qmoResult qmoKeyboardSetInt_platform(int32_t property, int32_t value) noexcept;
qmoResult qmoKeyboardGetDisplayName_platform(char* destination, int32_t key, int32_t terminate) noexcept;
// UI thread: shows the soft keyboard; false when no key-input view resulted.
bool qmoKeyboardStartKeyInput_platform() noexcept;
// UI thread: hides it; `endsCharInput` when resigning is to turn character input off.
void qmoKeyboardStopKeyInput_platform(bool endsCharInput) noexcept;
// UI thread: whether a key-input view exists.
bool qmoKeyboardHasKeyInput_platform() noexcept;

}  // extern "C"

namespace quillon::keyboard {
// Character input as the soft keyboard sees and changes it (the module's lock taken).
bool charInputOn() noexcept;
void setCharInput(bool on) noexcept;
int32_t softKeyboardType() noexcept;
}  // namespace quillon::keyboard
