// System queries answered from Linux: sysctl values, memory, CPU type and the locale.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system/system.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

std::atomic<bool> gFixedMemory{false};
std::atomic<int64_t> gPhysicalBytes{0};
std::atomic<int64_t> gFreeBytes{0};
std::atomic<int32_t> gCpuType{0};  // 0: the build's own

int32_t machineCpuType() noexcept {
  if (const int32_t fixed = gCpuType.load(); fixed != 0) return fixed;
#if defined(__aarch64__)
  return kCpuTypeArm64;
#else
  return kCpuTypeX86_64;
#endif
}

int64_t pageSize() noexcept {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? size : 4096;
}

int64_t physicalBytes() noexcept {
  if (gFixedMemory.load()) return gPhysicalBytes.load();
  const long pages = sysconf(_SC_PHYS_PAGES);
  return pages > 0 ? int64_t(pages) * pageSize() : -1;
}

int answer(const void* data, size_t size, void* value, size_t* length) noexcept {
  if (value != nullptr) {
    if (*length < size) {
      // As much as fits is copied, as the device's call does.
      std::memcpy(value, data, *length);
      errno = ENOMEM;
      return -1;
    }
    std::memcpy(value, data, size);
  }
  *length = size;
  return 0;
}

std::string localeFromEnvironment() {
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    std::string id(v);
    id = id.substr(0, id.find_first_of(".@"));
    if (id.empty() || id == "C" || id == "POSIX") continue;
    return id;
  }
  return "en_US";
}

}  // namespace

int sysctlByName(const char* name, void* value, size_t* length) noexcept {
  if (name == nullptr || length == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (std::strcmp(name, "hw.machine") == 0) {
    try {
      const std::string machine = UIDevice::currentDevice().hardwareModel();
      return answer(machine.c_str(), machine.size() + 1, value, length);
    } catch (...) {
      errno = ENOMEM;
      return -1;
    }
  }
  if (std::strcmp(name, "hw.memsize") == 0) {
    const int64_t bytes = physicalBytes();
    if (bytes < 0) {
      errno = ENOENT;
      return -1;
    }
    const uint64_t word = uint64_t(bytes);
    return answer(&word, sizeof word, value, length);
  }
  if (std::strcmp(name, "hw.cputype") == 0) {
    const int32_t type = machineCpuType();
    return answer(&type, sizeof type, value, length);
  }
  errno = ENOENT;
  return -1;
}

bool hostFreePages(uint64_t* freePages, uint64_t* pageSizeOut) noexcept {
  if (freePages == nullptr || pageSizeOut == nullptr) return false;
  const int64_t page = pageSize();
  int64_t pages;
  if (gFixedMemory.load()) {
    const int64_t bytes = gFreeBytes.load();
    if (bytes < 0) return false;
    pages = bytes / page;
  } else {
    const long available = sysconf(_SC_AVPHYS_PAGES);
    if (available < 0) return false;
    pages = available;
  }
  *freePages = uint64_t(pages);
  *pageSizeOut = uint64_t(page);
  return true;
}

void systemSetMemory(int64_t physical, int64_t freeBytes) noexcept {
  gPhysicalBytes.store(physical);
  gFreeBytes.store(freeBytes);
  gFixedMemory.store(true);
}

void systemSetCpuType(int32_t cpuType) noexcept { gCpuType.store(cpuType); }

void systemUseMachine() noexcept {
  gFixedMemory.store(false);
  gCpuType.store(0);
}

std::string currentLocaleIdentifier() { return localeFromEnvironment(); }

std::string firstPreferredLanguage() {
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    std::string first(list);
    first = first.substr(0, first.find(':'));
    if (!first.empty()) {
      for (char& c : first)
        if (c == '_') c = '-';
      return first;
    }
  }
  std::string id = localeFromEnvironment();
  for (char& c : id)
    if (c == '_') c = '-';
  return id;
}

}  // namespace quillon::platform
