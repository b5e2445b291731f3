// The platform half of the dynamic-library extension: the system's dynamic linker.
// Each call that fails copies the system's text at once into `error` (bytes long).
#pragma once

#include <cstddef>

extern "C" {

void* qmoLibraryOpen_platform(const char* path, char* error, size_t bytes) noexcept;
void* qmoLibrarySymbol_platform(void* handle, const char* symbol, char* error, size_t bytes) noexcept;
bool qmoLibraryClose_platform(void* handle, char* error, size_t bytes) noexcept;

}  // extern "C"
