// The heap engine against glibc malloc and, when their libraries are installed,
// mimalloc and jemalloc. The peers are loaded with dlopen(RTLD_LOCAL) and called
// through their own entry points (mi_malloc, mallocx), so that neither replaces
// malloc for the process. Three workloads: small-block churn, mixed sizes with
// random lifetimes, and realloc growth. jemalloc keeps its thread state in static TLS,
// so the program restarts itself once with room for it reserved. Each run reports operations per second and
// peak-obtained / peak-live bytes; a table of throughput ratios to glibc follows.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/memory/heap_engine.h"
#include "core/memory/memory.h"

namespace {

// One row of entry points per allocator, so the same replay code drives all of them. The malloc
// pointer also serves as the identity of a row: the code compares it to decide who needs a reset
// or a settle step.
struct Allocator {
  const char* name;
  void* (*malloc)(size_t);
  void* (*realloc)(void*, size_t);
  void (*free)(void*);
  uint64_t (*footprint)();  // bytes taken from the system (or the region) now
};

// --- the engine over one 256 MB region -------------------------------------

DL_Malloc_State* gEngine = nullptr;
// Obtained once and kept for the life of the process; later resets prime the same memory again.
uint8_t* gEngineBlock = nullptr;

// Lays the engine's state at the front of the block and its region directly behind it. Calling it
// again starts over on the same memory, so pointers handed out earlier must no longer be used. The
// region size, 268,435,456, still fits the int32_t.
void engineReset() {
  constexpr int32_t kRegion = 256 << 20;
  if (!gEngineBlock) gEngineBlock = static_cast<uint8_t*>(std::malloc(sizeof(DL_Malloc_State) + size_t(kRegion)));
  gEngine = reinterpret_cast<DL_Malloc_State*>(gEngineBlock);
  DL_Malloc_prime(gEngine, gEngineBlock + sizeof(DL_Malloc_State), kRegion, 0);
}
void* engineMalloc(size_t n) { return DL_Malloc_malloc(gEngine, uint32_t(n)); }
void* engineRealloc(void* p, size_t n) { return DL_Malloc_realloc(gEngine, p, uint32_t(n), nullptr); }
void engineFree(void* p) { DL_Malloc_free(gEngine, p); }
// The distance from the start of the region to the top pointer. Free holes below the top therefore
// still count as taken.
uint64_t engineFootprint() { return uint64_t(gEngine->top - gEngine->regionStart); }

// --- glibc -----------------------------------------------------------------

void* glibcMalloc(size_t n) { return std::malloc(n); }
void* glibcRealloc(void* p, size_t n) { return std::realloc(p, n); }
void glibcFree(void* p) { std::free(p); }
// The arena figure leaves out blocks that glibc maps separately with mmap, so those are added from
// hblkhd. Without them large requests would seem to cost nothing.
uint64_t glibcFootprint() {
  struct mallinfo2 mi = mallinfo2();
  return uint64_t(mi.arena) + uint64_t(mi.hblkhd);
}

// --- peers ------------------------------------------------------------------

void (*miCollect)(bool);
// These pointers stay null until allocators() resolves them. The wrappers below don't check, so
// they may be called only through a row that allocators() has added.
void* (*miMalloc)(size_t);
void* (*miRealloc)(void*, size_t);
void (*miFree)(void*);
void (*miProcessInfo)(size_t*, size_t*, size_t*, size_t*, size_t*, size_t*, size_t*, size_t*);
void* peerMiMalloc(size_t n) { return miMalloc(n); }
void* peerMiRealloc(void* p, size_t n) { return miRealloc(p, n); }
void peerMiFree(void* p) { miFree(p); }
uint64_t peerMiFootprint() {
  size_t a, b, c, rss, peakRss, commit, peakCommit, faults;
  miProcessInfo(&a, &b, &c, &rss, &peakRss, &commit, &peakCommit, &faults);
  return commit;
}

void* (*jeMallocx)(size_t, int);
void* (*jeRallocx)(void*, size_t, int);
void (*jeDallocx)(void*, int);
int (*jeMallctl)(const char*, void*, size_t*, void*, size_t);
// mallocx leaves a size of zero undefined, so one byte is requested instead.
void* peerJeMalloc(size_t n) { return jeMallocx(n == 0 ? 1 : n, 0); }
// rallocx does not accept a null pointer, so growing an empty slot becomes a fresh allocation, as
// realloc would do.
void* peerJeRealloc(void* p, size_t n) { return p ? jeRallocx(p, n == 0 ? 1 : n, 0) : jeMallocx(n == 0 ? 1 : n, 0); }
void peerJeFree(void* p) {
  if (p) jeDallocx(p, 0);
}
// Gives back memory the allocator holds in reserve before the starting footprint is read.
// Otherwise growth could be served from that reserve and would not show in the peak.
void settle(const Allocator& a) {
  if (a.malloc == glibcMalloc) malloc_trim(0);
  if (a.malloc == peerMiMalloc) miCollect(true);
}

// jemalloc answers from a cached snapshot of its statistics, which writing to "epoch" refreshes.
// Without that write, successive samples would repeat an old value of "stats.active".
uint64_t peerJeFootprint() {
  uint64_t epoch = 1;
  size_t len = sizeof epoch;
  jeMallctl("epoch", &epoch, &len, &epoch, len);
  size_t active = 0;
  len = sizeof active;
  jeMallctl("stats.active", &active, &len, nullptr, 0);
  return active;
}

// The function type is deduced from the pointer being filled, so callers need no casts. A missing
// symbol gives false, which ends the caller's && chain and leaves that peer out of the list.
template <class F>
bool bind(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// The engine and glibc are always present; a peer joins only if its library loads and every needed
// symbol resolves. The library handles are not closed, because the function pointers go on
// pointing into them.
std::vector<Allocator> allocators() {
  std::vector<Allocator> all = {{"engine", engineMalloc, engineRealloc, engineFree, engineFootprint},
                                {"glibc", glibcMalloc, glibcRealloc, glibcFree, glibcFootprint}};
  if (void* mi = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
    if (bind(mi, "mi_malloc", miMalloc) && bind(mi, "mi_realloc", miRealloc) && bind(mi, "mi_free", miFree) &&
        bind(mi, "mi_process_info", miProcessInfo) && bind(mi, "mi_collect", miCollect))
      all.push_back({"mimalloc", peerMiMalloc, peerMiRealloc, peerMiFree, peerMiFootprint});
  }
  if (void* je = dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
    if (bind(je, "mallocx", jeMallocx) && bind(je, "rallocx", jeRallocx) && bind(je, "dallocx", jeDallocx) &&
        bind(je, "mallctl", jeMallctl))
      all.push_back({"jemalloc", peerJeMalloc, peerJeRealloc, peerJeFree, peerJeFootprint});
  }
  return all;
}

// --- workloads: a fixed script of operations on numbered slots --------------

struct Op {
  uint32_t slot;
  uint32_t size;  // 0: free the slot; otherwise allocate (or grow with realloc)
  bool grow;
};

// Sizes run from 8 to 64 bytes over 4,096 slots. No frees are scripted: replay() frees a slot's
// old block when the slot comes up again, so at most 4,096 blocks are live. The fixed seed gives
// every allocator the same script.
std::vector<Op> smallChurn() {
  std::mt19937 rng(1);
  std::vector<Op> ops;
  for (int i = 0; i < 200000; ++i) ops.push_back({uint32_t(rng() % 4096), uint32_t(8 + rng() % 57), false});
  return ops;
}

std::vector<Op> mixedLifetimes() {
  std::mt19937 rng(2);
  std::vector<Op> ops;
  std::multimap<uint32_t, uint32_t> deaths;  // step -> slot
  uint32_t nextSlot = 0;
  for (uint32_t step = 0; step < 100000; ++step) {
    // Blocks that are due are freed before this step allocates, so their memory can be used again
    // at once. The map is ordered by step, so looking at its first entry is enough.
    while (!deaths.empty() && deaths.begin()->first <= step) {
      ops.push_back({deaths.begin()->second, 0, false});
      deaths.erase(deaths.begin());
    }
    uint32_t r = rng() % 100;
    // Out of 100 draws about 70 give 8 to 127 bytes, 25 give 128 to 4,127 and 5 give 4,096 to
    // 64,095.
    uint32_t size = r < 70 ? 8 + rng() % 120 : r < 95 ? 128 + rng() % 4000 : 4096 + rng() % 60000;
    uint32_t slot = nextSlot++;
    ops.push_back({slot, size, false});
    // A block lives at least one step. About one in ten draws its lifetime from up to 20,000 steps
    // and the rest from up to 200, so a few old blocks stay scattered among many short-lived ones.
    deaths.emplace(step + 1 + rng() % (rng() % 10 == 0 ? 20000 : 200), slot);
  }
  for (auto& d : deaths) ops.push_back({d.second, 0, false});
  return ops;
}

// Sixteen blocks grow in turn, so other live blocks tend to lie in the way of growing in place.
// Each step adds half the size plus 0 to 15 bytes: 16 becomes 24 to 39. A block stops once it
// reaches 65,536, and a pass in which none grew ends the round.
std::vector<Op> reallocGrowth() {
  std::mt19937 rng(3);
  std::vector<Op> ops;
  for (uint32_t round = 0; round < 200; ++round) {
    std::vector<uint32_t> sizes(16, 16);
    for (int i = 0; i < 16; ++i) ops.push_back({uint32_t(i), 16, false});
    for (bool more = true; more;) {
      more = false;
      for (uint32_t i = 0; i < 16; ++i) {
        if (sizes[i] >= 65536) continue;
        sizes[i] = sizes[i] + sizes[i] / 2 + rng() % 16;
        ops.push_back({i, sizes[i], true});
        more = true;
      }
    }
    for (uint32_t i = 0; i < 16; ++i) ops.push_back({i, 0, false});
  }
  return ops;
}

// Filled in two stages: main stores the peak ratio before the benchmarks run, and the reporter
// adds the speed afterwards.
struct Result {
  double opsPerSecond = 0;
  double peakRatio = 0;
};
std::map<std::string, std::map<std::string, Result>> gResults;  // workload -> allocator -> result

// Highest slot number plus one, so that every slot in the script is a valid index. An empty script
// gives 0.
uint32_t slotsOf(const std::vector<Op>& ops) {
  uint32_t n = 0;
  for (auto& op : ops) n = op.slot + 1 > n ? op.slot + 1 : n;
  return n;
}

// Runs the script once; when `sample` is set, tracks peak live and peak footprint.
void replay(const Allocator& a, const std::vector<Op>& ops, std::vector<void*>& slots, std::vector<uint32_t>& sizes,
            bool sample, uint64_t* peakLive, uint64_t* peakObtained) {
  uint64_t live = 0;
  // Memory held before the script starts is subtracted from each sample, so only growth caused by
  // the script counts.
  const uint64_t base = sample ? a.footprint() : 0;
  uint32_t n = 0;
  for (const Op& op : ops) {
    void*& s = slots[op.slot];
    if (op.size == 0) {
      a.free(s);
      s = nullptr;
      live -= sizes[op.slot];
      sizes[op.slot] = 0;
    } else if (op.grow) {
      s = a.realloc(s, op.size);
      // The difference is computed in 32 bits and then added to a 64-bit total, so a grow step
      // must never shrink the block. Going from 16 to 30 bytes adds 14; a smaller new size would
      // wrap to a huge number.
      live += op.size - sizes[op.slot];
      sizes[op.slot] = op.size;
    } else {
      if (s) {
        a.free(s);
        live -= sizes[op.slot];
      }
      s = a.malloc(op.size);
      // Writing one byte makes the system back at least that page, so the cost of first use is
      // part of the measurement.
      static_cast<uint8_t*>(s)[0] = 1;
      live += op.size;
      sizes[op.slot] = op.size;
    }
    // Samples every 256th operation, since asking for the footprint is costly next to an
    // allocation; 200,000 operations give 781 samples. In timed runs the test stops at the flag.
    if (sample && (++n & 255) == 0) {
      if (live > *peakLive) *peakLive = live;
      uint64_t f = a.footprint();
      // Both values are unsigned, so a footprint below the starting one is taken as zero and not
      // allowed to wrap.
      f = f > base ? f - base : 0;
      if (f > *peakObtained) *peakObtained = f;
    }
  }
  // Frees what the script left live, which small churn relies on. The slots and sizes must end up
  // empty, because the next timed pass reuses both vectors and would otherwise free stale
  // pointers.
  for (size_t i = 0; i < slots.size(); ++i) {
    a.free(slots[i]);
    slots[i] = nullptr;
    sizes[i] = 0;
  }
}

// Peak obtained over peak live, measured in a child process so that memory the
// allocator kept from earlier runs does not hide its growth.
double peakRatio(const Allocator& a, const std::vector<Op>& ops) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  pid_t child = fork();
  if (child == 0) {
    std::vector<void*> slots(slotsOf(ops), nullptr);
    std::vector<uint32_t> sizes(slots.size(), 0);
    if (a.malloc == engineMalloc) engineReset();
    // Has to come before replay(), which reads the starting footprint as its first step.
    settle(a);
    uint64_t peakLive = 0, peakObtained = 0;
    replay(a, ops, slots, sizes, true, &peakLive, &peakObtained);
    double ratio = peakLive ? double(peakObtained) / double(peakLive) : 0;
    ssize_t written = write(fds[1], &ratio, sizeof ratio);
    // _exit skips the exit handlers and stdio flushing inherited from the parent, so buffered
    // output is not printed twice.
    _exit(written == sizeof ratio ? 0 : 1);
  }
  double ratio = 0;
  if (child > 0) {
    if (read(fds[0], &ratio, sizeof ratio) != sizeof ratio) ratio = 0;
    waitpid(child, nullptr, 0);
  }
  close(fds[0]);
  close(fds[1]);
  return ratio;
}

void runWorkload(benchmark::State& state, const Allocator& a, const char* workload, const std::vector<Op>& ops) {
  std::vector<void*> slots(slotsOf(ops), nullptr);
  std::vector<uint32_t> sizes(slots.size(), 0);
  for (auto _ : state) {
    // The engine starts every pass on a freshly primed region, and that reset is inside the timed
    // loop. The other allocators carry their state from one pass to the next.
    if (a.malloc == engineMalloc) engineReset();
    replay(a, ops, slots, sizes, false, nullptr, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ops.size()));
  // Only copies a figure measured earlier, so main has to fill the peak ratios before it runs the
  // benchmarks.
  state.counters["peak_obtained_over_live"] = gResults[workload][a.name].peakRatio;
}

// Prints as the console reporter does and also keeps each speed for the final table. The name is
// split at its first slash: "small_churn/engine" becomes workload small_churn and allocator
// engine, so a workload name must not contain a slash.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      std::string workload = name.substr(0, slash), allocator = name.substr(slash + 1);
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) gResults[workload][allocator].opsPerSecond = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The loader reads this variable only at program start, so setting it is not enough and the
  // program executes itself again. The second run finds the setting and goes straight on, which
  // prevents an endless loop.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (!tunables || !std::strstr(tunables, "optional_static_tls")) {
    setenv("GLIBC_TUNABLES", "glibc.rtld.optional_static_tls=65536", 1);
    execv("/proc/self/exe", argv);  // on failure, go on without jemalloc
  }
  // The registered lambdas keep pointers and references into these objects, so they must outlive
  // every benchmark run.
  static const std::vector<Op> churn = smallChurn(), mixed = mixedLifetimes(), growth = reallocGrowth();
  static const std::vector<Allocator> all = allocators();
  const std::pair<const char*, const std::vector<Op>*> workloads[] = {
      {"small_churn", &churn}, {"mixed_lifetimes", &mixed}, {"realloc_growth", &growth}};
  // All peaks are measured here, before any timed run, so each forked child starts from a process
  // that has not yet replayed a workload.
  for (auto& [workload, ops] : workloads)
    for (const Allocator& a : all) gResults[workload][a.name].peakRatio = peakRatio(a, *ops);
  for (auto& [workload, ops] : workloads)
    for (const Allocator& a : all)
      benchmark::RegisterBenchmark((std::string(workload) + "/" + a.name).c_str(),
                                   [&a, w = workload, o = ops](benchmark::State& s) { runWorkload(s, a, w, *o); });
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-16s %-10s %14s %18s %22s\n", "workload", "allocator", "ops/s", "throughput/glibc",
              "peak obtained/live");
  for (auto& [workload, byAllocator] : gResults) {
    // The glibc speed is fetched before the rows are printed, because the map is sorted by name
    // and the engine's row comes first. Without a glibc result the ratio column shows 0.00.
    const double glibc = byAllocator.count("glibc") ? byAllocator["glibc"].opsPerSecond : 0;
    for (auto& [allocator, r] : byAllocator)
      std::printf("%-16s %-10s %14.0f %18.2f %22.2f\n", workload.c_str(), allocator.c_str(), r.opsPerSecond,
                  glibc > 0 ? r.opsPerSecond / glibc : 0.0, r.peakRatio);
  }
  if (all.size() < 4) std::printf("(mimalloc or jemalloc not installed: compared with the others only)\n");
  benchmark::Shutdown();
  return 0;
}
