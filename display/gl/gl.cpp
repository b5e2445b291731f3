// The GL module's core: module start and end, the per-thread records, the properties,
// and the start and end of OpenGL ES from the calling thread.
#include "display/gl/gl.h"
#include "display/gl/gl_platform.h"

#include <cstdio>
#include <cstring>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"

// Holds the GL module's shared state and carries it from module start to module end. qmoGLInit
// must run first: it sets the flags, makes the TLS key that the per-thread records hang on, and
// reads the suspend setting; qmoGLTerminate undoes this in reverse. In between, qmoGL_start and
// qmoGL_end lend the context to the UI thread, where the view's buffers are made and deleted. The
// version and the stencil setting are worked out at first use and then kept in the same state.
qmoGLGlobals g_qmoGLGlobals;

namespace {

qmoGLGlobals& G() noexcept { return g_qmoGLGlobals; }

constexpr size_t kThreadRecordBytes = 32;

bool moduleStarted() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_GL) != 0; }

// Without the setting the level is 2; a value other than 2 or 3, such as 1 or 7, gives OpenGL ES
// 1.
uint32_t versionFromSetting() noexcept {
  switch (qmoConfigGet("SysGlesVersion", 2)) {
    case 2:
      return QMO_GL_VERSION_ES2;
    case 3:
      return QMO_GL_VERSION_ES3;
    default:
      return QMO_GL_VERSION_ES1;
  }
}

}  // namespace

extern "C" {

qmoResult qmoGLInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_GL, &g_qmoGLGlobals, sizeof g_qmoGLGlobals);
  G().currentContext.store(nullptr);
  G().started.store(0);
  G().version.store(0);
  // Zero would pass for a stencil setting already read as 0, so -1 marks it as unread.
  G().stencilSetting.store(-1);
  G().tlsKey = qmoThreadTLSCreate();
  if (G().tlsKey == 0) return QMO_FAILURE;
  qmoGLInitTLS();
  const uint8_t suspend = qmoConfigGetBool("SysGlesSuspendWithApp", 0) != 0 ? 1 : 0;
  G().mustSuspend.store(suspend);
  G().suspendEvents.store(suspend);
  return QMO_SUCCESS;
}

void qmoGLTerminate() noexcept {
  qmoGLEndAsyncWorker();
  // Needs the key, so it comes before the destroy; it frees the calling thread's record only.
  qmoGLTermTLS();
  if (G().tlsKey != 0) qmoThreadTLSDestroy(G().tlsKey);
  G().tlsKey = 0;
  G().mustSuspend.store(0);
  G().suspendEvents.store(0);
  qmoFreeGlobals(QMO_GLOBALS_GL, &g_qmoGLGlobals, sizeof g_qmoGLGlobals);
}

void qmoGLInitTLS() noexcept {
  // A second call on the same thread keeps the record it has, so nothing leaks.
  if (G().tlsKey == 0 || qmoThreadTLSGet(G().tlsKey) != nullptr) return;
  void* record = qmoMallocOS(kThreadRecordBytes, 0);
  if (record == nullptr) return;
  std::memset(record, 0, kThreadRecordBytes);
  qmoThreadTLSSet(G().tlsKey, record);
}

void qmoGLTermTLS() noexcept {
  if (G().tlsKey == 0) return;
  void* record = qmoThreadTLSGet(G().tlsKey);
  if (record == nullptr) return;
  qmoFreeOS(record);
  qmoThreadTLSSet(G().tlsKey, nullptr);
}

int32_t qmoGLGetError() noexcept { return qmoErrorGet(QMO_DEVICE_GL); }

const char* qmoGLGetErrorString() noexcept { return ""; }

// Before module start, properties 0 and 1 answer 0 without an error, while property 2 records
// QMO_ERR_PARAM and gives -1, as an unknown property does.
int32_t qmoGLGetInt(int32_t property) noexcept {
  const bool started = moduleStarted();
  switch (property) {
    case 0: {
      if (!started) return 0;
      uint32_t version = G().version.load();
      if (version == 0) {
        version = versionFromSetting();
        uint32_t expected = 0;
        // Two threads may compute the version at once; the first to store wins and the other
        // returns the stored value, so callers agree.
        if (!G().version.compare_exchange_strong(expected, version)) version = expected;
      }
      return int32_t(version);
    }
    case 1:
      return started ? 0x103 : 0;
    case 2:
      if (started) return G().mustSuspend.load();
      break;
    default:
      break;
  }
  qmoErrorSet_internal(QMO_DEVICE_GL, QMO_ERR_PARAM, 1);
  return -1;
}

uint64_t qmoGLGetNativeWindow() noexcept { return QMO_EGL_NATIVE_WINDOW; }

bool qmoGL_available() noexcept { return moduleStarted() && qmoGLGetInt(0) != 0 && qmoGLGetInt(1) != 0; }

bool qmoGLSuspendsWithApp() noexcept { return moduleStarted() && G().suspendEvents.load() != 0; }

bool qmoGLIsStarted() noexcept { return G().started.load() != 0; }

bool qmoGL_start() noexcept {
  std::puts("qmoGL_start");
  std::fflush(stdout);
  // A context is current on one thread at a time: the UI thread takes it to build the
  // view's buffers, then this thread takes it back.
  qmoGLSetEAGLContext(nullptr);
  const bool complete = qmoThreadRunOnOS(reinterpret_cast<void*>(&qmoGL_start_real), 0) != 0;
  qmoGLSetEAGLContext(G().currentContext.load());
  // Set whatever the result, so that qmoGL_end also runs the teardown after a start that failed.
  G().started.store(1);
  return complete && G().currentContext.load() != nullptr;
}

int32_t qmoGLStencilSetting() noexcept {
  int32_t cached = G().stencilSetting.load();
  if (cached >= 0) return cached;
  int32_t value = 0;
  // A failed read or a negative value becomes 0, which keeps the cache at 0 or above and stops
  // further reads.
  if (qmoConfigGetInt("GL", "EGL_STENCIL_SIZE", &value) != QMO_SUCCESS || value < 0) value = 0;
  G().stencilSetting.store(value);
  return value;
}

void qmoGL_end() noexcept {
  qmoGLEndAsyncWorker();
  // Released first, so that the UI thread can take the context to delete the buffers.
  qmoGLSetEAGLContext(nullptr);
  // The plus turns the lambda into a plain function pointer, which the cast needs. While the shell
  // is terminating, no work is sent to the UI thread.
  if (G().started.load() != 0 && !qmoDeviceShellTerminating_platform())
    qmoThreadRunOnOS(reinterpret_cast<void*>(+[]() noexcept -> uint64_t {
                       qmoGL_end_real();
                       return 0;
                     }),
                     0);
}

void qmoGL_swapbuffers() noexcept { qmoGLSwapBuffers_platform(); }

}  // extern "C"
