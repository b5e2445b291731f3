/* OpenGL ES through the runtime's EGL: a context, a 3D texture region written with
   glTexSubImage3D (eleven arguments, three of them on the stack) and read back, a
   cleared frame swapped to the screen, the extension list, the asynchronous bind and
   the multisample storage handed out under its APPLE name. */
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include "quillon/gl.h"
#include "say.h"

typedef void (*BindAsync)(GLenum target, GLuint framebuffer);
typedef void (*WaitAsync)(void);
typedef void (*StorageMultisample)(GLenum target, GLsizei samples, GLenum format, GLsizei width, GLsizei height);

/* A hosted program has no C library: bytes are compared by hand. */
static int sameBytes(const unsigned char* a, const unsigned char* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

static int endsWith(const char* text, const char* tail) {
  int n = 0, m = 0;
  if (text == 0) return 0;
  while (text[n]) ++n;
  while (tail[m]) ++m;
  return n >= m && sameBytes((const unsigned char*)text + n - m, (const unsigned char*)tail, m);
}

int main(void) {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0, count = 0;
  const EGLBoolean initialised = eglInitialize(display, &major, &minor);
  EGLConfig config = 0;
  eglChooseConfig(display, 0, &config, 1, &count);
  EGLSurface surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)qmoGLGetNativeWindow(), 0);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, 0);
  say("gl: initialised, version, configs, context", 5, (int32_t)initialised, (int32_t)major, (int32_t)minor,
      (int32_t)count, (int32_t)(context != EGL_NO_CONTEXT));

  GLint view = -1;  /* the view's framebuffer, bound by the context's start */
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &view);
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_3D, texture);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
  unsigned char texels[32], back[16];
  for (int i = 0; i < 32; ++i) texels[i] = (unsigned char)(i * 7 + 1);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  int same = 1;
  for (int layer = 0; layer < 2; ++layer) {
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, layer);
    for (int i = 0; i < 16; ++i) back[i] = 0;
    glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, back);
    same = same && sameBytes(back, texels + layer * 16, 16);
  }
  say("gl: 3D region read back equal, error", 2, (int32_t)same, (int32_t)glGetError());

  BindAsync bindAsync = (BindAsync)eglGetProcAddress("glBindFramebufferAsyncQMO");
  WaitAsync waitAsync = (WaitAsync)eglGetProcAddress("glWaitForAsyncCommandCompletionQMO");
  GLint bound = -1;
  if (bindAsync && waitAsync) {
    bindAsync(GL_FRAMEBUFFER, (GLuint)view);
    waitAsync();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  }
  say("gl: extension listed, core name unknown, bound after wait", 3,
      (int32_t)endsWith((const char*)glGetString(GL_EXTENSIONS), " GL_QMO_async"),
      (int32_t)(eglGetProcAddress("glClear") == 0), (int32_t)(bound == view && view > 0));

  /* The APPLE multisample storage is the ES 3 one: the renderbuffer has its samples. */
  StorageMultisample storage = (StorageMultisample)eglGetProcAddress("glRenderbufferStorageMultisampleAPPLE");
  GLuint renderbuffer = 0;
  GLint samples = -1;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  if (storage) {
    storage(GL_RENDERBUFFER, 4, GL_RGBA8, 8, 8);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteRenderbuffers(1, &renderbuffer);
  say("gl: multisample storage by its APPLE name, samples, error", 2, (int32_t)samples, (int32_t)glGetError());

  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {0, 0, 0, 0};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  const EGLBoolean swapped = eglSwapBuffers(display, surface);
  say("gl: cleared green, swapped", 4, (int32_t)pixel[0], (int32_t)pixel[1], (int32_t)pixel[2], (int32_t)swapped);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  say("gl: terminated", 1, (int32_t)eglTerminate(display));
  return 0;
}
