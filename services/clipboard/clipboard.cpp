// The clipboard extension: its table and its entries, handed to the UI thread.
#include "services/clipboard/clipboard.h"

#include "core/edk/edk.h"
#include "quillon/clipboard_numbers.h"
#include "services/clipboard/clipboard_platform.h"

namespace {

// Carries clipboard calls from a program's thread to the UI thread. Each exported text entry
// widens its arguments to 64-bit integers and passes them with a function pointer to
// qmoEdkThreadRunOnOS; the helper narrows them back and calls the platform half. The result
// returns the same way.
uint64_t setOnUI(uint64_t text) noexcept {
  return uint64_t(qmoClipboardSetText_platform(reinterpret_cast<const char*>(uintptr_t(text))));
}
uint64_t getOnUI(uint64_t buffer, uint64_t size) noexcept {
  return uint64_t(uint32_t(qmoClipboardGetText_platform(reinterpret_cast<char*>(uintptr_t(buffer)), int32_t(size))));
}

// The table holds bare pointers, so position is the interface: keep the order, and keep kFlags at
// the same count.
void* const kTable[] = {
    reinterpret_cast<void*>(&qmoClipboardGetErrorString), reinterpret_cast<void*>(&qmoClipboardGetError),
    reinterpret_cast<void*>(&qmoClipboardSetText),        reinterpret_cast<void*>(&qmoClipboardGetText),
};
constexpr uint32_t kFlags[4] = {};

}  // namespace

extern "C" {

const char* qmoClipboardGetErrorString() noexcept { return nullptr; }

int32_t qmoClipboardGetError() noexcept { return 0; }

qmoResult qmoClipboardSetText(const char* text) noexcept {
  if (text == nullptr) return QMO_FAILURE;
  return qmoResult(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&setOnUI), 1, uint64_t(uintptr_t(text))));
}

int32_t qmoClipboardGetText(char* buffer, int32_t size) noexcept {
  // The count 2 must match getOnUI's parameters. A size of -1 travels as 0xFFFFFFFF and getOnUI
  // turns it back into -1.
  return int32_t(uint32_t(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&getOnUI), 2, uint64_t(uintptr_t(buffer)),
                                              uint64_t(uint32_t(size)))));
}

qmoResult qmoClipboardInit() noexcept { return QMO_SUCCESS; }

void qmoClipboardTerminate() noexcept {}

void qmoClipboardRegisterExt() noexcept {
  qmoEdkRegister(QMO_CLIPBOARD_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags,
                 &qmoClipboardInit, &qmoClipboardTerminate, 0);
}

}  // extern "C"
