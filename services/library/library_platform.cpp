// The dynamic linker: dlopen, dlsym and dlclose, each failure's text taken at once.
#include "services/library/library_platform.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// dlerror's text belongs to the thread and the next call replaces it: copy it now.
void takeError(char* error, size_t bytes) noexcept {
  const char* text = dlerror();
  if (bytes == 0) return;
  std::strncpy(error, text != nullptr ? text : "unknown dynamic linker error", bytes - 1);
  error[bytes - 1] = '\0';
}

}  // namespace

extern "C" {

void* qmoLibraryOpen_platform(const char* path, char* error, size_t bytes) noexcept {
  dlerror();
  void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) takeError(error, bytes);
  return handle;
}

void* qmoLibrarySymbol_platform(void* handle, const char* symbol, char* error, size_t bytes) noexcept {
  dlerror();
  void* address = dlsym(handle != nullptr ? handle : RTLD_DEFAULT, symbol);
  if (address == nullptr) takeError(error, bytes);
  return address;
}

bool qmoLibraryClose_platform(void* handle, char* error, size_t bytes) noexcept {
  dlerror();
  if (dlclose(handle) == 0) return true;
  takeError(error, bytes);
  return false;
}

}  // extern "C"
