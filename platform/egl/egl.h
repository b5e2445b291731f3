// The GL context of the platform stand-in: an OpenGL ES context of API level 1, 2 or 3
// made on Mesa's surfaceless EGL display (software rendering, no window system), made
// current per thread, with renderbuffer storage for a layer's drawable and a present
// that reads the renderbuffer back into an image the layer can show.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
  // row first). Null when nothing is bound or the pixels cannot be had. Before OpenGL
  // ES 3 the helper context reads it, so that the program's read framebuffer stays bound.
  CGImageRef presentRenderbuffer(uint32_t target) noexcept;

  // The multisample resolve of an OpenGL ES 3 context (this one, current): a blit, or
  // two where the colour formats differ, the samples resolved in their own format first.
  void blitResolve() noexcept;
  // A context without multisampling (OpenGL ES 1 or 2): the resolve copies the read
  // framebuffer's colour into the draw framebuffer's colour attachment, within the
  // scissor box when the scissor test is enabled. This context must be current; it has
  // no blit, so a context of its own that shares its objects does the copy.
  void copyResolve() noexcept;
  // True the first time only: the one log line that says the picture is not antialiased.
  bool firstSingleSampleStorage() noexcept { return !toldSingleSample_.exchange(true); }

 private:
  EAGLContext(void* context, int32_t api) noexcept : context_(context), api_(api) {}
  // Runs fn on the helper context (OpenGL ES 3, sharing this context's objects, with two
  // framebuffers of its own) on the calling thread, then makes this context current
  // again. False when there is none. The caller holds helperMutex_.
  bool onHelper(void (*fn)(EAGLContext&, void*), void* arg) noexcept;
  // The helper and its objects released (the caller holds helperMutex_, or none can).
  void dropHelper() noexcept;
  // The copying resolve's two steps on the helper (arg: the CopyTarget): the target's
  // size and a scratch texture of that size; the read-back pixels put into the scratch
  // texture and blitted into the target.
  struct CopyTarget;
  static void sizeAndScratch(EAGLContext& context, void* arg) noexcept;
  static void blitScratch(EAGLContext& context, void* arg) noexcept;
  // The present's read-back on the helper (arg: the ReadBack).
  struct ReadBack;
  static void readBack(EAGLContext& context, void* arg) noexcept;
  void* context_;
  int32_t api_;
  std::atomic<int32_t> major_{0};
  uint32_t readFramebuffer_ = 0;  // where a present reads from
  // Where a blit resolve between formats resolves the samples first (storage of their
  // size and format, made again when they change).
  uint32_t resolveFramebuffer_ = 0, resolveRenderbuffer_ = 0;
  std::atomic<bool> toldSingleSample_{false};
  // The copying resolve's: the helper, its two framebuffers and the texture the read
  // framebuffer is copied into (shared, so both contexts reach it).
  std::mutex helperMutex_;
  void* helper_ = nullptr;
  uint32_t helperFramebuffers_[2] = {0, 0};
  uint32_t scratch_ = 0;
  int32_t scratchWidth_ = 0, scratchHeight_ = 0;
};

// The state of the current context that a present or a rebuild of the buffers changes,
// saved when made and put back when it goes, so that the program that swaps finds its
// own again: pixel packing and the pixel-pack buffer, the read and draw framebuffers
// (the draw one alone before OpenGL ES 3, where the read one cannot be asked for, so
// must not be changed), the renderbuffer and the scissor test. It never reads the
// context's error word, which is the program's. `major` is the context's OpenGL ES
// version (glesMajor).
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

// The APPLE multisample storage for the bound renderbuffer: multisample storage where
// the current context has it (OpenGL ES 3), else single-sample storage of the same
// format and size, so that the framebuffer is complete and the picture arrives, not
// antialiased (one log line for the context says so).
void eaglRenderbufferStorageMultisample(uint32_t target, int32_t samples, uint32_t format, int32_t width,
                                        int32_t height) noexcept;

// The multisample resolve: the read framebuffer's colour attachment 0 into the draw
// framebuffer's (both bound by the caller), whatever read buffer the program set on it,
// converted to the draw framebuffer's colour format, and within the scissor box when the
// scissor test is enabled. OpenGL ES 3 blits (EAGLContext::blitResolve); a context
// without blits copies (EAGLContext::copyResolve). The read and draw framebuffers stay
// bound as the caller left them.
void eaglResolveMultisampleFramebuffer() noexcept;

// glDiscardFramebufferEXT of the hosted program and of the present: the system's, which
// takes the APPLE read and draw targets from OpenGL ES 3 on; before that the draw target
// is GL_FRAMEBUFFER, and the read target is taken with its attachments checked, which
// keep their contents (a discard lets them).
void eaglDiscardFramebuffer(uint32_t target, int32_t count, const uint32_t* attachments) noexcept;

// Tests: refuse contexts of an API level (bit 1 << api), as a device without it would.
void eaglRefuseAPIs(uint32_t mask) noexcept;

}  // namespace quillon::platform
