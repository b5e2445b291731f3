// The GL module's platform half: the GL view's context, framebuffers and present, the
// UI-thread start and end of OpenGL ES, and the forwarders' resolution per context.
#include "display/gl/gl_platform.h"

#include <GLES3/gl3.h>

#include <atomic>

#include "core/config/config.h"
#include "core/device/device_platform.h"
#include "core/surface/surface_platform.h"
#include "core/thread/thread.h"
#include "display/gl/gl.h"
#include "platform/app/app.h"

namespace pf = quillon::platform;

namespace quillon::gl {
namespace {

// The launch image goes with the first present of the process.
std::atomic<bool> gPresented{false};

double displayScale() noexcept {
  const double scale = qmoDeviceGetDisplayScaleFactor();
  return qmoDeviceIsDisplayScaled() != 0 && scale > 1.0 ? scale : 1.0;
}

GLint pixels(double points, double scale) noexcept {
  const double p = points * scale;
  return p > 0 && p < 16384.0 ? GLint(p) : (p >= 16384.0 ? 16384 : 0);
}

int32_t settingGL(const char* key, int32_t absent) noexcept {
  int32_t value = absent;
  if (qmoConfigGetInt("GL", key, &value) != QMO_SUCCESS) value = absent;
  return value;
}

// The depth buffer, with stencil when the setting asks for it.
void attachDepth(GLuint depth, bool stencil) noexcept {
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  if (stencil) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
}

// UI thread: the image into the layer, composited at once, so that the screen shows the
// frame before the swap returns.
uint64_t putImageOnUI(uint64_t view, uint64_t image, uint64_t programFrame) noexcept {
  auto* v = reinterpret_cast<GLView*>(view);
  v->layer()->setContents(*reinterpret_cast<pf::CGImageRef*>(image));
  v->layer()->display(programFrame);
  return 0;
}

}  // namespace

AppDelegateGL* glAppDelegate() noexcept {
  return dynamic_cast<AppDelegateGL*>(pf::UIApplication::sharedApplication().delegate());
}

GLView::GLView(pf::Rect frame) : UIView(frame) {
  retainedBacking_ = qmoConfigGet("SysGlesRetainDisplay", 0) != 0;
  // Touches reach the views beneath.
  setUserInteractionEnabled(false);
}

GLView::~GLView() = default;

void GLView::createContext() noexcept {
  m_Context_.reset();
  uint32_t version = 0;
  const int32_t wanted = qmoConfigGet("SysGlesVersion", 2);
  if (wanted == 2) {
    m_Context_ = pf::EAGLContext::initWithAPI(2);
    if (m_Context_) version = QMO_GL_VERSION_ES2;
  } else if (wanted == 3) {
    m_Context_ = pf::EAGLContext::initWithAPI(3);
    version = QMO_GL_VERSION_ES3;
    if (!m_Context_) {
      m_Context_ = pf::EAGLContext::initWithAPI(2);
      version = QMO_GL_VERSION_ES2;
    }
  }
  if (!m_Context_) {
    m_Context_ = pf::EAGLContext::initWithAPI(1);
    version = QMO_GL_VERSION_ES1;
  }
  g_qmoGLGlobals.version.store(version);
  g_qmoGLGlobals.currentContext.store(m_Context_.get());
  if (m_Context_) qmoGLResolveProcs();
}

void GLView::destroyContext() noexcept {
  if (pf::EAGLContext::currentContext() == m_Context_.get()) pf::EAGLContext::setCurrentContext(nullptr);
  m_Context_.reset();
}

bool GLView::createFramebuffer() noexcept {
  if (!m_Context_) createContext();
  if (m_created != 0) destroyFramebuffer();
  if (!m_Context_ || !pf::EAGLContext::setCurrentContext(m_Context_.get())) return false;
  glGenFramebuffers(1, &m_ViewFramebuffer);
  glGenRenderbuffers(1, &m_ViewRenderbuffer);
  glGenRenderbuffers(1, &m_DepthRenderbuffer);
  m_UseMSAA = settingGL("EGL_SAMPLE_BUFFERS", 0);
  if (m_UseMSAA != 0) {
    m_UseMSAA = settingGL("EGL_SAMPLES", 4);
    if (m_UseMSAA != 0) {
      glGenFramebuffers(1, &m_MSAAFramebuffer);
      glGenRenderbuffers(1, &m_MSAARenderbuffer);
    }
  }
  updateFramebuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, drawingFramebuffer());
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glViewport(0, 0, m_BackingWidth, m_BackingHeight);
  m_created = 1;
  return true;
}

void GLView::updateFramebuffer() noexcept {
  contentScale_ = displayScale();
  // The view fills the root view, whose size the views publish for every thread.
  const pf::Size size = qmoSurfaceGetRootViewSize_platform();
  const GLint width = pixels(size.width, contentScale_), height = pixels(size.height, contentScale_);
  // The buffers are built on the draw binding alone (GL_FRAMEBUFFER names it when they
  // are attached): at a resize the program's read framebuffer stays bound, where it
  // cannot be asked for and put back (OpenGL ES 1).
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_ViewFramebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, m_ViewRenderbuffer);
  m_Context_->renderbufferStorageFromDrawable(GL_RENDERBUFFER, uint32_t(width), uint32_t(height));
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_ViewRenderbuffer);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &m_BackingWidth);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &m_BackingHeight);
  const bool stencil = qmoGLStencilSetting() >= 1;
  const GLenum depthFormat = stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16;
  if (m_UseMSAA != 0) {
    // More samples than the system has would be an error left in the program's error
    // word: then the buffers get no storage, and the framebuffer is incomplete.
    GLint most = 0;
    if (m_Context_->glesMajor() >= 3) glGetIntegerv(GL_MAX_SAMPLES, &most);
    const bool storable = m_UseMSAA > 0 && m_UseMSAA <= most;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_MSAAFramebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_MSAARenderbuffer);
    if (storable)
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_UseMSAA, GL_RGBA8, m_BackingWidth, m_BackingHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_MSAARenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_DepthRenderbuffer);
    if (storable)
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_UseMSAA, depthFormat, m_BackingWidth, m_BackingHeight);
    attachDepth(m_DepthRenderbuffer, stencil);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return;
    m_UseMSAA = 0;
    glDeleteRenderbuffers(1, &m_MSAARenderbuffer);
    glDeleteFramebuffers(1, &m_MSAAFramebuffer);
    m_MSAARenderbuffer = m_MSAAFramebuffer = 0;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_ViewFramebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, m_DepthRenderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, m_BackingWidth, m_BackingHeight);
  attachDepth(m_DepthRenderbuffer, stencil);
}

void GLView::destroyFramebuffer() noexcept {
  if (m_Context_) pf::EAGLContext::setCurrentContext(m_Context_.get());
  if (m_DepthRenderbuffer != 0) glDeleteRenderbuffers(1, &m_DepthRenderbuffer);
  if (m_MSAARenderbuffer != 0) {
    glDeleteRenderbuffers(1, &m_MSAARenderbuffer);
    glDeleteFramebuffers(1, &m_MSAAFramebuffer);
  }
  if (m_ViewRenderbuffer != 0) glDeleteRenderbuffers(1, &m_ViewRenderbuffer);
  if (m_ViewFramebuffer != 0) glDeleteFramebuffers(1, &m_ViewFramebuffer);
  m_DepthRenderbuffer = m_MSAARenderbuffer = m_MSAAFramebuffer = m_ViewRenderbuffer = m_ViewFramebuffer = 0;
  m_created = 0;
}

void GLView::show() noexcept {
  if (!gPresented.exchange(true)) qmoDeviceShellDoneWithLaunchImage_platform();
  if (isHidden()) qmoThreadRunOnOSAsync(reinterpret_cast<void*>(&qmoUnHideGL_real), 0);
  if (!m_Context_) return;
  pf::CGImageRef image;
  {
    // The program finds its own bindings and settings again after the present; the
    // next frame draws into the framebuffer it had bound, the multisample one as a rule.
    pf::SavedGLState saved(m_Context_->glesMajor());
    if (m_UseMSAA != 0) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, m_MSAAFramebuffer);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_ViewFramebuffer);
      glDisable(GL_SCISSOR_TEST);  // the whole frame is resolved
      pf::eaglResolveMultisampleFramebuffer();
      const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
      pf::eaglDiscardFramebuffer(GL_READ_FRAMEBUFFER, 2, attachments);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, m_ViewRenderbuffer);
    image = m_Context_->presentRenderbuffer(GL_RENDERBUFFER);
  }
  if (image) {
    // The present's image is its own: nothing overwrites it before it is composited.
    bool picture = false;
    const uint64_t number = qmoSurfaceNextProgramFrame_platform(&picture);
    qmoThreadRunOnOS(reinterpret_cast<void*>(&putImageOnUI), 3, reinterpret_cast<uint64_t>(this),
                     reinterpret_cast<uint64_t>(&image), number);
  }
}

void GLView::resize() noexcept {
  if (!m_Context_) return;
  // The rebuild binds the view's buffers; the program's bindings come back after it, and
  // one that named the framebuffer it drew into names the one it draws into now.
  pf::SavedGLState saved(m_Context_->glesMajor());
  const uint32_t drawing = drawingFramebuffer();
  updateFramebuffer();
  saved.replaceFramebuffer(drawing, drawingFramebuffer());
}

void GLView::didMoveToWindow() {
  UIView::didMoveToWindow();
  contentScale_ = displayScale();
}

}  // namespace quillon::gl

extern "C" {

uint64_t qmoGL_start_real() noexcept {
  quillon::gl::AppDelegateGL* d = quillon::gl::glAppDelegate();
  if (d == nullptr) return 0;
  d->NewGLSubView();
  quillon::gl::GLView* view = d->m_GLView();
  const bool complete = view != nullptr && view->m_created != 0;
  // The context is current on one thread at a time: the caller takes it next.
  pf::EAGLContext::setCurrentContext(nullptr);
  return complete ? 1 : 0;
}

void qmoGL_end_real() noexcept {
  if (quillon::gl::AppDelegateGL* d = quillon::gl::glAppDelegate()) d->DelGLSubView();
  pf::EAGLContext::setCurrentContext(nullptr);
  g_qmoGLGlobals.started.store(0);
}

uint64_t qmoUnHideGL_real() noexcept {
  if (quillon::gl::AppDelegateGL* d = quillon::gl::glAppDelegate())
    if (quillon::gl::GLView* view = d->m_GLView()) view->setHidden(false);
  return 0;
}

void qmoGLSetEAGLContext(void* context) noexcept {
  pf::EAGLContext::setCurrentContext(static_cast<pf::EAGLContext*>(context));
}

void qmoGLSwapBuffers_platform() noexcept {
  quillon::gl::AppDelegateGL* d = quillon::gl::glAppDelegate();
  quillon::gl::GLView* view = d != nullptr ? d->m_GLView() : nullptr;
  if (view == nullptr) return;
  view->show();
  if (d->takeM_IsPendingResizeUpdate()) view->resize();
}

void qmoGLResolveProcs() noexcept {
  for (uint32_t i = 0; i < g_qmoGlProcCount; ++i) {
    void* fn = pf::eaglGetProcAddress(g_qmoGlProcNames[i]);
    // The same functions serve every context: a slot is written only when it changes.
    if (fn != nullptr && g_qmoGlProcs[i] != fn) g_qmoGlProcs[i] = fn;
  }
}

}  // extern "C"
