// What every add-on extension shares: registration of its table with zero flag words,
// the error answer of its entries, the handing of an entry to the UI thread, the set
// of the objects it has handed out and still owns, and its system log lines. The
// add-ons' registration functions are collected in addons.cpp, in the order the
// registry runs them.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/edk/edk.h"

namespace quillon::extkit {

// Registers `name` with `count` functions, one flag word of 0 each (every entry then
// runs with the global lock held) and no globals block.
void registerTable(const char* name, void* const* table, int32_t count, qmoExtInitFn init,
                   qmoExtTerminateFn terminate) noexcept;

// An entry's refusal: error `code` at priority 1 under the extension's id, answering r.
template <class R>
R fail(uint32_t id, int32_t code, R r) noexcept {
  qmoEdkErrorSet(id, code, 1);
  return r;
}

// Runs fn(arguments...) on the UI thread while the caller waits; every argument is
// passed as one word.
template <class... A>
uint64_t onUIThread(void* fn, A... arguments) noexcept {
  static_assert(sizeof...(A) <= 12);
  return qmoEdkThreadRunOnOS(fn, int32_t(sizeof...(A)), uint64_t(arguments)...);
}
template <class T>
uint64_t word(T* pointer) noexcept {
  return reinterpret_cast<uint64_t>(pointer);
}

// One line to the system log (the extensions' own log, not the runtime's debug output).
[[gnu::format(printf, 1, 2)]] void log(const char* format, ...) noexcept;

// The objects an extension has handed out as opaque pointers and not yet taken back:
// a pointer from the hosted program is used only while it is live. A handle handed out
// again while live (a player delivered twice) is held once more and stays live until
// each hold is taken back. An address that comes back after its object was freed is a
// new generation, which a reference kept to the old object tells apart. Any thread.
class LiveHandles {
 public:
  // One hold more; answers the handle's generation (0: null, or no memory to keep it).
  uint64_t add(const void* handle) noexcept;
  // One hold fewer; false when it was not live.
  bool remove(const void* handle) noexcept;
  bool contains(const void* handle) const noexcept;
  // Live, and the same object that had `generation` when it was handed out.
  bool contains(const void* handle, uint64_t generation) const noexcept;
  // 0 when not live.
  uint64_t generation(const void* handle) const noexcept;
  size_t size() const noexcept;
  void clear() noexcept;

 private:
  struct Entry {
    uint64_t holds;
    uint64_t generation;
  };
  mutable std::mutex mutex_;
  std::unordered_map<const void*, Entry> live_;
  uint64_t lastGeneration_ = 0;
};

}  // namespace quillon::extkit

extern "C" {
// The add-ons' registration functions, in the order the registry runs them.
void zelDeviceInfoRegisterExt() noexcept;
void zelReadStringRegisterExt() noexcept;
void zelSharedPropertiesRegisterExt() noexcept;
void qmoWebViewRegisterExt() noexcept;
void qmoDialogRegisterExt() noexcept;
void zelPlatformUtilsRegisterExt() noexcept;
void FlurryRegisterExt() noexcept;
void zelFacebookAppEventsRegisterExt() noexcept;
void zelVkontakteRegisterExt() noexcept;
void qmoFacebookRegisterExt() noexcept;
void qmoIOSNotificationsRegisterExt() noexcept;
void qmoIOSiCloudRegisterExt() noexcept;
void qmoIOSGameCenterRegisterExt() noexcept;
void zelGAnalyticsRegisterExt() noexcept;
// How many add-ons the static initialiser stored in g_StaticInitArray; the registry
// names it so that the add-ons are linked in with it.
int32_t qmoExtKitAddOnCount() noexcept;
}
