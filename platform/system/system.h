// System queries of the platform stand-in that the device has and Linux answers
// differently: the "hw.*" names of sysctlbyname, the host's free-memory statistics
// and the user's locale and preferred language. Tests may fix the machine facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::platform {

// CPU types that "hw.cputype" answers.
enum : int32_t { kCpuTypeX86_64 = 0x01000007, kCpuTypeArm64 = 0x0100000C };

// sysctlbyname: "hw.machine" (the hardware string of the current device, NUL-terminated),
// "hw.memsize" (u64 bytes), "hw.cputype" (i32) and "hw.physicalcpu" (i32: the physical
// cores, each counted once whatever its hardware threads). With `value` null only the length is
// answered. Returns 0, or -1 with errno ENOENT (unknown name or failed query) or ENOMEM
// (buffer too small: as much as fits is written, with no terminator).
int sysctlByName(const char* name, void* value, size_t* length) noexcept;

// The host statistics: free pages and the page size; false when the query fails.
bool hostFreePages(uint64_t* freePages, uint64_t* pageSize) noexcept;

// Tests: fixed memory answers in place of the machine's (a negative value makes that
// query fail), a fixed CPU type, a fixed count of physical cores (negative: the query
// fails), and the machine's own answers back.
void systemSetMemory(int64_t physicalBytes, int64_t freeBytes) noexcept;
void systemSetCpuType(int32_t cpuType) noexcept;
void systemSetPhysicalCpus(int32_t count) noexcept;
void systemUseMachine() noexcept;

// The current locale's identifier ("en_US") and the first preferred language ("en-US"),
// from the environment (LC_ALL, then LANG; LANGUAGE first for the language); "en_US"
// when none names a locale.
std::string currentLocaleIdentifier();
std::string firstPreferredLanguage();

}  // namespace quillon::platform
