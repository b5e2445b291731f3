// OpenGL ES on Mesa: a GL call from hosted code through veneer, thunk and forwarder
// against the same call made directly, and the milliseconds of a frame (clear, draw a
// triangle, present into the compositor) at two screen sizes. Prints the call ratio.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/hosted_fibre.h"
#include "bench/time_reporter.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/fibre/fibre.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread.h"
#include "display/gl/gl.h"
#include "display/gl/gl_platform.h"
#include "platform/egl/egl.h"
#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

extern "C" void qmoGlGetError();

namespace {

namespace pf = quillon::platform;

void startRuntime() {
  static const bool started = [] {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    qmoDeviceInit(0);
    qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE);
    qmoGlobalUnlock();
    qmoStackSwitchReadConfig();
    pf::RunLoop::main().bindToCurrentThread();
    return true;
  }();
  (void)started;
}

// A context current on this thread with the forwarders resolved.
bool currentContext() {
  static std::shared_ptr<pf::EAGLContext> context = [] {
    auto c = pf::EAGLContext::initWithAPI(3);
    if (c && pf::EAGLContext::setCurrentContext(c.get())) qmoGLResolveProcs();
    return c;
  }();
  return context != nullptr;
}

using quillon::bench::onHostedFibre;

void BM_GLCallThroughBoundary(benchmark::State& state) {
  startRuntime();
  if (!currentContext()) return state.SkipWithError("no OpenGL ES context");
  // As the export table makes it: result 4 bytes, no global lock.
  auto fn = reinterpret_cast<GLenum (*)()>(
      qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(&qmoGlGetError), 4, 0, 1));
  onHostedFibre(state, [fn](benchmark::State& s) {
    GLenum e = 0;
    for (auto _ : s) e |= fn();
    benchmark::DoNotOptimize(e);
  });
}

void BM_GLCallDirect(benchmark::State& state) {
  startRuntime();
  if (!currentContext()) return state.SkipWithError("no OpenGL ES context");
  GLenum e = 0;
  for (auto _ : state) e |= glGetError();
  benchmark::DoNotOptimize(e);
}

// One frame at the screen's size: clear, a triangle, the present that reads the frame
// back into the view's layer and composites the screen.
void frame(benchmark::State& state) {
  const double w = double(state.range(0)), h = double(state.range(1));
  pf::UIScreen::mainScreen().configure(w, h, 1, 1);
  const pf::Rect bounds{{0, 0}, {w, h}};
  auto window = std::make_unique<pf::UIWindow>(bounds);
  window->makeKeyAndVisible();
  auto view = std::make_shared<quillon::gl::GLView>(bounds);
  window->addSubview(view);
  if (!view->createFramebuffer()) return state.SkipWithError("no framebuffer");
  const GLfloat corners[] = {-0.8f, -0.8f, 0.8f, -0.8f, 0.0f, 0.8f};
  const GLuint program = glCreateProgram();
  auto shader = [](GLenum type, const char* source) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
  };
  glAttachShader(program, shader(GL_VERTEX_SHADER, "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }"));
  glAttachShader(program, shader(GL_FRAGMENT_SHADER, "precision mediump float; void main() { gl_FragColor = vec4(1.0); }"));
  glBindAttribLocation(program, 0, "p");
  glLinkProgram(program);
  glUseProgram(program);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
  for (auto _ : state) {
    glClearColor(0.1f, 0.2f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    view->show();
  }
  glDeleteProgram(program);
  view->destroyFramebuffer();
  view->removeFromSuperview();
}

// On a thread of its own that is the UI thread and has no runtime record, as the
// shell's UI thread: the present's hand-over to the UI thread then runs in place.
void BM_Frame(benchmark::State& state) {
  startRuntime();
  std::thread ui([&state] {
    pf::RunLoop::main().bindToCurrentThread();
    frame(state);
  });
  ui.join();
}

BENCHMARK(BM_GLCallThroughBoundary);
BENCHMARK(BM_GLCallDirect);
BENCHMARK(BM_Frame)->Args({640, 960})->Args({2048, 1536})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double through = reporter.time("BM_GLCallThroughBoundary"), direct = reporter.time("BM_GLCallDirect");
  if (through > 0 && direct > 0)
    std::printf("%-26s / %-26s = %.2f\n", "BM_GLCallThroughBoundary", "BM_GLCallDirect", through / direct);
  return 0;
}
