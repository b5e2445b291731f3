// NySnprintf and NySscanf against glibc's snprintf and sscanf on the runtime's own
// formats (memory messages, configuration keys and lines). Each pair runs in the same
// process; the table at the end prints runtime time / glibc time per format.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/time_reporter.h"
#include "core/format/format.h"

namespace {

// One output buffer shared by both sides of each pair, so they write to the same memory. Each call
// overwrites the previous text.
char gOut[2048];

// Both members are plain function pointers, which works because the lambdas in the table capture
// nothing. The name is used twice, to register the pair and to find its times again for the final
// table.
struct PrintCase {
  const char* name;
  void (*ny)();
  void (*libc)();
};

// The formats agree on these arguments in both languages.
const PrintCase kPrints[] = {
    {"MemSize%d", [] { NySnprintf(gOut, sizeof gOut, "MemSize%d", 3); },
     [] { std::snprintf(gOut, sizeof gOut, "MemSize%d", 3); }},
    {"out of memory", [] { NySnprintf(gOut, sizeof gOut, "Out of memory in %s allocating %zu bytes", "qmoMallocOS", size_t(1048576)); },
     [] { std::snprintf(gOut, sizeof gOut, "Out of memory in %s allocating %zu bytes", "qmoMallocOS", size_t(1048576)); }},
    {"loader heap", [] {
       // The size_t casts matter: variadic arguments are not converted to the type the format asks
       // for, so %zu needs an argument of exactly that width.
       NySnprintf(gOut, sizeof gOut, "Internal out of memory in qmo loader heap [alloc size = %zu] [total=%d]",
                  size_t(4096), 30000);
     },
     [] {
       std::snprintf(gOut, sizeof gOut, "Internal out of memory in qmo loader heap [alloc size = %zu] [total=%d]",
                     size_t(4096), 30000);
     }},
    {"heap failure", [] {
       NySnprintf(gOut, sizeof gOut, "qmo qmoReallocBase failed on heap %d allocating %zu bytes (%d free, %d LFB)", 2,
                  size_t(65536), 1234567, 4096);
     },
     [] {
       std::snprintf(gOut, sizeof gOut, "qmo qmoReallocBase failed on heap %d allocating %zu bytes (%d free, %d LFB)",
                     2, size_t(65536), 1234567, 4096);
     }},
    {"padded hex", [] { NySnprintf(gOut, sizeof gOut, "[%08x] %-12s|%5d", 0xbeefu, "flags", -42); },
     [] { std::snprintf(gOut, sizeof gOut, "[%08x] %-12s|%5d", 0xbeefu, "flags", -42); }},
};

// Each size is the width in the scan formats plus one for the terminating zero: %127 fills up to
// 128 bytes, %893 up to 894 and %7 up to 8. Widening a format means enlarging its buffer as well.
char gKey[128];
char gValue[894];
char gSep[8];
int32_t gA, gB, gN;
uint32_t gU, gV;

struct ScanCase {
  const char* name;
  void (*ny)();
  void (*libc)();
};

// By the standard rules, "key = value" stores MemSize0 and 3145728. The flag list stores
// NO_MSG_ON_FAIL and the separator, then %n records 15 consumed characters (14 plus 1). The
// version gives 8 and 4, and %i reads 0x1F40 as hexadecimal, 8000.
const ScanCase kScans[] = {
    {"key = value", [] { NySscanf("MemSize0 = 3145728", " %127[^= ] = %893[^}]", gKey, gValue); },
     [] { std::sscanf("MemSize0 = 3145728", " %127[^= ] = %893[^}]", gKey, gValue); }},
    {"flag list", [] { NySscanf("NO_MSG_ON_FAIL|USE_STACK_ALLOCATOR", " %127[^,|] %7[,|] %n", gKey, gSep, &gN); },
     [] { std::sscanf("NO_MSG_ON_FAIL|USE_STACK_ALLOCATOR", " %127[^,|] %7[,|] %n", gKey, gSep, &gN); }},
    {"version", [] { NySscanf("QMO == 8.4", "%32s == %d.%d", gKey, &gA, &gB); },
     [] { std::sscanf("QMO == 8.4", "%32s == %d.%d", gKey, &gA, &gB); }},
    {"range", [] { NySscanf("640 - 1136", "%u - %u", &gU, &gV); },
     [] { std::sscanf("640 - 1136", "%u - %u", &gU, &gV); }},
    {"integer", [] { NySscanf("  0x1F40", "%i", &gA); }, [] { std::sscanf("  0x1F40", "%i", &gA); }},
};

// Both sides are called through a pointer, so they carry the same call overhead. The clobber makes
// the compiler treat the global buffers as read after each call, so their writes can't be dropped.
void run(benchmark::State& state, void (*fn)()) {
  for (auto _ : state) {
    fn();
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const PrintCase& c : kPrints) {
    // The function pointer after run is handed on as its second argument. The name must be built
    // as function, slash, case name, because row() below puts together the same string to fetch
    // the time.
    benchmark::RegisterBenchmark((std::string("NySnprintf/") + c.name).c_str(), run, c.ny);
    benchmark::RegisterBenchmark((std::string("snprintf/") + c.name).c_str(), run, c.libc);
  }
  for (const ScanCase& c : kScans) {
    benchmark::RegisterBenchmark((std::string("NySscanf/") + c.name).c_str(), run, c.ny);
    benchmark::RegisterBenchmark((std::string("sscanf/") + c.name).c_str(), run, c.libc);
  }
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-34s %12s %12s %8s\n", "format (runtime / glibc)", "runtime ns", "glibc ns", "ratio");
  auto row = [&reporter](const char* ours, const char* theirs, const char* name) {
    const double a = reporter.time(std::string(ours) + "/" + name);
    const double b = reporter.time(std::string(theirs) + "/" + name);
    // The label goes in through %s and not as the format itself, because a case name such as
    // "MemSize%d" contains a percent sign. Pairs without two positive times are left out.
    if (a > 0 && b > 0) std::printf("%-34s %12.1f %12.1f %8.2f\n", (std::string(ours) + " " + name).c_str(), a, b, a / b);
  };
  for (const PrintCase& c : kPrints) row("NySnprintf", "snprintf", c.name);
  for (const ScanCase& c : kScans) row("NySscanf", "sscanf", c.name);
  benchmark::Shutdown();
  return 0;
}
