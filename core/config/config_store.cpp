// The store: settings in first-stored order and a pool of distinct value texts.
#include <mutex>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"

namespace {

template <class T>
struct CNyArrayConfig {
  T* data;
  uint32_t count;
  uint32_t capacity;

  // Makes room for needed elements from the OS allocator; false (nothing changed) when
  // memory runs out, with the size asked for in failedBytes. The out-of-memory message
  // is the caller's to show, once it has released the store's lock.
  bool reserve(uint32_t needed, size_t& failedBytes) noexcept {
    if (needed <= capacity) return true;
    const uint64_t grown = capacity < 16 ? uint64_t(needed) + 2 : uint64_t(needed) + capacity / 8;
    if (grown > 0xFFFFFFFFu / sizeof(T)) return false;
    void* p = qmoReallocOS(data, size_t(grown) * sizeof(T), 0);
    if (p == nullptr) {
      failedBytes = size_t(grown) * sizeof(T);
      return false;
    }
    data = static_cast<T*>(p);
    capacity = uint32_t(grown);
    return true;
  }
  void release() noexcept {
    qmoFreeOS(data);
    *this = CNyArrayConfig{};
  }
};

struct qmoConfigStore {
  CNyArrayConfig<qmoConfigSetting> settings;
  CNyArrayConfig<char> pool;
};

qmoConfigStore gStoreBlock;
// The module's globals word.
qmoConfigStore* gStore = nullptr;
// A leaf lock: readers on the UI thread against a writer on an application thread.
std::mutex gStoreLock;

int32_t findHash(const qmoConfigStore& s, uint32_t hash) noexcept {
  for (uint32_t i = 0; i < s.settings.count; ++i)
    if (s.settings.data[i].hash == hash) return int32_t(i);
  return -1;
}

// Offset of an equal text in the pool, or -1.
int64_t findText(const qmoConfigStore& s, const char* value) noexcept {
  uint32_t at = 0;
  while (at < s.pool.count) {
    const char* text = s.pool.data + at;
    if (NyStrcmp(text, value) == 0) return at;
    at += uint32_t(NyStrlen(text)) + 1;
  }
  return -1;
}

bool isScaleFactorKey(const char* key) noexcept { return NyStrcmpi(key, "IOSDispScaleFactor") == 0; }

}  // namespace

namespace quillon::config {

uint32_t hashOf(const char* section, const char* key) noexcept {
  return qmoNameHashContinue(qmoNameHash(section), key);
}

bool setValue(const char* key, uint32_t hash, const char* value, bool overwrite) noexcept {
  size_t failedBytes = 0;
  bool changed = false;
  const bool stored = [&]() noexcept {
    std::lock_guard<std::mutex> hold(gStoreLock);
    if (gStore == nullptr) return false;
    qmoConfigStore& s = *gStore;
    const int32_t found = findHash(s, hash);
    if (found >= 0 && !overwrite) return true;
    int64_t offset = findText(s, value);
    const uint32_t usedBefore = s.pool.count;
    if (offset < 0) {
      // One character at a time, each checking capacity; on failure the pool is cut back.
      for (const char* c = value;; ++c) {
        if (!s.pool.reserve(s.pool.count + 1, failedBytes)) {
          s.pool.count = usedBefore;
          return false;
        }
        s.pool.data[s.pool.count++] = *c;
        if (*c == '\0') break;
      }
      offset = usedBefore;
    }
    if (found >= 0) {
      s.settings.data[found].offset = uint32_t(offset);
    } else {
      if (!s.settings.reserve(s.settings.count + 1, failedBytes)) {
        s.pool.count = usedBefore;
        return false;
      }
      s.settings.data[s.settings.count++] = qmoConfigSetting{hash, uint32_t(offset)};
    }
    changed = true;
    return true;
  }();
  // The message may wait for a dialog whose thread reads settings.
  if (failedBytes != 0) qmoMemoryShowOSFailure("qmoReallocOS", failedBytes);
  if (changed && key != nullptr && isScaleFactorKey(key)) qmoConfigSetupScreenSize();
  return stored;
}

bool lookup(uint32_t hash, char* out, size_t size) noexcept {
  std::lock_guard<std::mutex> hold(gStoreLock);
  if (gStore == nullptr || size == 0) return false;
  const int32_t found = findHash(*gStore, hash);
  if (found < 0) return false;
  const char* text = gStore->pool.data + gStore->settings.data[found].offset;
  size_t n = 0;
  for (; n + 1 < size && text[n] != '\0'; ++n) out[n] = text[n];
  out[n] = '\0';
  return true;
}

}  // namespace quillon::config

extern "C" {

qmoResult qmoConfigInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_CONFIG, &gStore, sizeof gStore);
  std::lock_guard<std::mutex> hold(gStoreLock);
  // A store left by an earlier start without a stop is freed, not leaked.
  gStoreBlock.settings.release();
  gStoreBlock.pool.release();
  gStore = &gStoreBlock;
  return QMO_SUCCESS;
}

void qmoConfigTerminate() noexcept {
  {
    std::lock_guard<std::mutex> hold(gStoreLock);
    if (gStore != nullptr) {
      gStore->settings.release();
      gStore->pool.release();
    }
    gStore = nullptr;
  }
  qmoFreeGlobals(QMO_GLOBALS_CONFIG, &gStore, sizeof gStore);
}

qmoResult qmoConfigSetString(const char* section, const char* key, const char* value, int32_t overwrite) noexcept {
  if (section == nullptr || key == nullptr || value == nullptr) return QMO_SUCCESS;
  quillon::config::setValue(key, quillon::config::hashOf(section, key), value, overwrite != 0);
  return QMO_SUCCESS;
}

}  // extern "C"
