// The GL module's platform half: the GL view that holds the context and the colour,
// depth, stencil and multisample buffers and presents frames, the UI-thread start and
// end of OpenGL ES, and what the GL module uses of the application delegate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/egl/egl.h"
#include "platform/view/view.h"

namespace quillon::gl {

class GLView : public platform::UIView {
 public:
  // initWithFrame: opaque, the drawable keeps its contents when SysGlesRetainDisplay is set.
  explicit GLView(platform::Rect frame);
  ~GLView() override;

  // UI thread: the context from SysGlesVersion (3, then 2, then 1).
  void createContext() noexcept;
  void destroyContext() noexcept;
  // UI thread: the buffers for the view's pixel size; false when the framebuffer is incomplete.
  bool createFramebuffer() noexcept;
  // UI thread at creation, the swapping thread after a resize.
  void updateFramebuffer() noexcept;
  void destroyFramebuffer() noexcept;
  // The swapping thread: the multisample resolve, then the frame into the view's layer.
  // Either leaves the context's state as the program had it.
  void show() noexcept;
  // The swapping thread: the buffers rebuilt for the view's new size (updateFramebuffer).
  void resize() noexcept;
  // The framebuffer a frame is drawn into: the multisample one, else the view's.
  uint32_t drawingFramebuffer() const noexcept { return m_UseMSAA != 0 ? m_MSAAFramebuffer : m_ViewFramebuffer; }
  void didMoveToWindow() override;
  bool canBecomeFirstResponder() const override { return false; }

  int32_t m_created = 0;
  int32_t m_BackingWidth = 0;
  int32_t m_BackingHeight = 0;
  uint32_t m_ViewRenderbuffer = 0;
  uint32_t m_ViewFramebuffer = 0;
  uint32_t m_DepthRenderbuffer = 0;
  int32_t m_UseMSAA = 0;
  uint32_t m_MSAAFramebuffer = 0;
  uint32_t m_MSAARenderbuffer = 0;
  const std::shared_ptr<platform::EAGLContext>& m_Context() const noexcept { return m_Context_; }
  void setM_Context(std::shared_ptr<platform::EAGLContext> context) noexcept { m_Context_ = std::move(context); }
  double contentScaleFactor() const noexcept { return contentScale_; }

 private:
  std::shared_ptr<platform::EAGLContext> m_Context_;
  double contentScale_ = 1.0;
  bool retainedBacking_ = false;
};

// What the GL module uses of the application delegate; the application's delegate
// implements it, and the GL module finds it through the shared application.
class AppDelegateGL {
 public:
  virtual ~AppDelegateGL() = default;
  virtual GLView* m_GLView() = 0;
  // UI thread: make the GL view when there is none (the main view's frame, flexible
  // size, multiple touch), put it on top of the root view and build its framebuffers.
  virtual void NewGLSubView() = 0;
  // UI thread: the view's framebuffers and context go, the view is removed and forgotten.
  virtual void DelGLSubView() = 0;
  // Reads and clears the pending-resize flag the main view's layout sets.
  virtual bool takeM_IsPendingResizeUpdate() = 0;
};

// The shared application's delegate as AppDelegateGL, or null.
AppDelegateGL* glAppDelegate() noexcept;

}  // namespace quillon::gl

extern "C" {

// UI thread: the GL view on top with its framebuffers (run with run-on-OS).
uint64_t qmoGL_start_real() noexcept;
// UI thread: unhides the shell's GL view.
uint64_t qmoUnHideGL_real() noexcept;
// Makes the module's context current on the calling thread (null: none).
void qmoGLSetEAGLContext(void* context) noexcept;
// The frame presented: first present dismisses the launch image, then show, then a
// pending resize rebuilds the buffers on this thread.
void qmoGLSwapBuffers_platform() noexcept;

}  // extern "C"
