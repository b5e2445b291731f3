// Frames drawn on Mesa reach the screen: colours where they were drawn with the top row
// at the top, multisampled edges, stencil masking, a resize at the next swap.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/surface/surface.h"
#include "platform/log/log.h"
#include "tests/gl/gl_fixture.h"

namespace quillon::test {
namespace {

namespace pf = quillon::platform;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

GLuint compile(GLenum type, const char* source) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  return s;
}

// Draws triangles of one colour from x, y pairs in clip space.
void fill(const std::vector<float>& xy, float r, float g, float b) {
  const GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }"));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER,
                                  "precision mediump float; uniform vec4 c; void main() { gl_FragColor = c; }"));
  glBindAttribLocation(program, 0, "p");
  glLinkProgram(program);
  glUseProgram(program);
  glUniform4f(glGetUniformLocation(program, "c"), r, g, b, 1);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, xy.data());
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(xy.size() / 2));
  glDeleteProgram(program);
}

std::vector<float> rect(float x0, float y0, float x1, float y1) { return {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1}; }

void clear(float r, float g, float b) {
  glClearColor(r, g, b, 1);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

using GLRenderTest = GLFixture;

TEST_F(GLRenderTest, ClearDrawSwapShowsTheFrameTopRowFirst) {
  startGL();
  ASSERT_NE(createContext(), 0u);
  clear(1, 0, 0);
  fill({-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.6f}, 0, 1, 0);
  fill(rect(-1, 0.9f, 1, 1), 0, 0, 1);  // the top band
  const uint64_t before = pf::Compositor::main().frameCount();
  EXPECT_EQ(swap(), 1u);
  EXPECT_GT(pf::Compositor::main().frameCount(), before) << "the swap returns with the frame on screen";
  const pf::ScreenFrame f = screen();
  ASSERT_EQ(f.width, kGLScreenW);
  ASSERT_EQ(f.height, kGLScreenH);
  EXPECT_EQ(f.at(20, 30), kGreen);
  EXPECT_EQ(f.at(0, 59), kRed);
  EXPECT_EQ(f.at(39, 59), kRed);
  EXPECT_EQ(f.at(0, 0), kBlue);
  EXPECT_EQ(f.at(39, 0), kBlue);
  EXPECT_EQ(f.at(20, 10), kRed);
  EXPECT_EQ(qmoEglSwapBuffers(QMO_EGL_DISPLAY, 5), 0u);
}

// device.h: after the screen is laid out, qmoDeviceYieldUntilEvent does not wait until
// three shows or swaps have been made; each swap counts one of the three.
TEST_F(GLRenderTest, EachSwapCountsOneOfTheThreeFramesAfterALayout) {
  ASSERT_NE(createContext(), 0u);
  qmoDeviceSetUnYieldCounter();
  for (const int32_t left : {2, 1, 0, 0}) {
    EXPECT_EQ(swap(), 1u);
    EXPECT_EQ(g_qmoSurfaceGlobals.unYieldCounter.load(), left);
  }
}

TEST_F(GLRenderTest, MultisampledEdgesBlendSingleSampledDoNot) {
  struct Case {
    const char* sampleBuffers;
    const char* samples;
    bool blended;
  };
  // More samples than the system has: single-sampled, and no error left for the program.
  for (const Case& c : {Case{"1", "4", true}, Case{"0", "4", false}, Case{"1", "64", false}}) {
    SCOPED_TRACE(::testing::Message() << c.sampleBuffers << " " << c.samples);
    startGL({}, {{"EGL_SAMPLE_BUFFERS", c.sampleBuffers}, {"EGL_SAMPLES", c.samples}});
    ASSERT_NE(createContext(), 0u);
    EXPECT_EQ(view().m_UseMSAA, c.blended ? 4 : 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    clear(0, 0, 0);
    fill({-1, -1, 1, -1, -1, 1}, 1, 1, 1);  // a diagonal edge
    ASSERT_EQ(swap(), 1u);
    std::set<uint32_t> reds;
    for (uint32_t p : screen().pixels) reds.insert((p >> 16) & 0xFF);
    EXPECT_EQ(reds.size() > 2, c.blended) << reds.size();
    EXPECT_TRUE(reds.count(0) && reds.count(255));
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

TEST_F(GLRenderTest, StencilBitsAndMasking) {
  startGL({}, {{"EGL_STENCIL_SIZE", "8"}});
  ASSERT_NE(createContext(), 0u);
  GLint bits = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                        &bits);
  EXPECT_EQ(bits, 8);
  clear(1, 0, 0);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  fill(rect(-1, -1, 0, 1), 1, 1, 1);  // the left half, into the stencil only
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilFunc(GL_EQUAL, 1, 0xFF);
  fill(rect(-1, -1, 1, 1), 0, 1, 0);
  glDisable(GL_STENCIL_TEST);
  ASSERT_EQ(swap(), 1u);
  const pf::ScreenFrame f = screen();
  EXPECT_EQ(f.at(5, 30), kGreen);
  EXPECT_EQ(f.at(35, 30), kRed);
}

// On a context of each level a swap shows the frame and leaves the error word alone: no
// error of its own, and the program's pending one still there after it.
TEST_F(GLRenderTest, ASwapOnEachLevelLeavesTheErrorWordToTheProgram) {
  for (const char* version : {"1", "2", "3"}) {
    SCOPED_TRACE(version);
    startGL({{"SysGlesVersion", version}}, {{"EGL_SAMPLE_BUFFERS", "1"}});
    ASSERT_NE(createContext(), 0u);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(swap(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(screen().at(20, 30), kBlue);
    glEnable(0x7FFF);
    ASSERT_EQ(swap(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// The APPLE targets and the default framebuffer's attachment name of the discard.
constexpr GLenum kReadFramebufferAPPLE = 0x8CA8, kDrawFramebufferAPPLE = 0x8CA9, kColorEXT = 0x1800;

GLint integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

// The pixel at (x, y) of the read framebuffer, as the screen holds it.
uint32_t readPixel(GLint x, GLint y) {
  uint8_t p[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// How many pixels of the screen are not `colour` where inside(x, y) holds, in GL's
// coordinates (row 0 at the bottom), or not red elsewhere.
size_t wrongPixels(const std::function<bool(GLint, GLint)>& inside, uint32_t colour) {
  const pf::ScreenFrame frame = pf::Compositor::main().frame();
  size_t wrong = 0;
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x)
      wrong += frame.at(x, y) != (inside(GLint(x), GLint(frame.height - 1 - y)) ? colour : kRed);
  return wrong;
}

// A program's own framebuffer: colour of the format asked for and depth, of the screen's
// size unless another is asked for, with APPLE multisample storage of that many samples
// (0: single-sample storage). Bound as the framebuffer when made.
struct OwnFramebuffer {
  explicit OwnFramebuffer(GLenum format, GLsizei samples = 4, GLsizei width = kGLScreenW, GLsizei height = kGLScreenH) {
    glGenRenderbuffers(2, buffers);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const std::pair<GLenum, GLenum> storage[] = {{format, GL_COLOR_ATTACHMENT0},
                                                 {GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT}};
    for (size_t i = 0; i < 2; ++i) {
      glBindRenderbuffer(GL_RENDERBUFFER, buffers[i]);
      if (samples > 0)
        pf::eaglRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, storage[i].first, width, height);
      else
        glRenderbufferStorage(GL_RENDERBUFFER, storage[i].first, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, storage[i].second, GL_RENDERBUFFER, buffers[i]);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  ~OwnFramebuffer() {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(2, buffers);
  }
  OwnFramebuffer(const OwnFramebuffer&) = delete;
  OwnFramebuffer& operator=(const OwnFramebuffer&) = delete;
  // Resolves the samples as a program does: this as the read framebuffer, `view` as the
  // draw one.
  void resolveInto(GLint view) const {
    glBindFramebuffer(kReadFramebufferAPPLE, framebuffer);
    glBindFramebuffer(kDrawFramebufferAPPLE, GLuint(view));
    pf::eaglResolveMultisampleFramebuffer();
  }
  GLuint buffers[2] = {}, framebuffer = 0;
};

// A program's own multisample framebuffer, made through the APPLE pair and resolved into
// the view's framebuffer, reaches the screen on every level and in every colour format the
// storage takes; level 1, which cannot multisample, gives single-sample storage, a resolve
// that copies, and one log line. Level 2 multisamples, also on a device that cannot make
// level 3 contexts.
TEST_F(GLRenderTest, AProgramsOwnMultisampleFramebufferReachesTheScreenOnEachLevel) {
  struct Case {
    const char* version;
    GLenum format;
    size_t notAntialiasedLines;
    uint32_t refusedAPIs = 0;
  };
  constexpr uint32_t kNoES3 = 1u << 3;
  for (const Case& c : {Case{"1", GL_RGBA8, 1}, Case{"1", GL_RGB565, 1}, Case{"1", GL_RGB8, 1},
                        Case{"2", GL_RGBA8, 0}, Case{"2", GL_RGB565, 0}, Case{"2", GL_RGB8, 0},
                        Case{"2", GL_RGBA8, 0, kNoES3}, Case{"2", GL_RGB565, 0, kNoES3}, Case{"2", GL_RGB8, 0, kNoES3},
                        Case{"3", GL_RGBA8, 0}, Case{"3", GL_RGB565, 0}, Case{"3", GL_RGB8, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.version << " " << std::hex << c.format << " refused " << c.refusedAPIs);
    pf::eaglRefuseAPIs(c.refusedAPIs);
    startGL({{"SysGlesVersion", c.version}});
    ASSERT_NE(createContext(), 0u);
    pf::logClearCapture();
    const GLint viewFramebuffer = integer(GL_FRAMEBUFFER_BINDING);
    clear(1, 0, 0);
    ASSERT_EQ(swap(), 1u);
    {
      OwnFramebuffer own(c.format);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
      clear(0, 1, 0);
      own.resolveInto(viewFramebuffer);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(viewFramebuffer));
      ASSERT_EQ(swap(), 1u);
    }
    const pf::ScreenFrame frame = screen();
    const std::set<uint32_t> colours(frame.pixels.begin(), frame.pixels.end());
    EXPECT_EQ(colours, std::set<uint32_t>{kGreen});
    size_t lines = 0;
    for (const std::string& line : pf::logCapturedEntries()) lines += line.find("not antialiased") != std::string::npos;
    EXPECT_EQ(lines, c.notAntialiasedLines);
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// Every colour format the storage takes on a level is resolved into the view's
// framebuffer, converted to its format (a red-only format shows black for green); an
// integer format, which no blit converts to a normalised one, is the exception: the
// resolve raises GL_INVALID_OPERATION and the frame keeps what it had. The formats of
// OpenGL ES 2 and the OES storage extension are taken at every level.
TEST_F(GLRenderTest, EveryColourFormatTheStorageTakesIsResolvedButTheIntegerOnes) {
  constexpr uint32_t kBlack = 0xFF000000u;
  const struct {
    GLenum format;
    bool everyLevel;
    uint32_t colour;  // the screen after green is resolved onto red
    GLenum resolveError;
  } formats[] = {
      {GL_RGBA8, true, kGreen, GL_NO_ERROR},          {GL_RGB8, true, kGreen, GL_NO_ERROR},
      {GL_RGB565, true, kGreen, GL_NO_ERROR},         {GL_RGBA4, true, kGreen, GL_NO_ERROR},
      {GL_RGB5_A1, true, kGreen, GL_NO_ERROR},        {GL_RGB10_A2, false, kGreen, GL_NO_ERROR},
      {GL_SRGB8_ALPHA8, false, kGreen, GL_NO_ERROR},  {GL_R8, false, kBlack, GL_NO_ERROR},
      {GL_RG8, false, kGreen, GL_NO_ERROR},           {GL_R16F, false, kBlack, GL_NO_ERROR},
      {GL_RGBA16F, false, kGreen, GL_NO_ERROR},       {GL_R11F_G11F_B10F, false, kGreen, GL_NO_ERROR},
      {GL_RGBA32F, false, kGreen, GL_NO_ERROR},       {GL_R32F, false, kBlack, GL_NO_ERROR},
      {GL_RGBA8UI, false, kRed, GL_INVALID_OPERATION}, {GL_R8I, false, kRed, GL_INVALID_OPERATION},
      {GL_RGB10_A2UI, false, kRed, GL_INVALID_OPERATION},
  };
  for (const char* version : {"1", "2", "3"}) {
    size_t taken = 0;
    for (const auto& f : formats) {
      SCOPED_TRACE(::testing::Message() << version << " " << std::hex << f.format);
      startGL({{"SysGlesVersion", version}});
      ASSERT_NE(createContext(), 0u);
      const GLint viewFramebuffer = integer(GL_FRAMEBUFFER_BINDING);
      clear(1, 0, 0);
      ASSERT_EQ(swap(), 1u);
      {
        OwnFramebuffer own(f.format);
        const bool takes = glGetError() == GL_NO_ERROR;
        EXPECT_TRUE(takes || !f.everyLevel);
        if (takes) {
          ++taken;
          EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
          clear(0, 1, 0);
          while (glGetError() != GL_NO_ERROR) {
          }
          own.resolveInto(viewFramebuffer);
          EXPECT_EQ(glGetError(), f.resolveError);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(viewFramebuffer));
        ASSERT_EQ(swap(), 1u);
        if (takes) {
          const pf::ScreenFrame frame = screen();
          EXPECT_EQ(std::set<uint32_t>(frame.pixels.begin(), frame.pixels.end()), std::set<uint32_t>{f.colour});
        }
      }
      qmoEglTerminate(QMO_EGL_DISPLAY);
      qmoDeviceTerminate(QMO_MODULE_GL);
    }
    EXPECT_EQ(taken, std::string(version) == "1" ? 5u : std::size(formats));
  }
}

// Successive resolves on one OpenGL ES 3 context, each into a frame cleared red, reach the
// screen whatever the storage before them had: a size or colour format the resolve has not
// met yet (the step between formats takes new storage), or the one it met last.
TEST_F(GLRenderTest, SuccessiveResolvesFollowTheStorageOfTheSamples) {
  struct Step {
    GLenum format;
    GLsizei width, height;
    float r, g, b;
    uint32_t colour;
  };
  const Step steps[] = {
      {GL_RGB565, 20, 30, 0, 1, 0, kGreen},  // the first: new storage
      {GL_RGB565, 20, 30, 0, 0, 1, kBlue},   // the same again
      {GL_RGB565, 40, 60, 0, 1, 0, kGreen},  // larger
      {GL_RGB8, 10, 10, 0, 0, 1, kBlue},     // another format, smaller
      {GL_RGBA8, 40, 60, 0, 1, 0, kGreen},   // the view's own format: one blit
      {GL_RGB8, 30, 20, 0, 1, 0, kGreen},    // the format met before, another shape
  };
  startGL({{"SysGlesVersion", "3"}});
  ASSERT_NE(createContext(), 0u);
  const GLint viewFramebuffer = integer(GL_FRAMEBUFFER_BINDING);
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << std::hex << step.format << std::dec << " " << step.width << "x"
                                      << step.height);
    clear(1, 0, 0);
    {
      OwnFramebuffer own(step.format, 4, step.width, step.height);
      clear(step.r, step.g, step.b);
      own.resolveInto(viewFramebuffer);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(viewFramebuffer));
    }
    ASSERT_EQ(swap(), 1u);
    EXPECT_EQ(wrongPixels([&step](GLint x, GLint y) { return x < step.width && y < step.height; }, step.colour), 0u);
  }
}

// After the resolve the read and draw framebuffers are the ones the program bound, so that
// the usual next call, a discard of the APPLE read target, discards the program's
// multisample buffers and raises nothing. Where the read binding cannot be asked for
// (OpenGL ES 1), a read-back says which framebuffer it is.
TEST_F(GLRenderTest, AfterTheResolveTheProgramsFramebuffersStayBoundOnEachLevel) {
  struct Case {
    const char* version;
    bool readBindingAnswered;
  };
  for (const Case& c : {Case{"1", false}, Case{"2", true}, Case{"3", true}}) {
    SCOPED_TRACE(c.version);
    startGL({{"SysGlesVersion", c.version}});
    ASSERT_NE(createContext(), 0u);
    const GLint viewFramebuffer = integer(GL_FRAMEBUFFER_BINDING);
    {
      OwnFramebuffer own(GL_RGBA8);
      clear(0, 1, 0);
      own.resolveInto(viewFramebuffer);
      EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), viewFramebuffer);
      if (c.readBindingAnswered) {
        EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), GLint(own.framebuffer));
      } else {
        // The clear goes into the view's framebuffer; the read-back reads the program's.
        clear(0, 0, 1);
        EXPECT_EQ(readPixel(1, 1), kGreen);
      }
      const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
      pf::eaglDiscardFramebuffer(kReadFramebufferAPPLE, 2, attachments);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(viewFramebuffer));
    }
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// The discard takes the APPLE read and draw targets beside GL_FRAMEBUFFER on every level,
// and answers what it does not take as the extension does.
TEST_F(GLRenderTest, TheDiscardTakesTheAPPLETargetsOnEachLevel) {
  struct Row {
    GLenum target;
    GLsizei count;
    GLenum attachment;
    GLenum error;
  };
  const Row rows[] = {
      {kReadFramebufferAPPLE, 1, GL_COLOR_ATTACHMENT0, GL_NO_ERROR},
      {kReadFramebufferAPPLE, 1, GL_DEPTH_ATTACHMENT, GL_NO_ERROR},
      {kDrawFramebufferAPPLE, 1, GL_COLOR_ATTACHMENT0, GL_NO_ERROR},
      {kDrawFramebufferAPPLE, 1, GL_STENCIL_ATTACHMENT, GL_NO_ERROR},
      {GL_FRAMEBUFFER, 1, GL_DEPTH_ATTACHMENT, GL_NO_ERROR},
      {kReadFramebufferAPPLE, 0, GL_COLOR_ATTACHMENT0, GL_NO_ERROR},
      // A framebuffer object's attachments are named as such, not as the default one's.
      {kReadFramebufferAPPLE, 1, kColorEXT, GL_INVALID_ENUM},
      {kDrawFramebufferAPPLE, 1, kColorEXT, GL_INVALID_ENUM},
      {kReadFramebufferAPPLE, 1, GL_TEXTURE_2D, GL_INVALID_ENUM},
      {kReadFramebufferAPPLE, -1, GL_COLOR_ATTACHMENT0, GL_INVALID_VALUE},
      {kDrawFramebufferAPPLE, -1, GL_COLOR_ATTACHMENT0, GL_INVALID_VALUE},
      {GL_RENDERBUFFER, 1, GL_COLOR_ATTACHMENT0, GL_INVALID_ENUM},
  };
  for (const char* version : {"1", "2", "3"}) {
    SCOPED_TRACE(version);
    startGL({{"SysGlesVersion", version}});
    ASSERT_NE(createContext(), 0u);
    const GLint viewFramebuffer = integer(GL_FRAMEBUFFER_BINDING);
    {
      OwnFramebuffer own(GL_RGBA8);  // bound as read and draw framebuffer
      for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.target << " " << r.count << " " << r.attachment);
        pf::eaglDiscardFramebuffer(r.target, r.count, &r.attachment);
        EXPECT_EQ(glGetError(), r.error);
      }
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(viewFramebuffer));
    }
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// An enabled scissor test limits the resolve to its box on every level, the copying
// resolve of a context without multisampling included.
TEST_F(GLRenderTest, TheScissorBoxLimitsTheResolveOnEachLevel) {
  constexpr GLint kX = 10, kY = 20, kW = 5, kH = 6;
  for (const char* version : {"1", "2", "3"}) {
    SCOPED_TRACE(version);
    startGL({{"SysGlesVersion", version}});
    ASSERT_NE(createContext(), 0u);
    const GLint viewFramebuffer = integer(GL_FRAMEBUFFER_BINDING);
    clear(1, 0, 0);
    {
      OwnFramebuffer own(GL_RGBA8);
      clear(0, 1, 0);
      glScissor(kX, kY, kW, kH);
      glEnable(GL_SCISSOR_TEST);
      own.resolveInto(viewFramebuffer);
      glDisable(GL_SCISSOR_TEST);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(viewFramebuffer));
    }
    ASSERT_EQ(swap(), 1u);
    EXPECT_EQ(wrongPixels([](GLint x, GLint y) { return x >= kX && x < kX + kW && y >= kY && y < kY + kH; }, kGreen),
              0u);
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// A read framebuffer of the program's own stays bound through a present and through the
// rebuild of the view's buffers at a resize, on every level.
TEST_F(GLRenderTest, ThePresentAndAResizeLeaveTheProgramsReadFramebufferOnEachLevel) {
  info({"QuillonDisableLaunchImages = YES",
        "UISupportedInterfaceOrientations = [UIInterfaceOrientationPortrait, UIInterfaceOrientationLandscapeLeft]"});
  for (const char* version : {"1", "2", "3"}) {
    SCOPED_TRACE(version);
    startGL({{"SysGlesVersion", version}});
    ASSERT_NE(createContext(), 0u);
    ASSERT_EQ(swap(), 1u);  // and the rebuild the start leaves pending
    const GLint viewFramebuffer = integer(GL_FRAMEBUFFER_BINDING);
    {
      OwnFramebuffer own(GL_RGBA8, 0, 4, 4);
      clear(0, 1, 0);
      glBindFramebuffer(kDrawFramebufferAPPLE, GLuint(viewFramebuffer));
      clear(0, 0, 1);
      ASSERT_EQ(swap(), 1u);
      EXPECT_EQ(screen().at(1, 1), kBlue);
      EXPECT_EQ(readPixel(1, 1), kGreen) << "after the present";
      // Turned the other way: the buffers are rebuilt at the next swap.
      const int32_t width = view().m_BackingWidth;
      pf::UIDevice::currentDevice().changeOrientation(width == int32_t(kGLScreenW) ? pf::kOrientationLandscapeLeft
                                                                                   : pf::kOrientationPortrait);
      drain();
      ASSERT_EQ(swap(), 1u);
      ASSERT_NE(view().m_BackingWidth, width) << "resized";
      EXPECT_EQ(readPixel(1, 1), kGreen) << "after the resize";
      EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), viewFramebuffer);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// A read buffer of none that the program set on the framebuffer it draws into does not
// keep the frame from the screen, and is the program's again after the swap.
TEST_F(GLRenderTest, TheResolveReadsTheFrameWhateverReadBufferTheProgramSet) {
  startGL({{"SysGlesVersion", "3"}}, {{"EGL_SAMPLE_BUFFERS", "1"}});
  ASSERT_NE(createContext(), 0u);
  ASSERT_EQ(view().m_UseMSAA, 4);
  clear(1, 0, 0);
  ASSERT_EQ(swap(), 1u);
  glReadBuffer(GL_NONE);
  for (const auto& [r, g, b, colour] : {std::tuple{0.f, 1.f, 0.f, kGreen}, std::tuple{0.f, 0.f, 1.f, kBlue}}) {
    clear(r, g, b);
    ASSERT_EQ(swap(), 1u);
    const pf::ScreenFrame frame = screen();
    const std::set<uint32_t> colours(frame.pixels.begin(), frame.pixels.end());
    EXPECT_EQ(colours, std::set<uint32_t>{colour});
    GLint readBuffer = -1;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    EXPECT_EQ(readBuffer, GL_NONE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

int32_t gSizeEvents = 0;
int32_t countSizeEvent(void*, void*) {
  ++gSizeEvents;
  return 0;
}

TEST_F(GLRenderTest, LayoutChangeResizesAtTheNextSwapWithTheSizeEvent) {
  startGL();
  ASSERT_NE(createContext(), 0u);
  ASSERT_EQ(swap(), 1u);
  ASSERT_EQ(view().m_BackingWidth, int32_t(kGLScreenW));
  gSizeEvents = 0;
  // The runtime's own registration: this thread, the UI thread, has no thread record.
  ASSERT_EQ(qmoCallbacksRegisterInternal(QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_MAX, QMO_SURFACE_CALLBACK_SCREENSIZE,
                                         &countSizeEvent, nullptr, 0),
            QMO_SUCCESS);
  info({"QuillonDisableLaunchImages = YES",
        "UISupportedInterfaceOrientations = [UIInterfaceOrientationPortrait, UIInterfaceOrientationLandscapeLeft]"});
  pf::UIDevice::currentDevice().changeOrientation(pf::kOrientationLandscapeLeft);
  drain();
  EXPECT_EQ(view().m_BackingWidth, int32_t(kGLScreenW)) << "not before the swap";
  ASSERT_EQ(swap(), 1u);
  EXPECT_EQ(view().m_BackingWidth, int32_t(kGLScreenH));
  EXPECT_EQ(view().m_BackingHeight, int32_t(kGLScreenW));
  EXPECT_EQ(gSizeEvents, 1);
  int32_t width = 0, height = 0;
  EXPECT_EQ(qmoEglQuerySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3057, &width), 1u);  // EGL_WIDTH
  EXPECT_EQ(qmoEglQuerySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3056, &height), 1u);
  EXPECT_EQ(width, int32_t(kGLScreenH));
  EXPECT_EQ(height, int32_t(kGLScreenW));
  qmoCallbacksUnRegister(QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_MAX, QMO_SURFACE_CALLBACK_SCREENSIZE, &countSizeEvent,
                         nullptr);
}

TEST_F(GLRenderTest, EndingRemovesTheViewAndReleasesTheContext) {
  startGL();
  ASSERT_NE(createContext(), 0u);
  ASSERT_EQ(swap(), 1u);
  EXPECT_EQ(qmoEglTerminate(QMO_EGL_DISPLAY), 1u);
  EXPECT_FALSE(qmoGLIsStarted());
  EXPECT_EQ(delegate->m_GLView(), nullptr);
  EXPECT_EQ(pf::EAGLContext::currentContext(), nullptr);
}

}  // namespace
}  // namespace quillon::test
