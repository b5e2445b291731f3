// The loader thread in unit tests: a real thread whose run is the test's (by default
// one that returns 0 at once) and whose process exit only counts.
#pragma once

#include <atomic>

#include "app/shell/shell.h"
#include "core/thread/thread_platform.h"

namespace quillon::test {

class FakeLoader {
 public:
  using Run = int32_t (*)() noexcept;
  using Create = qmoPlatformThread (*)(const qmoThreadCreateParams*) noexcept;

  explicit FakeLoader(Run run = &returnAtOnce, Create create = &countedCreate) noexcept {
    starts.store(0);
    exits.store(0);
    shell::setLoaderHooks({run, &countExit, create});
  }
  ~FakeLoader() { shell::setLoaderHooks({}); }
  FakeLoader(const FakeLoader&) = delete;
  FakeLoader& operator=(const FakeLoader&) = delete;

  static int32_t returnAtOnce() noexcept { return 0; }
  static qmoPlatformThread countedCreate(const qmoThreadCreateParams* params) noexcept {
    starts.fetch_add(1);
    return qmoThreadCreate_platform(params);
  }
  static qmoPlatformThread failingCreate(const qmoThreadCreateParams*) noexcept {
    starts.fetch_add(1);
    return 0;
  }

  static inline std::atomic<int> starts{0};  // thread creations asked for
  static inline std::atomic<int> exits{0};   // process exits asked for (status 0 only)

 private:
  static void countExit(int32_t status) noexcept {
    if (status == 0) exits.fetch_add(1);
  }
};

}  // namespace quillon::test
