// The suspend and resume handshake between the UI thread (resign and become active)
// and the application threads, which act on the request at their next wait step.
#include <atomic>
#include <cstdint>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/surface/surface.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "quillon/gl_numbers.h"

namespace {

constexpr int32_t kAckWaitMs = 5000;

using quillon::device::G;

void notifyNow(uint32_t device, int32_t callbackId) noexcept { qmoCallbacksNotifyNow(device, callbackId, nullptr, nullptr); }

void drain(_qmoThreadSem* sem) noexcept {
  while (sem != nullptr && qmoThreadSemWaitQuiet_platform(sem, 0) == 0) {
  }
}

// Set from the end of a program's run to the start of the next: no thread parks for a
// suspend, and the UI thread does not wait for one.
std::atomic<bool> gProgramLeft{false};

// A resume, a quit and a program's leave each clear their mark before they release the
// parked threads.
bool suspendWithdrawn() noexcept { return G().suspendSignalled.load() == 0 || gProgramLeft.load(); }

void postResumeAckWhenLast() noexcept {
  if (G().threadsInSuspend.load() == 0) qmoThreadSemPost_platform(qmoDeviceResumeAckSemaphore());
}

void suspendMedia() noexcept {
  qmoSoundSuspend();
  quillon::hook::qmoAudioSuspend();
  quillon::hook::qmoVideoSuspend();
  qmoDeviceEnterSuspend_platform();
}

void resumeAfterSuspend() noexcept {
  qmoSoundResume();
  quillon::hook::qmoAudioDoResume();
  quillon::hook::qmoVideoDoResume();
  qmoDeviceLeaveSuspend_platform();
  qmoKeyboardClear(1);
  if (qmoDeviceIsInitialised(QMO_MODULE_SURFACE)) qmoSurfaceInvalidate(0, 0, qmoSurfaceGetInt(0), qmoSurfaceGetInt(1));
  G().appState.store(QMO_APP_RUNNING);
}

}  // namespace

namespace quillon::hook {
Seam<void()> qmoAudioSuspend{::qmoAudioSuspend};
Seam<void()> qmoAudioDoResume{::qmoAudioDoResume};
Seam<void()> qmoVideoSuspend{::qmoVideoSuspend};
Seam<void()> qmoVideoDoResume{::qmoVideoDoResume};
Seam<uint32_t()> qmoThreadRemoveResumeSignal{::qmoThreadRemoveResumeSignal};
Seam<void(uint32_t)> qmoThreadSuspendAllOthers{::qmoThreadSuspendAllOthers};
}  // namespace quillon::hook

extern "C" {

// Created at the first use and never destroyed.
_qmoThreadSem* qmoDeviceSuspendAckSemaphore() noexcept {
  static _qmoThreadSem* const semaphore = qmoThreadSemCreate_platform(0);
  return semaphore;
}

_qmoThreadSem* qmoDeviceResumeAckSemaphore() noexcept {
  static _qmoThreadSem* const semaphore = qmoThreadSemCreate_platform(0);
  return semaphore;
}

// The waits below check for a program that has left after draining: its leave posts both
// semaphores after setting the mark, so a wait either sees the mark or takes a post.
uint8_t qmoDeviceSignalSuspend(uint8_t wait) noexcept {
  if (G().suspendSignalled.exchange(1) != 0) return 0;
  drain(qmoDeviceSuspendAckSemaphore());
  drain(qmoDeviceResumeAckSemaphore());
  G().suspendRequest.store(1);
  if (wait != 0 && !gProgramLeft.load()) qmoThreadRunOnOSWait(qmoDeviceSuspendAckSemaphore(), kAckWaitMs);
  return 1;
}

uint8_t qmoDeviceSignalResume(uint8_t wait) noexcept {
  if (G().suspendSignalled.exchange(0) == 0) return 0;
  G().suspendRequest.store(0);
  qmoThreadResumeAll();
  if (wait != 0 && !gProgramLeft.load()) qmoThreadRunOnOSWait(qmoDeviceResumeAckSemaphore(), kAckWaitMs);
  return 1;
}

void qmoDeviceProgramStarts() noexcept {
  gProgramLeft.store(false);
  g_qmoDeviceKeptExit.store(0);
}

void qmoDeviceProgramLeft() noexcept {
  gProgramLeft.store(true);
  g_qmoDeviceKeptExit.store(0);
  const bool requested = G().suspendRequest.exchange(0) != 0;
  // A thread parked for the withdrawn suspend, waiting for the threads with pause work
  // to reach theirs, would never be released otherwise.
  if (requested || G().suspendSignalled.load() != 0) qmoThreadResumeAll();
  qmoThreadSemPost_platform(qmoDeviceSuspendAckSemaphore());
  qmoThreadSemPost_platform(qmoDeviceResumeAckSemaphore());
}

void qmoDeviceApplicationSuspend() noexcept {
  qmoDeviceTLS* self = qmoDeviceGetTLS();
  if (self == nullptr) return;
  const bool withGL = qmoGLSuspendsWithApp();
  std::atomic_ref<uint8_t>(self->suspending).store(1);
  G().pauseRequest.store(1);
  G().appState.store(QMO_APP_PAUSED);
  notifyNow(QMO_DEVICE_DEVICE, QMO_DEVICE_CALLBACK_PAUSE);
  if (withGL) notifyNow(QMO_DEVICE_GL, QMO_GL_CALLBACK_SUSPEND);
  std::atomic_ref<uint8_t>(self->inSuspend).store(1);
  G().threadsInSuspend.fetch_add(1);

  qmoDeviceSleepAndSuspend();

  // A suspend ended before any thread took it has no taker to set the state back.
  if (G().suspendSignalled.load() == 0 && !gProgramLeft.load()) {
    uint32_t paused = QMO_APP_PAUSED;
    G().appState.compare_exchange_strong(paused, QMO_APP_RUNNING);
  }
  std::atomic_ref<uint8_t>(self->inSuspend).store(0);
  std::atomic_ref<uint8_t>(self->suspending).store(0);
  if (withGL) notifyNow(QMO_DEVICE_GL, QMO_GL_CALLBACK_RESUME);
  G().threadsInSuspend.fetch_sub(1);
  notifyNow(QMO_DEVICE_DEVICE, QMO_DEVICE_CALLBACK_UNPAUSE);
  qmoCallbacksDispatch();
  postResumeAckWhenLast();
}

void qmoDeviceSleepAndSuspend() noexcept {
  if (G().suspendRequest.load() == 0 || gProgramLeft.load()) {
    postResumeAckWhenLast();
    return;
  }
  const uint8_t locked = qmoGlobalLockHeldByCaller() ? 1 : 0;
  // While the suspend still reads in force after the drain, every release of its end
  // comes later. Once it reads withdrawn, the drain may have taken releases of parked
  // threads, this one's own among them: they go back, and this thread does not park.
  const uint32_t taken = quillon::hook::qmoThreadRemoveResumeSignal();
  if (suspendWithdrawn()) {
    qmoThreadReturnResumeSignal(taken);
    postResumeAckWhenLast();
    return;
  }
  if (qmoThreadGetRemainingPauseThreads() != 0 || G().suspendRequest.load() == 0) {
    qmoThreadSuspend(locked);
    return;
  }
  // This thread takes the suspend for all of them.
  G().suspendRequest.store(0);
  quillon::hook::qmoThreadSuspendAllOthers(kAckWaitMs);
  qmoCallbacksDispatch();
  suspendMedia();
  qmoThreadSemPost_platform(qmoDeviceSuspendAckSemaphore());
  // An end that came before the suspend count rose lowered nothing, and the drain of the
  // raise took its releases: this thread ends the suspend it raised itself.
  if (suspendWithdrawn())
    qmoThreadResumeAll();
  else
    qmoThreadSuspend(locked);
  // A quit while suspended keeps the media suspended and the state quitting.
  if (qmoDeviceIsInitialised(QMO_MODULE_PLATFORM) && G().quitRequested.load() != 0) return;
  resumeAfterSuspend();
}

}  // extern "C"
