// The text prompt extension's table and registration.
#include "extensions/readstring/readstring.h"

#include "core/ny/ny.h"
#include "extensions/kit/kit.h"
#include "extensions/readstring/readstring_platform.h"

namespace {

namespace kit = quillon::extkit;

const char* GetErrorString() noexcept { return nullptr; }
int32_t GetError() noexcept { return qmoEdkErrorGet(zelReadStringHash()); }
uint64_t asyncOnUI(uint64_t title, uint64_t defaultText, uint64_t flags, uint64_t fn, uint64_t userData) noexcept {
  return zelReadStringUtf8Async_platform(reinterpret_cast<const char*>(title), reinterpret_cast<const char*>(defaultText),
                                         int32_t(flags), reinterpret_cast<qmoCallback>(fn),
                                         reinterpret_cast<void*>(userData));
}
qmoResult Utf8Async_wrap(const char* title, const char* defaultText, int32_t flags, qmoCallback fn,
                         void* userData) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&asyncOnUI), kit::word(title), kit::word(defaultText),
                                   uint32_t(flags), reinterpret_cast<uint64_t>(fn), kit::word(userData)));
}
int32_t IsOpened() noexcept { return 0; }

void* const kTable[ZEL_READ_STRING_SLOTS] = {
    reinterpret_cast<void*>(&GetErrorString), reinterpret_cast<void*>(&GetError),
    reinterpret_cast<void*>(&Utf8Async_wrap), reinterpret_cast<void*>(&IsOpened)};

qmoResult Init() { return QMO_SUCCESS; }
void Terminate() {}

}  // namespace

uint32_t zelReadStringHash() noexcept {
  static const uint32_t hash = qmoNameHash("zelReadString");
  return hash;
}

void zelReadStringRegisterExt() noexcept {
  kit::registerTable("zelReadString", kTable, ZEL_READ_STRING_SLOTS, &Init, &Terminate);
}
