// The clipboard extension ("qmoClipboard"): the text of the general pasteboard, read
// and written on the UI thread.
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

const char* qmoClipboardGetErrorString() noexcept;
int32_t qmoClipboardGetError() noexcept;
// Null text: failure.
qmoResult qmoClipboardSetText(const char* text) noexcept;
// The bytes the text needs with its zero (0: no text, or an empty one). With a buffer,
// the text is stored in at most size bytes, cut between characters; size 0 stores nothing.
int32_t qmoClipboardGetText(char* buffer, int32_t size) noexcept;

qmoResult qmoClipboardInit() noexcept;
void qmoClipboardTerminate() noexcept;
void qmoClipboardRegisterExt() noexcept;

}  // extern "C"
