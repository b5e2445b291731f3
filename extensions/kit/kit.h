// What every add-on extension shares: its name and hash, registration of its table with
// zero flag words, the error answer and error slots of its entries, the words values
// cross threads in, the slot that runs a public function on the UI thread, the guard
// against running out of memory, text copies for the program, the set of the objects
// it has handed out and still owns, and its system log lines. The add-ons'
// registration functions are collected in addons.cpp, in the order the registry runs
// them.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "base/ny/ny.h"
#include "core/edk/edk.h"

namespace quillon::extkit {

// One line to the system log (the extensions' own log, not the runtime's debug output).
[[gnu::format(printf, 1, 2)]] void log(const char* format, ...) noexcept;

// An extension's name and the hash its errors and callbacks are kept under (the
// runtime's name hash of that name, as its SDK header gives both). Constant-initialised,
// so a static one is ready before any static initialiser runs.
// A hash that is not the runtime's hash of the name stops the build in the call below.
void extension_hash_does_not_match_its_name() noexcept;  // never defined: named by the error
class Name {
 public:
  consteval Name(const char* text, uint32_t hash) noexcept : text_(text), hash_(hash) {
    if (NyNameHash(text) != hash) extension_hash_does_not_match_its_name();
  }
  constexpr const char* text() const noexcept { return text_; }
  constexpr uint32_t hash() const noexcept { return hash_; }

 private:
  const char* text_;
  uint32_t hash_;
};

// Registers the extension with `count` functions, one flag word of 0 each (every entry
// then runs with the global lock held) and no globals block.
void registerTable(const Name& name, void* const* table, int32_t count, qmoExtInitFn init,
                   qmoExtTerminateFn terminate) noexcept;

// An entry's refusal: error `code` at priority 1 under the extension's id, answering r.
template <class R>
R fail(uint32_t id, int32_t code, R r) noexcept {
  qmoEdkErrorSet(id, code, 1);
  return r;
}

// The two error slots a table starts with: the text (extensions keep none) and the
// last error recorded under the extension's hash.
const char* getErrorString() noexcept;
template <const Name& extension>
int32_t getError() noexcept {
  return qmoEdkErrorGet(extension.hash());
}

// The callback slots of a table: a registration for one of the extension's `count`
// events, and its removal.
template <const Name& extension, int32_t count>
qmoResult registerCallback(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoEdkCallbacksRegister(extension.hash(), count, callbackId, fn, userData, 0);
}
template <const Name& extension, int32_t count>
qmoResult unregisterCallback(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoEdkCallbacksUnRegister(extension.hash(), count, callbackId, fn, nullptr);
}

// A value as the one word it crosses threads in, and back: pointers as their address,
// signed numbers sign-extended, enumerations as their number.
template <class T>
uint64_t toWord(T value) noexcept {
  static_assert(sizeof(T) <= sizeof(uint64_t) && (std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T>));
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uint64_t>(value);
  else if constexpr (std::is_enum_v<T>)
    return toWord(std::underlying_type_t<T>(value));
  else if constexpr (std::is_signed_v<T>)
    return uint64_t(int64_t(value));
  else
    return uint64_t(value);
}
template <class T>
T fromWord(uint64_t word) noexcept {
  if constexpr (std::is_void_v<T>)
    return;
  else if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(word);
  else
    return T(word);
}

// Any function as a slot of a table.
template <class F>
void* entry(F* function) noexcept {
  return reinterpret_cast<void*>(function);
}

// Runs fn(arguments...) on the UI thread while the caller waits; every argument is
// passed as one word.
template <class... A>
uint64_t onUIThread(void* fn, A... arguments) noexcept {
  static_assert(sizeof...(A) <= 12);
  return qmoEdkThreadRunOnOS(fn, int32_t(sizeof...(A)), toWord(arguments)...);
}

// The slot of a public function that runs on the UI thread: the caller's arguments go
// there as words, Fn runs while the caller waits, and its result comes back (errors
// recorded there move to the caller).
template <auto Fn>
struct OnUI {
  static_assert(sizeof(Fn) == 0, "extkit::onUI: the function must be noexcept (R fn(A...) noexcept)");
};
template <class R, class... A, R (*Fn)(A...) noexcept>
struct OnUI<Fn> {
  static_assert(!std::is_floating_point_v<R> && (!std::is_floating_point_v<A> && ...),
                "extkit::onUI: values cross to the UI thread as integer words; pass a floating-point "
                "number through a pointer");
  template <class>
  using Word = uint64_t;
  static uint64_t body(Word<A>... words) noexcept {
    if constexpr (std::is_void_v<R>) {
      Fn(fromWord<A>(words)...);
      return 0;
    } else {
      return toWord<R>(Fn(fromWord<A>(words)...));
    }
  }
  static R wrap(A... arguments) noexcept { return fromWord<R>(onUIThread(entry(&body), arguments...)); }
};
template <auto Fn>
void* onUI() noexcept {
  return entry(&OnUI<Fn>::wrap);
}

// Runs f; when it runs out of memory, logs what the extension was doing and answers
// `failure` (nothing, for f without a result).
template <class F>
auto guarded(const char* extension, const char* what, F&& f, decltype(f()) failure) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    log("%s: out of memory %s", extension, what);
    return failure;
  }
}
template <class F>
void guarded(const char* extension, const char* what, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    log("%s: out of memory %s", extension, what);
  }
}

// A zero-terminated copy of text in the runtime's heap, for the hosted program or a
// record it is handed; freed with qmoEdkFreeOS. Null without memory.
char* heapText(std::string_view text, int32_t report = 0) noexcept;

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
  // Takes one live handle back whole (every hold), for an owner letting go of all it
  // handed out; null when none is left.
  const void* takeAny() noexcept;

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
