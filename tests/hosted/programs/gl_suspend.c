/* The GL context across an application suspend, with SysGlesSuspendWithApp on: the
   program makes a context and a texture, registers the GL suspend and resume callbacks
   and shows its dialog (the script's sign); the script takes the application round a
   resign and back. Each callback says whether the context it runs with is the one made,
   and whether the texture is still there; after the resume the texture is drawn from
   again. */
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include "quillon/gl.h"
#include "say.h"

static EGLContext gContext;
static GLuint gTexture;
static volatile int gSuspends, gResumes;

static void look(const char* text) {
  say(text, 3, (int32_t)(eglGetCurrentContext() == gContext), (int32_t)glIsTexture(gTexture), (int32_t)glGetError());
}

static int32_t onSuspend(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ++gSuspends;
  look("gl suspend: suspend: the same context current, texture there, error");
  return 0;
}

static int32_t onResume(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ++gResumes;
  look("gl suspend: resume: the same context current, texture there, error");
  return 0;
}

int main(void) {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint count = 0;
  eglInitialize(display, 0, 0);
  EGLConfig config = 0;
  eglChooseConfig(display, 0, &config, 1, &count);
  EGLSurface surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)qmoGLGetNativeWindow(), 0);
  gContext = eglCreateContext(display, config, EGL_NO_CONTEXT, 0);
  eglMakeCurrent(display, surface, surface, gContext);
  glGenTextures(1, &gTexture);
  glBindTexture(GL_TEXTURE_2D, gTexture);
  const unsigned char texel[4] = {10, 20, 30, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  say("gl suspend: must suspend, context, texture", 3, qmoGLGetInt(QMO_GL_MUST_SUSPEND),
      (int32_t)(gContext != EGL_NO_CONTEXT), (int32_t)glIsTexture(gTexture));
  qmoGLRegister(QMO_GL_CALLBACK_SUSPEND, onSuspend, 0);
  qmoGLRegister(QMO_GL_CALLBACK_RESUME, onResume, 0);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "gl suspend: ready");
  for (int i = 0; i < 6000 && gResumes == 0; ++i) qmoDeviceYield(10);
  /* The texture made before the suspend is read back through a framebuffer. */
  GLuint framebuffer = 0;
  unsigned char back[4] = {0, 0, 0, 0};
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gTexture, 0);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, back);
  say("gl suspend: suspends, resumes, texel read back", 3, (int32_t)gSuspends, (int32_t)gResumes,
      (int32_t)(back[0] == 10 && back[1] == 20 && back[2] == 30 && back[3] == 255));
  return 0;
}
