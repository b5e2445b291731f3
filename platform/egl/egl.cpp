// Contexts on Mesa's surfaceless EGL display: one display for the process, opened at the
// first context and kept until the process ends; a context per API level asked for.
#include "platform/egl/egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <mutex>

#include "platform/log/log.h"

namespace quillon::platform {
namespace {

std::atomic<uint32_t> gRefused{0};
thread_local EAGLContext* tCurrent = nullptr;

EGLDisplay display() noexcept {
  static EGLDisplay d = [] {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay dpy = getPlatformDisplay != nullptr
                         ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                         : EGL_NO_DISPLAY;
    if (dpy == EGL_NO_DISPLAY || eglInitialize(dpy, nullptr, nullptr) != EGL_TRUE) {
      logWrite("EAGLContext: no surfaceless EGL display");
      return EGL_NO_DISPLAY;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    return dpy;
  }();
  return d;
}

}  // namespace

std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(int32_t api) noexcept {
  if (api < 1 || api > 3 || (gRefused.load() & (1u << api)) != 0) return nullptr;
  EGLDisplay dpy = display();
  if (dpy == EGL_NO_DISPLAY) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, api, EGL_NONE};
  // Each thread binds its own API: the creating thread may not have done so yet.
  eglBindAPI(EGL_OPENGL_ES_API);
  EGLContext context = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return nullptr;
  try {
    return std::shared_ptr<EAGLContext>(new EAGLContext(context, api));
  } catch (...) {
    eglDestroyContext(dpy, context);
    return nullptr;
  }
}

EAGLContext::~EAGLContext() {
  EGLDisplay dpy = display();
  if (tCurrent == this) setCurrentContext(nullptr);
  // A context still current on another thread is freed by EGL once released there.
  dropHelper();
  eglDestroyContext(dpy, context_);
}

void EAGLContext::dropHelper() noexcept {
  if (helper_ == nullptr) return;
  EGLDisplay dpy = display();
  // Its objects go first: the shared scratch texture would outlive both contexts.
  EGLContext previous = eglGetCurrentContext();
  if (eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, helper_) == EGL_TRUE) {
    if (scratch_ != 0) glDeleteTextures(1, &scratch_);
    if (helperFramebuffers_[0] != 0) glDeleteFramebuffers(2, helperFramebuffers_);
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
  }
  eglDestroyContext(dpy, helper_);
  helper_ = nullptr;
  scratch_ = helperFramebuffers_[0] = helperFramebuffers_[1] = 0;
  scratchWidth_ = scratchHeight_ = 0;
}

bool EAGLContext::onHelper(void (*fn)(EAGLContext&, void*), void* arg) noexcept {
  EGLDisplay dpy = display();
  if (dpy == EGL_NO_DISPLAY || tCurrent != this) return false;
  if (helper_ == nullptr) {
    // The platform's own: a level the program's device refuses does not apply to it.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    helper_ = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, context_, attributes);
    if (helper_ == EGL_NO_CONTEXT) {
      helper_ = nullptr;
      logWrite("EAGLContext: no OpenGL ES 3 context to copy a resolve with");
      return false;
    }
  }
  // Each switch flushes the context left, so the other one sees what it drew.
  if (eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, helper_) != EGL_TRUE) {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    return false;
  }
  if (helperFramebuffers_[0] == 0) glGenFramebuffers(2, helperFramebuffers_);
  fn(*this, arg);
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  return true;
}

bool EAGLContext::setCurrentContext(EAGLContext* context) noexcept {
  EGLDisplay dpy = display();
  if (dpy == EGL_NO_DISPLAY) return context == nullptr;
  eglBindAPI(EGL_OPENGL_ES_API);
  const bool ok = eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE,
                                 context != nullptr ? context->context_ : EGL_NO_CONTEXT) == EGL_TRUE;
  if (ok) tCurrent = context;
  return ok;
}

EAGLContext* EAGLContext::currentContext() noexcept { return tCurrent; }

void* eaglGetProcAddress(const char* name) noexcept {
  if (name == nullptr || display() == EGL_NO_DISPLAY) return nullptr;
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

void eaglRefuseAPIs(uint32_t mask) noexcept { gRefused.store(mask); }

}  // namespace quillon::platform
