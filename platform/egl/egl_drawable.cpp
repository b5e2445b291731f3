// The drawable of a layer: renderbuffer storage of its pixel size, the present that reads
// the renderbuffer back (rows turned so that the top is first), the multisample resolve,
// and the saving of the state they change.
#include <GLES3/gl31.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/egl/egl.h"
#include "platform/log/log.h"

namespace quillon::platform {
namespace {

GLint integer(GLenum name) noexcept {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Whether a multisample blit from the read framebuffer's colour attachment 0 into the
// draw framebuffer's may go straight: the system takes only identical formats for it.
bool sameColourFormat() noexcept {
  GLint type = GL_NONE;
  if (integer(GL_DRAW_FRAMEBUFFER_BINDING) == 0) return true;
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &type);
  if (type == GL_NONE) return true;
  for (GLenum name : {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                      GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                      GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING}) {
    GLint read = 0, draw = 0;
    glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name, &read);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name, &draw);
    if (read != draw) return false;
  }
  return true;
}

// The size and internal format of a renderbuffer's storage.
struct Storage {
  GLint width = 0, height = 0, format = 0;
  bool operator==(const Storage&) const = default;
};

// Binds the renderbuffer (the caller puts its own binding back) and reads its storage.
Storage storageOf(GLuint renderbuffer) noexcept {
  Storage s;
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &s.width);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &s.height);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &s.format);
  return s;
}

}  // namespace

int32_t EAGLContext::glesMajor() noexcept {
  int32_t major = major_.load(std::memory_order_relaxed);
  if (major != 0 || currentContext() != this) return major;
  // "OpenGL ES 3.2 ...", "OpenGL ES-CM 1.1 ...": the first digit. A query of the version
  // number would be an error on an OpenGL ES 1 or 2 context, and the error the program's.
  if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION)))
    for (; *text != '\0'; ++text)
      if (*text >= '1' && *text <= '9') {
        major = *text - '0';
        break;
      }
  major_.store(major, std::memory_order_relaxed);
  return major;
}

SavedGLState::SavedGLState(int32_t major) noexcept : es3_(major >= 3) {
  packAlignment_ = integer(GL_PACK_ALIGNMENT);
  renderbuffer_ = integer(GL_RENDERBUFFER_BINDING);
  scissor_ = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  if (es3_) {
    packRowLength_ = integer(GL_PACK_ROW_LENGTH);
    packSkipRows_ = integer(GL_PACK_SKIP_ROWS);
    packSkipPixels_ = integer(GL_PACK_SKIP_PIXELS);
    packBuffer_ = integer(GL_PIXEL_PACK_BUFFER_BINDING);
    readFramebuffer_ = integer(GL_READ_FRAMEBUFFER_BINDING);
    drawFramebuffer_ = integer(GL_DRAW_FRAMEBUFFER_BINDING);
  } else {
    // Before OpenGL ES 3 the system keeps a read binding but answers for the draw one
    // only: nothing here binds the read target there, and the draw one is put back alone.
    drawFramebuffer_ = integer(GL_FRAMEBUFFER_BINDING);
  }
}

SavedGLState::~SavedGLState() {
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer_));
  if (scissor_) glEnable(GL_SCISSOR_TEST);
  else glDisable(GL_SCISSOR_TEST);
  if (es3_) {
    glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength_);
    glPixelStorei(GL_PACK_SKIP_ROWS, packSkipRows_);
    glPixelStorei(GL_PACK_SKIP_PIXELS, packSkipPixels_);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer_));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer_));
  } else {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer_));
  }
}

void SavedGLState::packTightly() noexcept {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (!es3_) return;
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void SavedGLState::replaceFramebuffer(uint32_t from, uint32_t to) noexcept {
  if (from == to) return;
  if (GLuint(readFramebuffer_) == from) readFramebuffer_ = GLint(to);
  if (GLuint(drawFramebuffer_) == from) drawFramebuffer_ = GLint(to);
}

bool EAGLContext::renderbufferStorageFromDrawable(uint32_t target, uint32_t width, uint32_t height) noexcept {
  if (currentContext() != this || width == 0 || height == 0) return false;
  // A size the system refuses would leave an error in the program's error word: checked
  // first, and the storage read back after.
  const GLint most = integer(GL_MAX_RENDERBUFFER_SIZE);
  if (most <= 0 || width > uint32_t(most) || height > uint32_t(most)) return false;
  glRenderbufferStorage(target, GL_RGBA8, GLsizei(width), GLsizei(height));
  GLint w = 0, h = 0;
  glGetRenderbufferParameteriv(target, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(target, GL_RENDERBUFFER_HEIGHT, &h);
  return w == GLint(width) && h == GLint(height);
}

struct EAGLContext::ReadBack {
  GLuint renderbuffer;
  GLint width, height;
  uint8_t* pixels;  // RGBA rows packed tightly, the bottom one first
};

void EAGLContext::readBack(EAGLContext& c, void* arg) noexcept {
  const ReadBack& r = *static_cast<const ReadBack*>(arg);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, c.helperFramebuffers_[0]);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, r.renderbuffer);
  glReadPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, r.pixels);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
}

CGImageRef EAGLContext::presentRenderbuffer(uint32_t target) noexcept {
  if (currentContext() != this) return nullptr;
  GLint renderbuffer = 0, width = 0, height = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  if (renderbuffer == 0) return nullptr;
  glGetRenderbufferParameteriv(target, GL_RENDERBUFFER_WIDTH, &width);
  glGetRenderbufferParameteriv(target, GL_RENDERBUFFER_HEIGHT, &height);
  if (width <= 0 || height <= 0) return nullptr;
  try {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    bool read = false;
    if (glesMajor() < 3) {
      // The program's read framebuffer could not be put back (SavedGLState): the helper,
      // which shares the renderbuffer, reads it instead.
      ReadBack back{GLuint(renderbuffer), width, height, rgba.data()};
      std::lock_guard lock(helperMutex_);
      read = onHelper(&readBack, &back);
    }
    if (!read) {
      // The read-back goes into this buffer as it is, whatever the program left set.
      {
        SavedGLState saved(glesMajor());
        saved.packTightly();
        if (readFramebuffer_ == 0) glGenFramebuffers(1, &readFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, GLuint(renderbuffer));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      }
      // Without a helper the frame is still shown; the read framebuffer is the draw one.
      if (glesMajor() < 3) glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(integer(GL_FRAMEBUFFER_BINDING)));
    }
    auto pixels = std::make_shared<std::vector<uint32_t>>(size_t(width) * size_t(height));
    for (GLint y = 0; y < height; ++y) {
      const uint8_t* src = rgba.data() + size_t(height - 1 - y) * size_t(width) * 4;
      uint32_t* dst = pixels->data() + size_t(y) * size_t(width);
      for (GLint x = 0; x < width; ++x, src += 4)
        dst[x] = 0xFF000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    }
    auto image = std::make_shared<CGImage>();
    image->width = uint32_t(width);
    image->height = uint32_t(height);
    image->pitch = uint32_t(width) * 4;
    image->pixels = pixels->data();
    image->storage = std::move(pixels);
    return image;
  } catch (...) {
    return nullptr;
  }
}

// The colour attachment a copying resolve writes, the size it copies and the program's
// scissor box, which limits the copy as it limits a blit.
struct EAGLContext::CopyTarget {
  GLint type = GL_NONE, name = 0, level = 0;
  GLint width = 0, height = 0;
  bool scissor = false;
  GLint box[4] = {0, 0, 0, 0};
  const void* pixels = nullptr;  // the read framebuffer's, RGBA rows packed tightly
};

void EAGLContext::sizeAndScratch(EAGLContext& c, void* arg) noexcept {
  CopyTarget& t = *static_cast<CopyTarget*>(arg);
  if (t.type == GL_RENDERBUFFER) {
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(t.name));
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &t.width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &t.height);
  } else {
    glBindTexture(GL_TEXTURE_2D, GLuint(t.name));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, t.level, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, t.level, GL_TEXTURE_HEIGHT, &t.height);
  }
  if (t.width <= 0 || t.height <= 0) return;
  if (c.scratch_ == 0) glGenTextures(1, &c.scratch_);
  glBindTexture(GL_TEXTURE_2D, c.scratch_);
  if (c.scratchWidth_ != t.width || c.scratchHeight_ != t.height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    c.scratchWidth_ = t.width;
    c.scratchHeight_ = t.height;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void EAGLContext::blitScratch(EAGLContext& c, void* arg) noexcept {
  const CopyTarget& t = *static_cast<const CopyTarget*>(arg);
  glBindTexture(GL_TEXTURE_2D, c.scratch_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, c.helperFramebuffers_[0]);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.scratch_, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.helperFramebuffers_[1]);
  if (t.type == GL_RENDERBUFFER)
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, GLuint(t.name));
  else
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GLuint(t.name), t.level);
  if (t.scissor) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(t.box[0], t.box[1], t.box[2], t.box[3]);
  }
  glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glDisable(GL_SCISSOR_TEST);
  // The helper's framebuffers hold no image between resolves: neither the program's
  // buffer nor the scratch texture, which goes with the shared objects.
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFinish();
}

void EAGLContext::copyResolve() noexcept {
  if (currentContext() != this || integer(GL_FRAMEBUFFER_BINDING) == 0) return;
  // Where the copy goes: colour attachment 0 of the bound (draw) framebuffer, a
  // renderbuffer or a level of a 2D texture.
  CopyTarget target;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &target.type);
  if (target.type != GL_RENDERBUFFER && target.type != GL_TEXTURE) return;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &target.name);
  if (target.type == GL_TEXTURE) {
    GLint face = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
    if (face != 0) return;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &target.level);
  }
  target.scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  if (target.scissor) glGetIntegerv(GL_SCISSOR_BOX, target.box);
  std::lock_guard lock(helperMutex_);
  if (!onHelper(&sizeAndScratch, &target) || target.width <= 0 || target.height <= 0) return;
  // The read framebuffer, which this context cannot name: a read-back reads it without
  // naming it, into memory whatever packing the program left set.
  try {
    std::vector<uint8_t> pixels(size_t(target.width) * size_t(target.height) * 4);
    {
      SavedGLState saved(glesMajor());
      saved.packTightly();
      glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    target.pixels = pixels.data();
    onHelper(&blitScratch, &target);
  } catch (...) {
  }
}

void eaglRenderbufferStorageMultisample(uint32_t target, int32_t samples, uint32_t format, int32_t width,
                                        int32_t height) noexcept {
  EAGLContext* context = EAGLContext::currentContext();
  const int32_t major = context != nullptr ? context->glesMajor() : 0;
  if (major >= 3) {
    glRenderbufferStorageMultisample(target, samples, format, width, height);
    return;
  }
  if (context != nullptr && context->firstSingleSampleStorage()) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "glRenderbufferStorageMultisampleAPPLE: an OpenGL ES %d context cannot multisample: "
                  "single-sample storage, the picture is not antialiased",
                  major);
    logWrite(line);
  }
  glRenderbufferStorage(target, format, width, height);
}

void EAGLContext::blitResolve() noexcept {
  GLint type = 0, name = 0;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  if (type != GL_RENDERBUFFER) return;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
  const GLint bound = integer(GL_RENDERBUFFER_BINDING);
  const Storage samples = storageOf(GLuint(name));
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(bound));
  const auto blit = [&samples] {
    glBlitFramebuffer(0, 0, samples.width, samples.height, 0, 0, samples.width, samples.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  };
  // A blit reads through the read framebuffer's read buffer, which the program may have
  // set to none: the resolve reads colour attachment 0, and the program's setting is
  // put back.
  const GLint readBuffer = integer(GL_READ_BUFFER);
  if (readBuffer != GL_COLOR_ATTACHMENT0) glReadBuffer(GL_COLOR_ATTACHMENT0);
  if (sameColourFormat()) {
    blit();
  } else {
    // The samples are resolved into single-sample storage of their own format, which a
    // second blit converts into the draw framebuffer's. Both blits are scissored alike.
    const GLint read = integer(GL_READ_FRAMEBUFFER_BINDING), draw = integer(GL_DRAW_FRAMEBUFFER_BINDING);
    const bool made = resolveFramebuffer_ == 0;
    if (made) {
      glGenFramebuffers(1, &resolveFramebuffer_);
      glGenRenderbuffers(1, &resolveRenderbuffer_);
    }
    if (storageOf(resolveRenderbuffer_) != samples)
      glRenderbufferStorage(GL_RENDERBUFFER, GLenum(samples.format), samples.width, samples.height);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(bound));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
    if (made)
      glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveRenderbuffer_);
    blit();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    blit();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
  }
  if (readBuffer != GL_COLOR_ATTACHMENT0) glReadBuffer(GLenum(readBuffer));
}

void eaglResolveMultisampleFramebuffer() noexcept {
  EAGLContext* context = EAGLContext::currentContext();
  if (context == nullptr) return;
  if (context->glesMajor() >= 3) context->blitResolve();
  else context->copyResolve();
}

void eaglDiscardFramebuffer(uint32_t target, int32_t count, const uint32_t* attachments) noexcept {
  using Discard = void (*)(GLenum, GLsizei, const GLenum*);
  static const auto discard = reinterpret_cast<Discard>(eaglGetProcAddress("glDiscardFramebufferEXT"));
  if (discard == nullptr) return;
  EAGLContext* context = EAGLContext::currentContext();
  if ((target != GL_READ_FRAMEBUFFER && target != GL_DRAW_FRAMEBUFFER) || context == nullptr ||
      context->glesMajor() >= 3) {
    discard(target, count, attachments);
    return;
  }
  // Before OpenGL ES 3 the system takes GL_FRAMEBUFFER alone, which names the draw
  // framebuffer (and answers a negative count).
  if (target == GL_DRAW_FRAMEBUFFER || count < 0) {
    discard(GL_FRAMEBUFFER, count, attachments);
    return;
  }
  // The read framebuffer cannot be named there: its attachments are checked as a
  // framebuffer object's and keep their contents, which a discard allows.
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i] != GL_COLOR_ATTACHMENT0 && attachments[i] != GL_DEPTH_ATTACHMENT &&
        attachments[i] != GL_STENCIL_ATTACHMENT) {
      discard(GL_NONE, 0, nullptr);  // the system's GL_INVALID_ENUM, in the program's error word
      return;
    }
}

}  // namespace quillon::platform
