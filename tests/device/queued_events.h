// A stand-in application thread registered for events, whose queued copies are read
// straight from the callbacks module's queue. Without the thread core nobody delivers
// or wakes for it, so a test on one thread sees every event the runtime queued for it.
// Registrations made on a thread without a thread record never receive a copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"

namespace quillon::test {

struct QueuedEvent {
  uint32_t device;
  int32_t callbackId;
  void* systemData;
  uint32_t dataSize;
};

class QueuedEvents {
 public:
  // Starts the callbacks module over the loader heap, marks the application running (events are queued only
  // then) and registers the stand-in for each id of the device.
  void listen(uint32_t device, int32_t count, std::vector<int32_t> ids) {
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);  // registrations and copies live on the loader heap
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
    g_qmoDeviceGlobals.appRunning.store(1);
    device_ = device;
    count_ = count;
    ids_ = std::move(ids);
    registerAll();
  }
  // What was queued for the stand-in since the last take, in order; the copies are dropped.
  std::vector<QueuedEvent> take() {
    std::vector<QueuedEvent> taken;
    for (const qmoEvent* e = g_qmoCallbacksGlobals.queueHead; e != nullptr; e = e->next)
      if (e->target == &owner_) taken.push_back({e->device, e->callbackId, e->systemData, e->dataSize});
    unregisterAll();
    registerAll();
    return taken;
  }
  // Before the device layer stops.
  void stop() {
    if (qmoDeviceIsInitialised(QMO_MODULE_CALLBACKS)) unregisterAll();
    g_qmoDeviceGlobals.appRunning.store(0);
  }

 private:
  static int32_t neverCalled(void*, void*) { return 0; }
  // Removing a registration drops the queued copies of its device and id with it. Only
  // the stand-in's function is removed: registrations the test made stay.
  void unregisterAll() {
    for (int32_t id : ids_)
      EXPECT_EQ(qmoCallbacksUnRegister(device_, count_, id, &neverCalled, nullptr), QMO_SUCCESS);
  }
  void registerAll() {
    for (int32_t id : ids_)
      EXPECT_EQ(qmoCallbacksRegisterThread(device_, count_, id, &neverCalled, nullptr, 0, &owner_), QMO_SUCCESS);
  }

  _qmoThread owner_{};
  uint32_t device_ = 0;
  int32_t count_ = 0;
  std::vector<int32_t> ids_;
};

}  // namespace quillon::test
