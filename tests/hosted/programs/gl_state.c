/* eglSwapBuffers leaves the program's GL state as it found it: for each piece of state a
   present touches, the program sets it, draws a frame of one colour, swaps, and reads
   back the state, its own pending GL error and the frame on the screen. Built with the
   settings of an OpenGL ES 3 context with multisampled buffers (the present resolves as
   well as reads back), and of OpenGL ES 1 and 2 contexts with single-sampled ones, where
   the program uses only what its level has. Then the program's own multisample
   framebuffer through the APPLE pair, on every level. */
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include "quillon/ext.h"
#include "quillon/gl.h"
#include "quillon/testhooks.h"
#include "say.h"


static qmoTestFns hooks;
static EGLDisplay display;
static EGLSurface surface;
static int32_t drawnInto; /* the framebuffer bound when the context was made */

static int32_t integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

static int samePixel(const qmoTestScreenShot* shot, int32_t x, int32_t y, int r, int g, int b) {
  const uint8_t* p = shot->data + ((int64_t)y * shot->width + x) * 3;
  return p[0] == b && p[1] == g && p[2] == r;
}

/* Whether the pixel at (x, y) of the read framebuffer has the colour. */
static int32_t pixelIs(int32_t x, int32_t y, int r, int g, int b) {
  unsigned char p[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return p[0] == r && p[1] == g && p[2] == b;
}

/* Whether the screen shows the colour at its centre and at its four corners. */
static int32_t screenIs(int r, int g, int b) {
  qmoTestScreenShot* shot = hooks.TakeScreenShot();
  if (shot == 0) return 0;
  const int32_t w = shot->width, h = shot->height;
  const int same = samePixel(shot, w / 2, h / 2, r, g, b) && samePixel(shot, 0, 0, r, g, b) &&
                   samePixel(shot, w - 1, 0, r, g, b) && samePixel(shot, 0, h - 1, r, g, b) &&
                   samePixel(shot, w - 1, h - 1, r, g, b);
  hooks.ReleaseScreenShot(shot);
  return same;
}

static void clearTo(float r, float g, float b) {
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

static int32_t swap(void) { return (int32_t)eglSwapBuffers(display, surface); }

/* The read-back of a present must not follow the program's packing of pixels: before
   OpenGL ES 3, the alignment is all there is. */
static void packAlignment(void) {
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  clearTo(1, 0, 0);
  const int32_t swapped = swap();
  say("glstate: pack alignment: swapped, kept, error, frame red", 4, swapped,
      (int32_t)(integer(GL_PACK_ALIGNMENT) == 8), (int32_t)glGetError(), screenIs(255, 0, 0));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

static void packParameters(void) {
  glPixelStorei(GL_PACK_ROW_LENGTH, 16384);
  glPixelStorei(GL_PACK_SKIP_ROWS, 1000);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 7);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  clearTo(1, 0, 0);
  const int32_t swapped = swap();
  const int32_t kept = integer(GL_PACK_ROW_LENGTH) == 16384 && integer(GL_PACK_SKIP_ROWS) == 1000 &&
                       integer(GL_PACK_SKIP_PIXELS) == 7 && integer(GL_PACK_ALIGNMENT) == 8;
  say("glstate: pack parameters: swapped, kept, error, frame red", 4, swapped, kept, (int32_t)glGetError(),
      screenIs(255, 0, 0));
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

/* Nor go into a pixel-pack buffer the program left bound. */
static void packBuffer(void) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  glBufferData(GL_PIXEL_PACK_BUFFER, 16, 0, GL_STREAM_READ);
  clearTo(0, 1, 0);
  const int32_t swapped = swap();
  say("glstate: pack buffer: swapped, kept, error, frame green", 4, swapped,
      (int32_t)(integer(GL_PIXEL_PACK_BUFFER_BINDING) == (int32_t)buffer), (int32_t)glGetError(), screenIs(0, 255, 0));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
}

/* An error the program made before the swap is still its own to read after it. */
static void pendingError(void) {
  clearTo(0, 0, 1);
  glEnable(0x7FFF); /* GL_INVALID_ENUM */
  const int32_t swapped = swap();
  const int32_t first = (int32_t)glGetError();
  say("glstate: pending error: swapped, error, then, frame blue", 4, swapped, first, (int32_t)glGetError(),
      screenIs(0, 0, 255));
}

/* The renderbuffer and the read and draw framebuffers stay the program's. */
static void bindings(void) {
  const int32_t draw = integer(GL_DRAW_FRAMEBUFFER_BINDING);
  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  clearTo(1, 1, 0);
  const int32_t swapped = swap();
  say("glstate: bindings: swapped, renderbuffer, read, draw kept, error, frame yellow", 6, swapped,
      (int32_t)(integer(GL_RENDERBUFFER_BINDING) == (int32_t)renderbuffer),
      (int32_t)(integer(GL_READ_FRAMEBUFFER_BINDING) == (int32_t)framebuffer),
      (int32_t)(integer(GL_DRAW_FRAMEBUFFER_BINDING) == draw && draw > 0), (int32_t)glGetError(),
      screenIs(255, 255, 0));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)draw);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
}

/* Before OpenGL ES 3 only the draw framebuffer binding can be asked for: it, the read
   framebuffer (a read-back says which it is) and the renderbuffer stay the program's. */
static void singleBindings(void) {
  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 4, 4);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  clearTo(1, 0, 1);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER_APPLE, (GLuint)drawnInto);
  clearTo(1, 1, 0);
  const int32_t swapped = swap();
  say("glstate: bindings: swapped, renderbuffer, framebuffer, read framebuffer kept, error, frame yellow", 6, swapped,
      (int32_t)(integer(GL_RENDERBUFFER_BINDING) == (int32_t)renderbuffer),
      (int32_t)(integer(GL_FRAMEBUFFER_BINDING) == drawnInto && drawnInto > 0), pixelIs(0, 0, 255, 0, 255),
      (int32_t)glGetError(), screenIs(255, 255, 0));
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)drawnInto);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
}

/* A multisample framebuffer of the program's own through the APPLE pair, in RGB565,
   resolved into a single-sample RGBA8 one of its own with a scissor box enabled, and its
   colour discarded through the APPLE read target, as a device program does each frame:
   no error, the read and draw framebuffers still the program's (before OpenGL ES 3 a
   read-back says which the read one is), the box green and the rest still red. */
static void appleResolve(int32_t version) {
  PFNGLRENDERBUFFERSTORAGEMULTISAMPLEAPPLEPROC storage =
      (PFNGLRENDERBUFFERSTORAGEMULTISAMPLEAPPLEPROC)eglGetProcAddress("glRenderbufferStorageMultisampleAPPLE");
  PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC resolve =
      (PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC)eglGetProcAddress("glResolveMultisampleFramebufferAPPLE");
  PFNGLDISCARDFRAMEBUFFEREXTPROC discard = (PFNGLDISCARDFRAMEBUFFEREXTPROC)eglGetProcAddress("glDiscardFramebufferEXT");
  if (storage == 0 || resolve == 0 || discard == 0) {
    say("glstate: apple: no functions", 0);
    return;
  }
  GLuint renderbuffers[2] = {0, 0}, framebuffers[2] = {0, 0}; /* multisampled, single-sampled */
  glGenRenderbuffers(2, renderbuffers);
  glGenFramebuffers(2, framebuffers);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
  storage(GL_RENDERBUFFER, 4, GL_RGB565, 8, 8);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 8, 8);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  for (int i = 0; i < 2; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[i]);
    clearTo(i == 0 ? 0.0f : 1.0f, i == 0 ? 1.0f : 0.0f, 0);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER_APPLE, framebuffers[0]);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER_APPLE, framebuffers[1]);
  glScissor(2, 2, 4, 4);
  glEnable(GL_SCISSOR_TEST);
  resolve();
  glDisable(GL_SCISSOR_TEST);
  const int32_t drawKept = integer(GL_DRAW_FRAMEBUFFER_BINDING_APPLE) == (int32_t)framebuffers[1];
  const int32_t readKept = version >= QMO_GL_VERSION_ES2
                               ? integer(GL_READ_FRAMEBUFFER_BINDING_APPLE) == (int32_t)framebuffers[0]
                               : pixelIs(0, 0, 0, 255, 0);
  const GLenum colour = GL_COLOR_ATTACHMENT0;
  discard(GL_READ_FRAMEBUFFER_APPLE, 1, &colour);
  const int32_t error = (int32_t)glGetError();
  glBindFramebuffer(GL_READ_FRAMEBUFFER_APPLE, framebuffers[1]);
  say("glstate: apple resolve: error, draw kept, read kept, box green, rest red", 5, error, drawKept, readKept,
      pixelIs(2, 2, 0, 255, 0) && pixelIs(5, 5, 0, 255, 0),
      pixelIs(1, 1, 255, 0, 0) && pixelIs(6, 6, 255, 0, 0) && pixelIs(2, 6, 255, 0, 0));
  /* The draw target is discarded as well; the read binding may be asked for from
     OpenGL ES 2 on, before it is GL_INVALID_ENUM. */
  glGetError();
  discard(GL_DRAW_FRAMEBUFFER_APPLE, 1, &colour);
  const int32_t drawDiscarded = (int32_t)glGetError();
  integer(GL_READ_FRAMEBUFFER_BINDING_APPLE);
  say("glstate: apple: draw discarded, read binding asked, errors", 2, drawDiscarded, (int32_t)glGetError());
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)drawnInto);
  glDeleteFramebuffers(2, framebuffers);
  glDeleteRenderbuffers(2, renderbuffers);
}

/* A scissor box the program left enabled clips neither the resolve nor the frame: a red
   frame, then a green one with a small box enabled, shows green everywhere. */
static void scissor(void) {
  clearTo(1, 0, 0);
  swap();
  clearTo(0, 1, 0);
  glScissor(1, 2, 3, 4);
  glEnable(GL_SCISSOR_TEST);
  const int32_t swapped = swap();
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  say("glstate: scissor: swapped, enabled, box kept, error, frame green", 5, swapped,
      (int32_t)glIsEnabled(GL_SCISSOR_TEST), (int32_t)(box[0] == 1 && box[1] == 2 && box[2] == 3 && box[3] == 4),
      (int32_t)glGetError(), screenIs(0, 255, 0));
  glDisable(GL_SCISSOR_TEST);
}

int main(void) {
  if (qmoExtGet(QMO_TEST_EXT_NAME, &hooks, sizeof hooks) != QMO_SUCCESS) return say("glstate: no test hooks", 0), 1;
  display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint count = 0;
  eglInitialize(display, 0, 0);
  EGLConfig config = 0;
  eglChooseConfig(display, 0, &config, 1, &count);
  surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)qmoGLGetNativeWindow(), 0);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, 0);
  EGLint samples = 0;
  eglGetConfigAttrib(display, config, EGL_SAMPLES, &samples);
  const int32_t version = qmoGLGetInt(QMO_GL_VERSION);
  drawnInto = integer(GL_FRAMEBUFFER_BINDING);
  say("glstate: context, version, multisampled", 3, (int32_t)(context != EGL_NO_CONTEXT), version,
      (int32_t)(samples > 1));
  if (version >= QMO_GL_VERSION_ES3) {
    packParameters();
    packBuffer();
    pendingError();
    bindings();
  } else {
    packAlignment();
    pendingError();
    singleBindings();
  }
  scissor();
  appleResolve(version);
  eglTerminate(display);
  return 0;
}
