// The GL module (device 20): OpenGL ES for the hosted program behind a small EGL of one
// display, one configuration, one window surface and one context with fixed handles;
// the GL entry points that forward to the system's OpenGL ES, the extension lookup and
// the asynchronous framebuffer bind. The GL view that holds the context and the buffers
// is the platform half's (gl_platform.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/gl_numbers.h"

// The fixed EGL handles the hosted program sees.
inline constexpr uint64_t QMO_EGL_NATIVE_WINDOW = 10;
inline constexpr uint64_t QMO_EGL_DISPLAY = 11;
inline constexpr uint64_t QMO_EGL_SURFACE = 12;
inline constexpr uint64_t QMO_EGL_CONFIG = 13;

// The properties, the GL version words and the callback ids are the SDK's.

// The module state (globals number 10), zeroed at module start. Flags and the context
// are read and written by several threads without a lock: atomics.
struct qmoGLGlobals {
  std::atomic<void*> currentContext;  // from eglCreateContext or eglMakeCurrent
  std::atomic<uint8_t> started;       // between qmoGL_start and qmoGL_end_real
  std::atomic<uint8_t> mustSuspend;   // property 2 of qmoGLGetInt
  std::atomic<uint8_t> suspendEvents; // the device loop raises the suspend and resume events
  std::atomic<uint32_t> version;      // QMO_GL_VERSION_*, 0 until first computed
  uint64_t tlsKey;                    // the per-thread GL records (a thread TLS key)
  std::atomic<int32_t> stencilSetting; // [GL] EGL_STENCIL_SIZE once read, -1 before
};
static_assert(offsetof(qmoGLGlobals, started) == 8 && offsetof(qmoGLGlobals, mustSuspend) == 9 &&
              offsetof(qmoGLGlobals, suspendEvents) == 10 && offsetof(qmoGLGlobals, version) == 12 &&
              offsetof(qmoGLGlobals, tlsKey) == 16 && offsetof(qmoGLGlobals, stencilSetting) == 24 &&
              sizeof(qmoGLGlobals) == 32);

extern qmoGLGlobals g_qmoGLGlobals;

// The worker of the asynchronous bind: command 1 binds, 2 ends the worker.
struct qmoGLAsyncWorker {
  void* thread;           // 0 until the first asynchronous bind
  void* requestSemaphore;
  void* doneSemaphore;
  uint32_t command;
  uint32_t target;
  uint32_t framebuffer;
  uint8_t pending;        // from a posted bind until a wait collects it
};
static_assert(offsetof(qmoGLAsyncWorker, command) == 24 && offsetof(qmoGLAsyncWorker, target) == 28 &&
              offsetof(qmoGLAsyncWorker, framebuffer) == 32 && offsetof(qmoGLAsyncWorker, pending) == 36 &&
              sizeof(qmoGLAsyncWorker) == 40);

extern "C" {

// ---- Exported to the hosted program --------------------------------------------
int32_t qmoGLGetError() noexcept;
const char* qmoGLGetErrorString() noexcept;
// 0 the GL version word, 1 the EGL version 0x103, 2 the must-suspend flag.
int32_t qmoGLGetInt(int32_t property) noexcept;
uint64_t qmoGLGetNativeWindow() noexcept;

// The EGL of the hosted program (handles are 64-bit words, booleans 32-bit).
int32_t qmoEglGetError() noexcept;
uint64_t qmoEglGetDisplay(uint64_t nativeDisplay) noexcept;
uint32_t qmoEglInitialize(uint64_t display, int32_t* major, int32_t* minor) noexcept;
uint32_t qmoEglTerminate(uint64_t display) noexcept;
const char* qmoEglQueryString(uint64_t display, int32_t name) noexcept;
uint32_t qmoEglGetConfigs(uint64_t display, uint64_t* configs, int32_t size, int32_t* count) noexcept;
uint32_t qmoEglChooseConfig(uint64_t display, const int32_t* attributes, uint64_t* configs, int32_t size,
                            int32_t* count) noexcept;
uint32_t qmoEglGetConfigAttrib(uint64_t display, uint64_t config, int32_t attribute, int32_t* value) noexcept;
uint64_t qmoEglCreateWindowSurface(uint64_t display, uint64_t config, uint64_t window, const int32_t* attributes) noexcept;
uint32_t qmoEglDestroySurface(uint64_t display, uint64_t surface) noexcept;
uint64_t qmoEglCreateContext(uint64_t display, uint64_t config, uint64_t share, const int32_t* attributes) noexcept;
uint32_t qmoEglDestroyContext(uint64_t display, uint64_t context) noexcept;
uint32_t qmoEglMakeCurrent(uint64_t display, uint64_t draw, uint64_t read, uint64_t context) noexcept;
uint64_t qmoEglGetCurrentContext() noexcept;
uint64_t qmoEglGetCurrentSurface(int32_t which) noexcept;
uint64_t qmoEglGetCurrentDisplay() noexcept;
uint32_t qmoEglSwapBuffers(uint64_t display, uint64_t surface) noexcept;
void* qmoEglGetProcAddress(const char* name) noexcept;
uint32_t qmoEglQuerySurface(uint64_t display, uint64_t surface, int32_t attribute, int32_t* value) noexcept;
// The calls that change nothing here: true.
uint32_t qmoEglReleaseThread() noexcept;
uint32_t qmoEglBindAPI(uint32_t api) noexcept;
uint32_t qmoEglQueryAPI() noexcept;
uint32_t qmoEglWaitClient() noexcept;
uint32_t qmoEglSurfaceAttrib(uint64_t display, uint64_t surface, int32_t attribute, int32_t value) noexcept;
uint32_t qmoEglBindTexImage(uint64_t display, uint64_t surface, int32_t buffer) noexcept;
uint32_t qmoEglReleaseTexImage(uint64_t display, uint64_t surface, int32_t buffer) noexcept;
uint32_t qmoEglSwapInterval(uint64_t display, int32_t interval) noexcept;
uint32_t qmoEglQueryContext(uint64_t display, uint64_t context, int32_t attribute, int32_t* value) noexcept;
uint32_t qmoEglWaitGL() noexcept;
uint32_t qmoEglWaitNative(int32_t engine) noexcept;
uint32_t qmoEglCopyBuffers(uint64_t display, uint64_t surface, uint64_t target) noexcept;
// No pixmap or pbuffer surfaces: a null surface.
uint64_t qmoEglCreatePbufferFromClientBuffer(uint64_t display, uint32_t type, uint64_t buffer, uint64_t config,
                                             const int32_t* attributes) noexcept;
uint64_t qmoEglCreatePixmapSurface(uint64_t display, uint64_t config, uint64_t pixmap, const int32_t* attributes) noexcept;
uint64_t qmoEglCreatePbufferSurface(uint64_t display, uint64_t config, const int32_t* attributes) noexcept;

// The GL entries that do more than forward: the extension list gains " GL_QMO_async", and
// the version text and version numbers say the level of the context.
const uint8_t* qmoGlGetString(uint32_t name) noexcept;
void qmoGlGetIntegerv(uint32_t name, int32_t* value) noexcept;
void qmoGlGetInteger64v(uint32_t name, int64_t* value) noexcept;
void qmoGlGetFloatv(uint32_t name, float* value) noexcept;
void qmoGlGetBooleanv(uint32_t name, uint8_t* value) noexcept;
// The asynchronous-bind extension, through qmoEglGetProcAddress only.
void glBindFramebufferAsyncQMO(uint32_t target, uint32_t framebuffer) noexcept;
void glWaitForAsyncCommandCompletionQMO() noexcept;

// ---- The runtime's own --------------------------------------------------------------
qmoResult qmoGLInit() noexcept;
void qmoGLTerminate() noexcept;
// The calling thread's GL record, given when it registers and freed when it finishes.
void qmoGLInitTLS() noexcept;
void qmoGLTermTLS() noexcept;
// Whether the export table may offer OpenGL ES: exactly while the module is started.
bool qmoGL_available() noexcept;
// Whether the device loop raises the GL events around an application suspend.
bool qmoGLSuspendsWithApp() noexcept;
// Whether OpenGL ES is started (a context was made and not ended).
bool qmoGLIsStarted() noexcept;
// Starts OpenGL ES from the calling thread: false when no context could be made or its
// framebuffer is incomplete. Ends it (UI thread: qmoGL_end_real).
bool qmoGL_start() noexcept;
void qmoGL_end() noexcept;
void qmoGL_end_real() noexcept;
// [GL] EGL_STENCIL_SIZE, read at the first use after the module started (0 when absent).
int32_t qmoGLStencilSetting() noexcept;
// Presents the frame and applies a pending resize of the view's buffers.
void qmoGL_swapbuffers() noexcept;

// The forwarders' table: the system's function of each forwarded name, filled for the
// context made current; an unresolved name calls a stand-in that returns 0.
extern void* g_qmoGlProcs[];
extern const char* const g_qmoGlProcNames[];
extern const uint32_t g_qmoGlProcCount;
void qmoGLResolveProcs() noexcept;
// Ends the asynchronous-bind worker, if there is one.
void qmoGLEndAsyncWorker() noexcept;

}  // extern "C"
