// Scans and formats on several threads at once: each call keeps its number text and
// set table on its own stack, so no call sees another's state (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/format/format.h"

namespace {

TEST(FormatThreads, ScansAndFormatsOnManyThreadsNeverShareState) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < kRounds; ++i) {
        // Each thread's texts differ in length and set, so shared buffers would show.
        const std::string key = "key" + std::string(size_t(t + 1), char('a' + t)) + std::to_string(i);
        char line[256];
        NySnprintf(line, sizeof line, " %s = %d.%05d|%lld", key.c_str(), t, i, (long long)t * 1000000007LL + i);
        char gotKey[128] = {};
        int32_t major = -1, minor = -1;
        int64_t big = -1;
        const int32_t n = NySscanf(line, " %127[^= ] = %d.%d|%lld", gotKey, &major, &minor, &big);
        if (n != 4 || key != gotKey || major != t || minor != i || big != int64_t(t) * 1000000007LL + i) {
          mismatches.fetch_add(1, std::memory_order_relaxed);
        }
        char set[16] = {};
        const char* digits = t % 2 ? "13579" : "02468";
        if (NySscanf(digits, "%15[0-9]", set) != 1 || std::strcmp(set, digits) != 0) {
          mismatches.fetch_add(1, std::memory_order_relaxed);
        }
        const double d = NyStrtod(t % 2 ? "2.5e3" : "-0.125", nullptr);
        if (d != (t % 2 ? 2500.0 : -0.125)) mismatches.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
