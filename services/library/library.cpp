// The dynamic-library extension: the handles it gave out and the last failure's text.
#include "services/library/library.h"

#include <cstring>
#include <map>
#include <mutex>

#include "core/edk/edk.h"
#include "core/file/file.h"
#include "quillon/library_numbers.h"
#include "services/library/library_platform.h"

namespace {

std::mutex gMutex;
// The handles given out, with their opens: the system counts opens of one library, so
// do we.
std::map<void*, int32_t> gOpen;
char gErrorText[512];
bool gHasError = false;

// Holds the outcome of one operation: its failure text, or none.
void settle(bool failed) noexcept { gHasError = failed; }

void fail(const char* text) noexcept {
  std::strncpy(gErrorText, text, sizeof gErrorText - 1);
  gErrorText[sizeof gErrorText - 1] = '\0';
  settle(true);
}

int32_t closeLocked(void* handle) noexcept {
  const auto it = gOpen.find(handle);  // null is never given out
  if (it == gOpen.end()) {
    fail("not a library handle of this extension");
    return 0;
  }
  if (!qmoLibraryClose_platform(handle, gErrorText, sizeof gErrorText)) {
    settle(true);
    return 0;
  }
  if (--it->second == 0) gOpen.erase(it);
  settle(false);
  return 1;
}

void* const kTable[] = {
    reinterpret_cast<void*>(&qmoLibraryOpen),           reinterpret_cast<void*>(&qmoLibraryClose),
    reinterpret_cast<void*>(&qmoLibraryGetErrorString), reinterpret_cast<void*>(&qmoLibraryGetSymbol),
    reinterpret_cast<void*>(&qmoLibraryOpen),           reinterpret_cast<void*>(&qmoLibraryClose),
    reinterpret_cast<void*>(&qmoLibraryGetErrorString), reinterpret_cast<void*>(&qmoLibraryGetSymbol),
};
constexpr uint32_t kFlags[8] = {};
static_assert(sizeof kTable == 64);

}  // namespace

extern "C" {

void* qmoLibraryOpen(const char* path) noexcept {
  std::lock_guard lock(gMutex);
  if (path == nullptr) {
    fail("no library path");
    return nullptr;
  }
  // A path cut short would open some other file: refuse it whole.
  const size_t length = strnlen(path, QMO_LIBRARY_PATH_BYTES);
  if (length >= QMO_LIBRARY_PATH_BYTES) {
    fail("library path too long");
    return nullptr;
  }
  char fixed[QMO_LIBRARY_PATH_BYTES];
  std::memcpy(fixed, path, length + 1);
  if (!qmoFileGetNameIgnoreCase(fixed)) std::memcpy(fixed, path, length + 1);

  void* handle = qmoLibraryOpen_platform(fixed, gErrorText, sizeof gErrorText);
  if (handle == nullptr) {
    settle(true);
    return nullptr;
  }
  try {
    ++gOpen[handle];
  } catch (...) {
    qmoLibraryClose_platform(handle, gErrorText, sizeof gErrorText);
    fail("out of memory");
    return nullptr;
  }
  settle(false);
  return handle;
}

int32_t qmoLibraryClose(void* handle) noexcept {
  std::lock_guard lock(gMutex);
  return closeLocked(handle);
}

const char* qmoLibraryGetErrorString() noexcept {
  std::lock_guard lock(gMutex);
  return gHasError ? gErrorText : nullptr;
}

void* qmoLibraryGetSymbol(void* handle, const char* symbol) noexcept {
  std::lock_guard lock(gMutex);
  if (symbol == nullptr) {
    fail("no symbol name");
    return nullptr;
  }
  if (handle != nullptr && !gOpen.contains(handle)) {
    fail("not a library handle of this extension");
    return nullptr;
  }
  void* address = qmoLibrarySymbol_platform(handle, symbol, gErrorText, sizeof gErrorText);
  settle(address == nullptr);
  return address;
}

void qmoLibraryRegisterExt() noexcept {
  qmoEdkRegister(QMO_LIBRARY_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
  qmoEdkRegister(QMO_LIBRARY_EXT_OTHER_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
}

void qmoLibraryCloseAll() noexcept {
  std::lock_guard lock(gMutex);
  for (auto& [handle, opens] : gOpen)
    while (opens > 0 && qmoLibraryClose_platform(handle, gErrorText, sizeof gErrorText)) --opens;
  gOpen.clear();  // one the system would not close is forgotten all the same
  settle(false);
}

}  // extern "C"
