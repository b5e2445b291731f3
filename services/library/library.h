// The dynamic-library extension ("qmoLibrary", also "qmoExtLoadLibaray"): opens
// libraries by path (the file name's letter case corrected), looks symbols up and
// closes what it opened, keeping the system's text of the last failure.
#pragma once

#include <cstdint>

extern "C" {

// Paths of this many characters or more are refused.
inline constexpr uint32_t QMO_LIBRARY_PATH_BYTES = 256;

// Null when the library cannot be opened (the path too long included).
void* qmoLibraryOpen(const char* path) noexcept;
// 1 when closed; 0 when the system refused or the handle is not one this extension
// gave out (or was closed as often as it was opened).
int32_t qmoLibraryClose(void* handle) noexcept;
// The text of the last operation's failure, null after a success; the same text until
// the next operation.
const char* qmoLibraryGetErrorString() noexcept;
// Null handle: the default search of every loaded image.
void* qmoLibraryGetSymbol(void* handle, const char* symbol) noexcept;

void qmoLibraryRegisterExt() noexcept;
// Closes every library still open through the extension (the registry's stop).
void qmoLibraryCloseAll() noexcept;

}  // extern "C"
