// The EGL the hosted program sees: one display, one configuration, one window surface
// and the GL view's context, with fixed handles, and one process-wide error word.
#include <atomic>
#include <string>

#include "core/config/config.h"
#include "core/surface/surface.h"
#include "display/gl/gl.h"
#include "display/gl/gl_platform.h"
#include "platform/log/log.h"

namespace {

// Answers EGL calls from constants, the settings and the state of the GL view, with almost no
// state of its own beyond the error word. The usual path is display, initialise, choose the one
// configuration, then qmoEglCreateContext, which is where OpenGL ES really starts;
// qmoEglSwapBuffers presents each frame and qmoEglTerminate ends it. Handles are checked by
// comparing them with the fixed numbers, and the context handle is the pointer held in the GL
// module's currentContext. Questions about depth, stencil, samples and size go through
// bufferFacts.
constexpr int32_t kSuccess = 0x3000;
constexpr int32_t kBadAlloc = 0x3003;
constexpr int32_t kBadConfig = 0x3005;
constexpr int32_t kBadDisplay = 0x3008;
constexpr uint32_t kTrue = 1, kFalse = 0;

// Sticky: only the calls that check a display or a configuration write it, and
// eglGetError reads it without clearing it. Any thread may do either.
std::atomic<int32_t> gError{kSuccess};

// Relaxed order is enough, because no other data is published through the error word.
void setError(int32_t error) noexcept { gError.store(error, std::memory_order_relaxed); }

// What the buffers are, or will be when the view makes them.
struct BufferFacts {
  // Depth and stencil go together: 24 and 8 bits with a stencil, 16 and 0 without.
  int32_t depth;
  int32_t stencil;
  // The number of samples, 0 without multisampling.
  int32_t samples;
  // Width and height stay 0 until the view has been created.
  int32_t width;
  int32_t height;
};

int32_t settingGL(const char* key, int32_t absent) noexcept {
  int32_t value = absent;
  // The value is set again on failure, so the result does not depend on what a failed read left in
  // it.
  if (qmoConfigGetInt("GL", key, &value) != QMO_SUCCESS) value = absent;
  return value;
}

// Depth and stencil come from the stencil setting in either case: a setting of 1 already gives 24
// and 8. Samples and size come from the view once it is created. Before that, samples are
// predicted from the settings: EGL_SAMPLE_BUFFERS=1 with no EGL_SAMPLES gives 4.
BufferFacts bufferFacts() noexcept {
  const bool stencil = qmoGLStencilSetting() >= 1;
  BufferFacts f{stencil ? 24 : 16, stencil ? 8 : 0, 0, 0, 0};
  quillon::gl::AppDelegateGL* d = quillon::gl::glAppDelegate();
  quillon::gl::GLView* view = d != nullptr ? d->m_GLView() : nullptr;
  if (view != nullptr && view->m_created != 0) {
    f.samples = view->m_UseMSAA;
    f.width = view->m_BackingWidth;
    f.height = view->m_BackingHeight;
  } else if (settingGL("EGL_SAMPLE_BUFFERS", 0) != 0) {
    f.samples = settingGL("EGL_SAMPLES", 4);
  }
  return f;
}

// A program that asks for more than the settings give still gets the one configuration;
// one log line names the settings that would give it what it asked for. Requests no
// setting can meet (more than 8 bits a colour, 24 of depth, 8 of stencil) are not named.
void logSettingsAskedFor(const int32_t* attributes) {
  // The cap on pairs ends the walk after 256 words if the list has no EGL_NONE.
  constexpr int32_t kNone = 0x3038, kDontCare = -1, kMostPairs = 128;
  const BufferFacts f = bufferFacts();
  int32_t stencil = 0, depth = 0, sampleBuffers = 0, samples = 0;
  for (int32_t i = 0; i < kMostPairs && attributes[0] != kNone; ++i, attributes += 2) {
    const int32_t value = attributes[1];
    // A skipped attribute keeps its 0, which counts as not asked for below.
    if (value == kDontCare) continue;
    switch (attributes[0]) {
      case 0x3025:  // EGL_DEPTH_SIZE
        depth = value;
        break;
      case 0x3026:  // EGL_STENCIL_SIZE
        stencil = value;
        break;
      case 0x3031:  // EGL_SAMPLES
        samples = value;
        break;
      case 0x3032:  // EGL_SAMPLE_BUFFERS
        sampleBuffers = value;
        break;
      default:
        break;
    }
  }
  std::string line;
  // The first request opens the line with the call's name and later ones follow after a semicolon,
  // so one call logs one line at most.
  auto name = [&line](const std::string& asked, const std::string& setting) {
    line += (line.empty() ? "eglChooseConfig: " : "; ") + asked + " asked for: set " + setting;
  };
  // The stencil setting also decides the depth. With it off the depth is 16, so a request for 24
  // depth bits and no stencil is answered with EGL_STENCIL_SIZE=8, which brings 24 bits along.
  if (f.stencil == 0 && ((stencil > 0 && stencil <= 8) || (depth > f.depth && depth <= 24)))
    name(stencil > 0 ? std::to_string(stencil) + " stencil bits" : std::to_string(depth) + " depth bits",
         "[GL] EGL_STENCIL_SIZE=8");
  // With multisampling off, only the switch that enables it is named, even if the sample count is
  // high too. With it on and EGL_SAMPLES at 4, a request for 8 logs "8 samples asked for: set [GL]
  // EGL_SAMPLES=8".
  if ((sampleBuffers > 0 || samples > 0) && settingGL("EGL_SAMPLE_BUFFERS", 0) == 0)
    name("multisampling", "[GL] EGL_SAMPLE_BUFFERS=1");
  else if (samples > 0 && samples > settingGL("EGL_SAMPLES", 4))
    name(std::to_string(samples) + " samples", "[GL] EGL_SAMPLES=" + std::to_string(samples));
  if (!line.empty()) quillon::platform::logWrite(line.c_str());
}

}  // namespace

extern "C" {

int32_t qmoEglGetError() noexcept { return gError.load(std::memory_order_relaxed); }

uint64_t qmoEglGetDisplay(uint64_t nativeDisplay) noexcept {
  // Zero is EGL's default display; the only other native display accepted is the fixed window
  // number.
  if (nativeDisplay == 0 || nativeDisplay == QMO_EGL_NATIVE_WINDOW) return QMO_EGL_DISPLAY;
  setError(kBadDisplay);
  return 0;
}

uint32_t qmoEglInitialize(uint64_t display, int32_t* major, int32_t* minor) noexcept {
  if (display != QMO_EGL_DISPLAY) {
    setError(kBadDisplay);
    return kFalse;
  }
  // The one place that puts the error word back to success; an earlier error stays readable until
  // then.
  setError(kSuccess);
  // Version 1.3, the same as the 0x103 of qmoGLGetInt(1) and the text of qmoEglQueryString.
  if (major != nullptr) *major = 1;
  if (minor != nullptr) *minor = 3;
  return kTrue;
}

// The display is not checked: any value ends OpenGL ES.
uint32_t qmoEglTerminate(uint64_t) noexcept {
  qmoGL_end();
  return kTrue;
}

const char* qmoEglQueryString(uint64_t, int32_t name) noexcept {
  switch (name) {
    case 0x3053:
      return "Fallowmere3D (dummy iPhone impl)";
    case 0x3054:
      return "1.3";
    case 0x3055:
      return "";
    default:
      return nullptr;
  }
}

// With a null array or a size of 0 the call still succeeds and reports a count of 1, so a program
// can ask for the count first.
uint32_t qmoEglGetConfigs(uint64_t display, uint64_t* configs, int32_t size, int32_t* count) noexcept {
  const bool ok = display == QMO_EGL_DISPLAY;
  if (!ok) setError(kBadDisplay);
  if (count != nullptr) *count = ok ? 1 : 0;
  if (ok && configs != nullptr && size > 0) configs[0] = QMO_EGL_CONFIG;
  return ok ? kTrue : kFalse;
}

// The attributes never change the answer; they only feed the log line. A failure here leaves the
// error word as it was.
uint32_t qmoEglChooseConfig(uint64_t display, const int32_t* attributes, uint64_t* configs, int32_t size,
                            int32_t* count) noexcept {
  const bool ok = display == QMO_EGL_DISPLAY && configs != nullptr && size >= 1;
  if (ok) configs[0] = QMO_EGL_CONFIG;
  if (ok && attributes != nullptr) {
    // Building the line allocates and may throw, and an exception leaving a noexcept function
    // would end the process.
    try {
      logSettingsAskedFor(attributes);
    } catch (...) {
      // The line is only a hint: without memory for it, none.
    }
  }
  if (count != nullptr) *count = ok ? 1 : 0;
  return ok ? kTrue : kFalse;
}

uint32_t qmoEglGetConfigAttrib(uint64_t display, uint64_t config, int32_t attribute, int32_t* value) noexcept {
  // Checked first because the value is cleared even when the handles turn out wrong, so a failed
  // query reads as 0.
  if (value == nullptr) return kFalse;
  *value = 0;
  if (display != QMO_EGL_DISPLAY || config != QMO_EGL_CONFIG) return kFalse;
  switch (attribute) {
    case 0x3020:  // EGL_BUFFER_SIZE: RGBA8
      *value = 32;
      return kTrue;
    case 0x3021:  // EGL_ALPHA_SIZE
    case 0x3022:  // EGL_BLUE_SIZE
    case 0x3023:  // EGL_GREEN_SIZE
    case 0x3024:  // EGL_RED_SIZE
      *value = 8;
      return kTrue;
    case 0x3025:  // EGL_DEPTH_SIZE
      *value = bufferFacts().depth;
      return kTrue;
    case 0x3026:  // EGL_STENCIL_SIZE
      *value = bufferFacts().stencil;
      return kTrue;
    case 0x3027:  // EGL_CONFIG_CAVEAT
    case 0x3028:  // EGL_CONFIG_ID
      // The answer for both is the 0 stored above.
      return kTrue;
    case 0x3031:  // EGL_SAMPLES
      *value = bufferFacts().samples;
      return kTrue;
    case 0x3032:  // EGL_SAMPLE_BUFFERS
      *value = bufferFacts().samples != 0 ? 1 : 0;
      return kTrue;
    case 0x3033:  // EGL_SURFACE_TYPE: pbuffer and window
      *value = 5;
      return kTrue;
    case 0x3040:  // EGL_RENDERABLE_TYPE: OpenGL ES, or OpenGL ES 2
      *value = qmoGLGetInt(0) < int32_t(QMO_GL_VERSION_ES2) ? 1 : 4;
      return kTrue;
    default:
      return kFalse;
  }
}

// Creates nothing and checks nothing: the view's buffers are made when the context is.
uint64_t qmoEglCreateWindowSurface(uint64_t, uint64_t, uint64_t, const int32_t*) noexcept { return QMO_EGL_SURFACE; }

uint32_t qmoEglDestroySurface(uint64_t display, uint64_t surface) noexcept {
  return display == QMO_EGL_DISPLAY && surface == QMO_EGL_SURFACE ? kTrue : kFalse;
}

// Starts OpenGL ES on the calling thread. The share context and the attributes are ignored, so the
// level comes from the module's setting and not from the caller.
uint64_t qmoEglCreateContext(uint64_t display, uint64_t config, uint64_t, const int32_t*) noexcept {
  if (display != QMO_EGL_DISPLAY) {
    setError(kBadDisplay);
    return 0;
  }
  if (config != QMO_EGL_CONFIG) {
    setError(kBadConfig);
    return 0;
  }
  if (!qmoGL_start()) {
    // No context, or one whose framebuffer is incomplete: nothing to draw into.
    setError(kBadAlloc);
    return 0;
  }
  // The handle is the context pointer itself, which qmoEglDestroyContext compares with later.
  return reinterpret_cast<uint64_t>(g_qmoGLGlobals.currentContext.load());
}

// Only tells whether the handles match; the context is ended by qmoEglTerminate.
uint32_t qmoEglDestroyContext(uint64_t display, uint64_t context) noexcept {
  return display == QMO_EGL_DISPLAY && context == reinterpret_cast<uint64_t>(g_qmoGLGlobals.currentContext.load())
             ? kTrue
             : kFalse;
}

uint32_t qmoEglMakeCurrent(uint64_t display, uint64_t, uint64_t, uint64_t context) noexcept {
  if (display != QMO_EGL_DISPLAY) return kFalse;
  // The word is shared by the whole process, so qmoEglGetCurrentContext gives the same answer on
  // every thread. A context of 0 clears it.
  g_qmoGLGlobals.currentContext.store(reinterpret_cast<void*>(context));
  return kTrue;
}

uint64_t qmoEglGetCurrentContext() noexcept { return reinterpret_cast<uint64_t>(g_qmoGLGlobals.currentContext.load()); }
uint64_t qmoEglGetCurrentSurface(int32_t) noexcept { return QMO_EGL_SURFACE; }
uint64_t qmoEglGetCurrentDisplay() noexcept { return QMO_EGL_DISPLAY; }

uint32_t qmoEglSwapBuffers(uint64_t display, uint64_t surface) noexcept {
  if (display != QMO_EGL_DISPLAY || surface != QMO_EGL_SURFACE) return kFalse;
  // The finished frame goes out first; rotation and pending surface changes are dealt with after
  // it, once for each successful swap.
  qmoGL_swapbuffers();
  qmoSurfaceCheckRotation();
  qmoSurfaceApplyPendingChanges();
  return kTrue;
}

uint32_t qmoEglQuerySurface(uint64_t display, uint64_t surface, int32_t attribute, int32_t* value) noexcept {
  if (display != QMO_EGL_DISPLAY || surface != QMO_EGL_SURFACE || value == nullptr) return kFalse;
  const BufferFacts f = bufferFacts();
  switch (attribute) {
    case 0x3057:  // EGL_WIDTH
      *value = f.width;
      return kTrue;
    case 0x3056:  // EGL_HEIGHT
      *value = f.height;
      return kTrue;
    default:
      // Other attributes succeed with the value left untouched, unlike qmoEglGetConfigAttrib,
      // which clears it and refuses unknown ones.
      return kTrue;
  }
}

uint32_t qmoEglReleaseThread() noexcept { return kTrue; }
uint32_t qmoEglBindAPI(uint32_t) noexcept { return kTrue; }
// Answers with an API number, not a boolean like its neighbours.
uint32_t qmoEglQueryAPI() noexcept { return 0x30A0; }  // EGL_OPENGL_ES_API
uint32_t qmoEglWaitClient() noexcept { return kTrue; }
uint32_t qmoEglSurfaceAttrib(uint64_t, uint64_t, int32_t, int32_t) noexcept { return kTrue; }
uint32_t qmoEglBindTexImage(uint64_t, uint64_t, int32_t) noexcept { return kTrue; }
uint32_t qmoEglReleaseTexImage(uint64_t, uint64_t, int32_t) noexcept { return kTrue; }
uint32_t qmoEglSwapInterval(uint64_t, int32_t) noexcept { return kTrue; }
uint32_t qmoEglQueryContext(uint64_t, uint64_t, int32_t, int32_t*) noexcept { return kTrue; }
uint32_t qmoEglWaitGL() noexcept { return kTrue; }
uint32_t qmoEglWaitNative(int32_t) noexcept { return kTrue; }
uint32_t qmoEglCopyBuffers(uint64_t, uint64_t, uint64_t) noexcept { return kTrue; }
// Zero is EGL's null surface; the error word is not written, here or in the two calls below.
uint64_t qmoEglCreatePbufferFromClientBuffer(uint64_t, uint32_t, uint64_t, uint64_t, const int32_t*) noexcept {
  return 0;
}
uint64_t qmoEglCreatePixmapSurface(uint64_t, uint64_t, uint64_t, const int32_t*) noexcept { return 0; }
uint64_t qmoEglCreatePbufferSurface(uint64_t, uint64_t, const int32_t*) noexcept { return 0; }

}  // extern "C"
