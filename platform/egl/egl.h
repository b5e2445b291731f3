// The GL context of the platform stand-in: an OpenGL ES context of API level 1, 2 or 3
// made on Mesa's surfaceless EGL display (software rendering, no window system), made
// current per thread, with renderbuffer storage for a layer's drawable and a present
// that reads the renderbuffer back into an image the layer can show.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/view/view.h"

namespace quillon::platform {

class EAGLContext {
 public:
  // A context of the API level (1, 2 or 3), or null when the display or the level cannot
  // be had. All contexts share one display, opened at the first call.
  static std::shared_ptr<EAGLContext> initWithAPI(int32_t api) noexcept;
  ~EAGLContext();
  EAGLContext(const EAGLContext&) = delete;
  EAGLContext& operator=(const EAGLContext&) = delete;

  int32_t API() const noexcept { return api_; }

  // Makes the context current on the calling thread (null: none current). False when
  // the system refuses.
  static bool setCurrentContext(EAGLContext* context) noexcept;
  static EAGLContext* currentContext() noexcept;

  // Gives the bound renderbuffer (target GL_RENDERBUFFER) RGBA8 storage of the drawable's
  // size in pixels. This context must be current.
  bool renderbufferStorageFromDrawable(uint32_t target, uint32_t width, uint32_t height) noexcept;
  // Reads the bound renderbuffer back as an image, top row first (GL keeps the bottom
  // row first). Null when nothing is bound or the pixels cannot be had.
  CGImageRef presentRenderbuffer(uint32_t target) noexcept;

 private:
  EAGLContext(void* context, int32_t api) noexcept : context_(context), api_(api) {}
  void* context_;
  int32_t api_;
  uint32_t readFramebuffer_ = 0;  // where a present reads from
};

// The system's GL function of that name (eglGetProcAddress), or null.
void* eaglGetProcAddress(const char* name) noexcept;

// The multisample resolve: the read framebuffer's colour blitted whole into the draw
// framebuffer (both bound by the caller).
void eaglResolveMultisampleFramebuffer() noexcept;

// Tests: refuse contexts of an API level (bit 1 << api), as a device without it would.
void eaglRefuseAPIs(uint32_t mask) noexcept;

}  // namespace quillon::platform
