// The add-on extensions' shared helpers.
#include "extensions/kit/kit.h"

#include <cstdio>
#include <cstring>

#include "platform/log/log.h"

namespace quillon::extkit {

// Registers add-on tables, copies text into the runtime's heap, writes log lines and tracks the
// pointers add-ons hand out. The tracking is one map under one mutex: add raises a handle's hold
// count, remove lowers it and drops the entry at zero, and both contains checks rest on the
// generation lookup. Failures come back as null, 0 or false and are never thrown.
void registerTable(const Name& name, void* const* table, int32_t count, qmoExtInitFn init,
                   qmoExtTerminateFn terminate) noexcept {
  constexpr int32_t kMaxEntries = 64;
  const uint32_t flags[kMaxEntries] = {};  // the registry copies them
  if (count < 0 || count > kMaxEntries)
    return log("%s: %d entries are more than the kit registers", name.text(), count);
  // The table's size is given in bytes, 8 per function pointer: 12 entries make 96.
  qmoEdkRegister(name.text(), table, count * 8, flags, init, terminate, 0);
}

const char* getErrorString() noexcept { return nullptr; }

char* heapText(std::string_view text, int32_t report) noexcept {
  // The extra byte holds the terminator, so empty text still gets its own allocation and null
  // means only that memory ran out.
  auto* copy = static_cast<char*>(qmoEdkMallocOS(text.size() + 1, report));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void log(const char* format, ...) noexcept {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  // Longer output is cut to 1023 characters plus the terminator.
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  platform::logWrite(line);
}

uint64_t LiveHandles::add(const void* handle) noexcept {
  if (handle == nullptr) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    const auto [it, fresh] = live_.try_emplace(handle, Entry{0, 0});
    // Numbers start at 1, which leaves 0 to mean "not live"; clear keeps the counter, so old
    // numbers never match again.
    if (fresh) it->second.generation = ++lastGeneration_;
    ++it->second.holds;
    return it->second.generation;
  } catch (...) {
    log("extension kit: no memory to keep a handle");
    return 0;
  }
}

bool LiveHandles::remove(const void* handle) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = live_.find(handle);
  if (it == live_.end()) return false;
  // After two adds, the first remove leaves one hold and the second erases the entry.
  if (--it->second.holds == 0) live_.erase(it);
  return true;
}

bool LiveHandles::contains(const void* handle) const noexcept {
  // The lookup takes the mutex itself, so it must not be held here.
  return generation(handle) != 0;
}

bool LiveHandles::contains(const void* handle, uint64_t generation) const noexcept {
  return generation != 0 && this->generation(handle) == generation;
}

uint64_t LiveHandles::generation(const void* handle) const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = live_.find(handle);
  return it == live_.end() ? 0 : it->second.generation;
}

size_t LiveHandles::size() const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_.size();
}

void LiveHandles::clear() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  live_.clear();
}

const void* LiveHandles::takeAny() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (live_.empty()) return nullptr;
  const auto it = live_.begin();
  const void* handle = it->first;
  live_.erase(it);
  return handle;
}

}  // namespace quillon::extkit
