/* The GL sample: OpenGL ES 2 through the runtime's EGL. A shaded triangle turns on a
   blue background for its first frames and then until the screen is touched; then the
   background turns red and the program draws its last frames and ends. */
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "quillon/quillon.h"

/* The loop stops after at most 1120 frames, touched or not. A touch during frame 5 turns the
   background red from frame 30 and ends the run after 150 frames; one during frame 1099 leaves
   room for only 20 red frames. */
enum { INTRO_FRAMES = 30, WAIT_FRAMES = 1000, AFTER_TOUCH_FRAMES = 120, FRAME_MS = 16 };

static const char* const kVertex =
    "attribute vec2 p; attribute vec3 c; uniform float a; varying vec3 v;\n"
    "void main() { float s = sin(a), k = cos(a);\n"
    "  gl_Position = vec4(k * p.x - s * p.y, s * p.x + k * p.y, 0.0, 1.0); v = c; }\n";
static const char* const kFragment = "precision mediump float; varying vec3 v; void main() { gl_FragColor = vec4(v, 1.0); }\n";

static const GLfloat kCorners[] = {0.0f, 0.6f, -0.52f, -0.3f, 0.52f, -0.3f};
static const GLfloat kColours[] = {1.0f, 0.9f, 0.2f, 0.2f, 1.0f, 0.4f, 1.0f, 1.0f, 1.0f};

/* Set by the first press and never cleared: it picks the background, starts the countdown and
   decides the exit value. */
static volatile int32_t gTouched;

static int32_t onTouch(void* systemData, void* userData) {
  const qmoPointerTouchEvent* e = (const qmoPointerTouchEvent*)systemData;
  (void)userData;
  /* Releases are passed over, and later presses are too, so the log line appears once. */
  if (e != 0 && e->pressed && !gTouched) {
    gTouched = 1;
    qmoDebugOutputString("gl sample: touched");
  }
  return 0;
}

static GLuint shader(GLenum type, const char* source) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, 0);
  glCompileShader(s);
  return s;
}

int main(void) {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLConfig config = 0;
  EGLint count = 0;
  eglInitialize(display, 0, 0);
  eglChooseConfig(display, 0, &config, 1, &count);
  EGLSurface surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)qmoGLGetNativeWindow(), 0);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, 0);
  if (context == EGL_NO_CONTEXT) {
    qmoDebugOutputString("gl sample: no OpenGL ES context");
    return 1;
  }
  /* The GL calls below act on the current context, so this has to come before them. */
  eglMakeCurrent(display, surface, surface, context);
  EGLint width = 0, height = 0;
  eglQuerySurface(display, surface, EGL_WIDTH, &width);
  eglQuerySurface(display, surface, EGL_HEIGHT, &height);
  glViewport(0, 0, width, height);

  const GLuint program = glCreateProgram();
  glAttachShader(program, shader(GL_VERTEX_SHADER, kVertex));
  glAttachShader(program, shader(GL_FRAGMENT_SHADER, kFragment));
  /* A bound location takes effect at the next link, so both are set before glLinkProgram; 0 and 1
     then match the array calls below. */
  glBindAttribLocation(program, 0, "p");
  glBindAttribLocation(program, 1, "c");
  glLinkProgram(program);
  glUseProgram(program);
  const GLint angle = glGetUniformLocation(program, "a");
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  /* With no buffer object bound, GL reads these arrays from program memory at each draw, so they
     must outlive the loop. Stride 0 means tightly packed. */
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kCorners);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, kColours);
  qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, 0);
  qmoDebugOutputString("gl sample: drawing");

  int frame = 0, left = AFTER_TOUCH_FRAMES;
  for (; frame < WAIT_FRAMES + AFTER_TOUCH_FRAMES && left > 0; ++frame) {
    /* An early touch is remembered but waits for the intro to end; left counts down only on red
       frames. */
    if (gTouched && frame >= INTRO_FRAMES) {
      glClearColor(0.6f, 0.05f, 0.05f, 1.0f);
      --left;
    } else {
      glClearColor(0.05f, 0.1f, 0.5f, 1.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    /* 0.05 radians a frame makes a full turn in about 126 frames. */
    glUniform1f(angle, (GLfloat)frame * 0.05f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    eglSwapBuffers(display, surface);
    qmoDeviceYield(FRAME_MS);
    if (qmoDeviceCheckQuitRequest()) break;
  }
  qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch);
  eglTerminate(display);
  qmoDebugOutputString(gTouched ? "gl sample: done after a touch" : "gl sample: done without a touch");
  /* 0 after a touch, 2 without one; 1 is kept for the missing context above. */
  return gTouched ? 0 : 2;
}
