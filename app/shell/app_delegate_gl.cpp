// The delegate's GL view: made on top of the root view when OpenGL ES starts, gone when it ends.
#include "app/shell/shell.h"
#include "display/gl/gl_platform.h"

namespace pf = quillon::platform;

void qmoAppDelegate::NewGLSubView() {
  if (!m_GLView_) {
    const pf::Rect frame = m_SurfaceView_ ? m_SurfaceView_->frame() : pf::UIScreen::mainScreen().bounds();
    m_GLView_ = std::make_shared<quillon::gl::GLView>(frame);
    m_GLView_->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
    m_GLView_->setMultipleTouchEnabled(true);
  }
  // Added again, it moves to the top.
  if (m_View_) m_View_->addSubview(m_GLView_);
  m_GLView_->createFramebuffer();
}

void qmoAppDelegate::DelGLSubView() {
  if (!m_GLView_) return;
  m_GLView_->destroyFramebuffer();
  m_GLView_->destroyContext();
  m_GLView_->removeFromSuperview();
  m_GLView_.reset();
}
