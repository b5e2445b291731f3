// System queries answered from Linux: sysctl values, memory, CPU type and the locale.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "platform/system/system.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

// Answers system queries by name: each value comes from sysconf, the CPU topology files, the
// device object or the environment, and sysctlByName hands it to answer(), which keeps the length
// and short-buffer rules for every name. The globals below are overrides that the query helpers
// look at before asking the machine. A setter stores the values first and its switch last, so a
// reader that sees the switch on also finds the values. A negative count or size means failure
// inside the file and becomes ENOENT or false at the public functions.
std::atomic<bool> gFixedMemory{false};
std::atomic<int64_t> gPhysicalBytes{0};
std::atomic<int64_t> gFreeBytes{0};
std::atomic<int32_t> gCpuType{0};  // 0: the build's own
std::atomic<bool> gFixedPhysicalCpus{false};
std::atomic<int32_t> gPhysicalCpus{0};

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
  // The fallback keeps the result positive, which hostFreePages relies on when it divides by it.
  return size > 0 ? size : 4096;
}

int64_t physicalBytes() noexcept {
  if (gFixedMemory.load()) return gPhysicalBytes.load();
  const long pages = sysconf(_SC_PHYS_PAGES);
  // Widened before multiplying so the product is 64-bit whatever the size of long: 2097152 pages
  // of 4096 bytes give 8589934592.
  return pages > 0 ? int64_t(pages) * pageSize() : -1;
}

// Reads one number from a file of the CPU topology; false when it cannot.
bool readTopologyNumber(uint32_t cpu, const char* item, long* out) noexcept {
  // The longest path asked for, with a ten-digit CPU number and "physical_package_id", takes 66
  // characters and a terminator, so it fits.
  char path[96];
  std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%u/topology/%s", cpu, item);
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  const bool read = std::fscanf(f, "%ld", out) == 1;
  std::fclose(f);
  return read;
}

// The physical cores: the distinct (package, core) pairs of the configured CPUs, each
// core counted once however many hardware threads it runs; -1 when the topology cannot
// be read.
int32_t physicalCpus() noexcept {
  if (gFixedPhysicalCpus.load()) return gPhysicalCpus.load();
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  if (configured <= 0) return -1;
  // The set allocates and may throw; an exception leaving this noexcept function would end the
  // process.
  try {
    std::set<std::pair<long, long>> cores;
    for (long cpu = 0; cpu < configured; ++cpu) {
      long package = 0, core = 0;
      if (!readTopologyNumber(uint32_t(cpu), "physical_package_id", &package) ||
          !readTopologyNumber(uint32_t(cpu), "core_id", &core))
        continue;  // offline or absent
      // The package belongs in the key because core ids can repeat between packages. Four CPUs
      // reading (0,0), (0,1), (0,0), (0,1) leave two entries, so the count is 2.
      cores.emplace(package, core);
    }
    // No readable CPU at all is a failed query, not a machine with zero cores.
    return cores.empty() ? -1 : int32_t(cores.size());
  } catch (...) {
    return -1;
  }
}

int answer(const void* data, size_t size, void* value, size_t* length) noexcept {
  if (value != nullptr) {
    // On entry *length is the buffer's capacity, read only when there is a buffer. With 4 for the
    // 8-byte "hw.memsize", four bytes are copied and *length stays 4; on success it becomes the
    // full size.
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
    // "de_DE.UTF-8" becomes "de_DE"; without a dot or at sign the whole text stays. Cutting comes
    // before the test below, so "C.UTF-8" is passed over like "C" and the next variable is tried.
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
      // The extra byte is the terminator, counted in the reported length too. Building the string
      // may throw, which is answered as ENOMEM.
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
  if (std::strcmp(name, "hw.physicalcpu") == 0) {
    const int32_t count = physicalCpus();
    if (count < 0) {
      errno = ENOENT;
      return -1;
    }
    return answer(&count, sizeof count, value, length);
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
    // Rounded down to whole pages: 10000 bytes with 4096-byte pages give 2.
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

// Storing 0 brings the build's own type back.
void systemSetCpuType(int32_t cpuType) noexcept { gCpuType.store(cpuType); }

void systemSetPhysicalCpus(int32_t count) noexcept {
  gPhysicalCpus.store(count);
  gFixedPhysicalCpus.store(true);
}

void systemUseMachine() noexcept {
  gFixedMemory.store(false);
  gCpuType.store(0);
  gFixedPhysicalCpus.store(false);
}

std::string currentLocaleIdentifier() { return localeFromEnvironment(); }

std::string firstPreferredLanguage() {
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    std::string first(list);
    // "pt_BR:pt" gives "pt_BR", returned as "pt-BR". A list that starts with a colon has an empty
    // first entry and falls through to the locale.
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
