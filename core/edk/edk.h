// The extension kit: the services through which an extension, built-in or add-on,
// talks to the runtime. An extension's id is the name hash of its registered name; it
// stands in place of a device id wherever a service takes one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/types/types.h"
#include "core/callbacks/callbacks.h"
#include "core/ext/ext.h"

namespace quillon::platform {
class UIView;
class UIViewController;
class UIWindow;
}  // namespace quillon::platform

extern "C" {

// Registration, errors, globals and memory.
void qmoEdkRegister(const char* name, const void* table, int32_t tableBytes, const uint32_t* flags, qmoExtInitFn init,
                    qmoExtTerminateFn terminate, int32_t globalsBytes) noexcept;
int32_t qmoEdkErrorSet(uint32_t id, int32_t code, int32_t priority) noexcept;
int32_t qmoEdkErrorGet(uint32_t id) noexcept;
// Error texts of extensions are not kept.
void qmoEdkErrorSetString(const char* format, ...) noexcept;
void qmoEdkErrorSetStringV(const char* format, va_list arguments) noexcept;
void* qmoEdkGlobalsGet(uint32_t id) noexcept;
void* qmoEdkMallocOS(size_t bytes, int32_t report) noexcept;
void* qmoEdkReallocOS(void* pointer, size_t bytes, int32_t report) noexcept;
void qmoEdkFreeOS(void* pointer) noexcept;
void* qmoEdkLibraryGetSymbol(void* library, const char* symbol) noexcept;

// Callbacks and events. Enqueue may be called from any thread; a registration made
// on the UI thread while it serves a run-on-OS request belongs to the requester.
qmoResult qmoEdkCallbacksEnqueue(uint32_t id, int32_t callbackId, void* data, uint32_t dataBytes, void* instance,
                                 int32_t oneShot, qmoEventCompletion completion, void* completionData) noexcept;
qmoResult qmoEdkCallbacksRegister(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn, void* userData,
                                  uint8_t unique) noexcept;
qmoResult qmoEdkCallbacksRegisterSpecific(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn,
                                          void* userData, uint8_t unique, void* instance) noexcept;
qmoResult qmoEdkCallbacksRegisterInternal(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn,
                                          void* userData, uint8_t unique) noexcept;
qmoResult qmoEdkCallbacksUnRegister(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn,
                                    void* instance) noexcept;
bool qmoEdkCallbacksIsRegistered(uint32_t id, int32_t callbackId, void* instance) noexcept;

// Threads: function runs on the UI thread with up to 12 word arguments while the
// caller waits (the run-on-OS service serves both forms).
uint64_t qmoEdkThreadRunOnOS(void* function, int32_t count, ...) noexcept;
uint64_t qmoEdkThreadRunOnOSV(void* function, int32_t count, va_list arguments) noexcept;
// 0 after sleeping on an application thread; 1 at once on any other thread.
int32_t qmoEdkThreadSleep(uint32_t ms) noexcept;

// The iOS shell: objects and values set up at launch (the objects are used on the UI
// thread).
quillon::platform::UIViewController* qmoEdkGetUIViewController() noexcept;
quillon::platform::UIWindow* qmoEdkGetUIWindow() noexcept;
quillon::platform::UIView* qmoEdkGetUIView() noexcept;
int32_t qmoEdkIPhoneGetVerMaj() noexcept;
int32_t qmoEdkIPhoneGetVerMin() noexcept;
bool qmoEdkDeviceIsAnIPad() noexcept;
double qmoEdkGetIPhoneScaleFactor() noexcept;
// Enables audio input whatever the flag: its one caller only ever switches it on.
int32_t qmoEdkIPhoneSetAudioInputEnabled(int32_t enable) noexcept;
const char* qmoEdkIPhoneGetTempPathPrefix() noexcept;
const char* qmoEdkIPhoneGetTempPath() noexcept;

}  // extern "C"

// The extension's globals as their record type (null before the first fetch).
template <class T>
T* qmoEdkGlobals(uint32_t id) noexcept {
  return static_cast<T*>(qmoEdkGlobalsGet(id));
}

// getLimitedUTF8CString:maxLength: of the string category LimitedExtension, over the
// string's UTF-16 units: true when the whole string fits as zero-terminated UTF-8 in
// maxLength bytes; otherwise the first maxLength - 1 units are converted and the
// result is false (the buffer empty when even they do not fit). maxLength below 1:
// false, the buffer untouched.
bool getLimitedUTF8CStringMaxLength(std::u16string_view text, char* buffer, int64_t maxLength) noexcept;

// The longest prefix of whole UTF-8 characters of the text that fits in size bytes
// with its zero, stored; true when all of it fit. Size 0 writes nothing (false).
bool qmoEdkCopyUTF8Cut(std::string_view text, char* buffer, size_t size) noexcept;
