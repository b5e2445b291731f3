// The loader heap shared by threads the runtime does not know.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/memory/memory.h"
#include "tests/memory/heap_walker.h"
#include "tests/memory/memory_fixture.h"

namespace {

using quillon::test::MemoryFixture;

// Several threads, none of them registered with the runtime, share the loader heap.
TEST_F(MemoryFixture, LoaderHeapFromSeveralThreads) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  constexpr int kThreads = 6;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &bad] {
      std::vector<uint8_t*> mine;
      uint32_t seed = 1234u + uint32_t(t);
      for (int i = 0; i < 3000; ++i) {
        // Each thread's sequence is fixed by its seed; only the interleaving differs between runs.
        seed = seed * 1103515245u + 12345u;
        size_t n = 1 + (seed >> 8) % (seed & 0x100 ? 2000 : 64);
        if (!mine.empty() && (seed & 3) == 0) {
          size_t k = (seed >> 4) % mine.size();
          // The first byte marks the owner. Another value means that two threads were given the
          // same memory or that a reallocation lost the data.
          if (mine[k][0] != uint8_t(t)) ++bad;
          qmoFreeLoader(mine[k]);
          mine.erase(mine.begin() + long(k));
        } else if (!mine.empty() && (seed & 7) == 1) {
          size_t k = (seed >> 4) % mine.size();
          auto* q = static_cast<uint8_t*>(qmoReallocLoader(mine[k], n));
          if (!q || q[0] != uint8_t(t)) ++bad;
          else mine[k] = q;
        } else {
          auto* p = static_cast<uint8_t*>(qmoMallocLoader(n));
          // Loader memory must come zeroed, also when it reuses a block that another thread filled
          // with its number.
          if (!p || p[0] != 0) {
            ++bad;
            continue;
          }
          std::memset(p, t, n);
          mine.push_back(p);
        }
      }
      for (auto* p : mine) qmoFreeLoader(p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  // The walker takes no lock, so it may run only after the threads are joined.
  auto walk = quillon::test::walkHeap(g_qmoMemoryGlobals.loaderHeap);
  EXPECT_EQ(walk.error, "");
  // Each thread freed what it still held, so any chunk in use here was leaked.
  EXPECT_TRUE(walk.inUse.empty());
  EXPECT_TRUE(messages().empty());
}

}  // namespace
