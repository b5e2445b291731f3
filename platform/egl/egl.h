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
  // The major OpenGL ES version the system gave (an API level 2 context may be 3 or
  // more), read from its version text while the context is current; 0 before that.
  int32_t glesMajor() noexcept;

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
  std::atomic<int32_t> major_{0};
  uint32_t readFramebuffer_ = 0;  // where a present reads from
};

// The state of the current context that a present or a rebuild of the buffers changes,
// saved when made and put back when it goes, so that the program that swaps finds its
// own again: pixel packing and the pixel-pack buffer, the read and draw framebuffers,
// the renderbuffer and the scissor test. It never reads the context's error word, which
// is the program's. `major` is the context's OpenGL ES version (glesMajor).
class SavedGLState {
 public:
  explicit SavedGLState(int32_t major) noexcept;
  ~SavedGLState();
  SavedGLState(const SavedGLState&) = delete;
  SavedGLState& operator=(const SavedGLState&) = delete;

  // Rows read back tightly packed into client memory.
  void packTightly() noexcept;
  // A framebuffer the rebuild replaced is put back as its successor.
  void replaceFramebuffer(uint32_t from, uint32_t to) noexcept;

 private:
  bool es3_;
  int32_t packAlignment_ = 4, packRowLength_ = 0, packSkipRows_ = 0, packSkipPixels_ = 0, packBuffer_ = 0;
  int32_t readFramebuffer_ = 0, drawFramebuffer_ = 0, renderbuffer_ = 0;
  bool scissor_ = false;
};

// The system's GL function of that name (eglGetProcAddress), or null.
void* eaglGetProcAddress(const char* name) noexcept;

// The multisample resolve: the read framebuffer's colour blitted whole into the draw
// framebuffer (both bound by the caller); an enabled scissor test clips it, as it clips
// any blit.
void eaglResolveMultisampleFramebuffer() noexcept;

// Tests: refuse contexts of an API level (bit 1 << api), as a device without it would.
void eaglRefuseAPIs(uint32_t mask) noexcept;

}  // namespace quillon::platform
