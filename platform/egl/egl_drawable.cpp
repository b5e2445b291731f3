// The drawable of a layer: renderbuffer storage of its pixel size, the present that reads
// the renderbuffer back (rows turned so that the top is first), and the multisample resolve.
#include <GLES3/gl3.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/egl/egl.h"

namespace quillon::platform {
namespace {

// Separate read and draw framebuffers exist from OpenGL ES 3 on.
bool hasReadDrawTargets() noexcept {
  GLint major = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetError();  // an OpenGL ES 1 or 2 context does not know the query
  return major >= 3;
}

}  // namespace

bool EAGLContext::renderbufferStorageFromDrawable(uint32_t target, uint32_t width, uint32_t height) noexcept {
  if (currentContext() != this || width == 0 || height == 0) return false;
  glGetError();
  glRenderbufferStorage(target, GL_RGBA8, GLsizei(width), GLsizei(height));
  return glGetError() == GL_NO_ERROR;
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
    const bool split = hasReadDrawTargets();
    GLint draw = 0, read = 0, packAlignment = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &draw);
    if (split) glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    if (readFramebuffer_ == 0) glGenFramebuffers(1, &readFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, GLuint(renderbuffer));
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    if (split) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
      glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(draw));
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

void eaglResolveMultisampleFramebuffer() noexcept {
  GLint read = 0, type = 0, name = 0, width = 0, height = 0, bound = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  if (type != GL_RENDERBUFFER) return;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(name));
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(bound));
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace quillon::platform
