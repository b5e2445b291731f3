// The GL entry points: every forwarder resolved on an OpenGL ES 3 context, stacked
// arguments reaching the system, the entries that differ, the extension lookup and
// the asynchronous bind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/gl/gl_fixture.h"

// The generated entries, declared here with the types the system gives them.
extern "C" {
void qmoGlTexSubImage3D();
void qmoGlClearColor();
void qmoGlGetFloatv();
uint64_t qmoGlDispatchCompute() noexcept;  // the no-op entries, as generated
uint64_t qmoGlCreateShaderProgramv() noexcept;
}

namespace quillon::test {
namespace {

namespace pf = quillon::platform;

template <class Fn>
Fn as(void (*entry)()) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(entry));
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class GLEntriesTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    startGL({{"SysGlesVersion", "3"}});
    ASSERT_NE(createContext(), 0u);
    ASSERT_EQ(view().m_Context()->API(), 3);
  }
};

TEST_F(GLEntriesTest, EveryForwarderResolvesOnAnES3Context) {
  ASSERT_EQ(g_qmoGlProcCount, 332u);
  for (uint32_t i = 0; i < g_qmoGlProcCount; ++i) {
    void* system = pf::eaglGetProcAddress(g_qmoGlProcNames[i]);
    EXPECT_NE(system, nullptr) << g_qmoGlProcNames[i];
    EXPECT_EQ(g_qmoGlProcs[i], system) << g_qmoGlProcNames[i];
  }
  as<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>(qmoGlClearColor)(0.25f, 0.5f, 0.75f, 1.0f);
  GLfloat colour[4] = {};
  as<void (*)(GLenum, GLfloat*)>(qmoGlGetFloatv)(GL_COLOR_CLEAR_VALUE, colour);
  EXPECT_EQ(colour[0], 0.25f);
  EXPECT_EQ(colour[2], 0.75f);
}

TEST_F(GLEntriesTest, TexSubImage3DStackedArgumentsReachTheSystem) {
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_3D, texture);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  uint8_t texels[2 * 2 * 2 * 4];
  for (size_t i = 0; i < sizeof texels; ++i) texels[i] = uint8_t(i * 7 + 1);
  // Eleven arguments: format, type and pixels go on the stack on both architectures.
  as<void (*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
      qmoGlTexSubImage3D)(GL_TEXTURE_3D, 0, 0, 0, 0, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  for (GLint layer = 0; layer < 2; ++layer) {
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, layer);
    uint8_t back[2 * 2 * 4] = {};
    glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(std::memcmp(back, texels + layer * sizeof back, sizeof back), 0) << layer;
  }
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

TEST_F(GLEntriesTest, EntriesThatDiffer) {
  const std::string extensions = reinterpret_cast<const char*>(qmoGlGetString(GL_EXTENSIONS));
  EXPECT_TRUE(endsWith(extensions, " GL_QMO_async")) << extensions;
  EXPECT_EQ(extensions.substr(0, extensions.size() - 13), reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  EXPECT_EQ(qmoGlGetString(GL_EXTENSIONS), qmoGlGetString(GL_EXTENSIONS)) << "made once";
  EXPECT_EQ(qmoGlGetString(GL_VENDOR), glGetString(GL_VENDOR));
  const std::string version = reinterpret_cast<const char*>(qmoGlGetString(GL_VERSION));
  EXPECT_EQ(version.rfind("OpenGL ES 3.0", 0), 0u) << version;
  EXPECT_EQ(qmoGlDispatchCompute(), 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(qmoGlCreateShaderProgramv(), 0u);
}

TEST_F(GLEntriesTest, ExtensionLookup) {
  EXPECT_EQ(qmoEglGetProcAddress("glClear"), nullptr);
  EXPECT_EQ(qmoEglGetProcAddress(nullptr), nullptr);
  EXPECT_EQ(qmoEglGetProcAddress("glGenVertexArraysOESX"), nullptr);
  void* vao = qmoEglGetProcAddress("glGenVertexArraysOES");
  EXPECT_NE(vao, nullptr);
  EXPECT_EQ(qmoEglGetProcAddress("glGenVertexArraysOES"), vao);
  for (const char* name : {"glBindFramebufferAsyncQMO", "glWaitForAsyncCommandCompletionQMO",
                           "glResolveMultisampleFramebufferAPPLE", "glDiscardFramebufferEXT", "glIsVertexArrayOES"})
    EXPECT_NE(qmoEglGetProcAddress(name), nullptr) << name;
}

TEST_F(GLEntriesTest, AsynchronousBindIsCertainAfterTheWait) {
  glWaitForAsyncCommandCompletionQMO();  // nothing pending: returns at once
  GLuint framebuffers[2] = {};
  glGenFramebuffers(2, framebuffers);
  glBindFramebufferAsyncQMO(GL_FRAMEBUFFER, framebuffers[0]);
  glBindFramebufferAsyncQMO(GL_FRAMEBUFFER, framebuffers[1]);
  glWaitForAsyncCommandCompletionQMO();
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(GLuint(bound), framebuffers[1]);
  glDeleteFramebuffers(2, framebuffers);
}

TEST_F(GLEntriesTest, ExtensionStringFromTwoThreads) {
  std::string other;
  std::thread t([&other] {
    // A context of its own: a context is current on one thread at a time.
    std::shared_ptr<pf::EAGLContext> context = pf::EAGLContext::initWithAPI(3);
    ASSERT_TRUE(context && pf::EAGLContext::setCurrentContext(context.get()));
    for (int i = 0; i < 50; ++i) other = reinterpret_cast<const char*>(qmoGlGetString(GL_EXTENSIONS));
    pf::EAGLContext::setCurrentContext(nullptr);
  });
  std::string mine;
  for (int i = 0; i < 50; ++i) mine = reinterpret_cast<const char*>(qmoGlGetString(GL_EXTENSIONS));
  t.join();
  EXPECT_EQ(other, mine);
  EXPECT_TRUE(endsWith(mine, " GL_QMO_async"));
}

// The version texts say the level the context was made at, whatever more the system has:
// the rest of the system's text follows the number unchanged.
using GLVersionTest = GLFixture;

TEST_F(GLVersionTest, VersionTextsSayTheLevelOfTheContext) {
  struct Case {
    const char* version;
    uint32_t refused;   // levels the device lacks
    const char* gl;     // the version text's start
    const char* glsl;   // the shading language's, null: none
  };
  const Case cases[] = {
      {"1", 0, "OpenGL ES-CM 1.1 ", nullptr},
      {"2", 0, "OpenGL ES 2.0 ", "OpenGL ES GLSL ES 1.00"},
      {"3", 0, "OpenGL ES 3.0 ", "OpenGL ES GLSL ES 3.00"},
      {"3", 1u << 3, "OpenGL ES 2.0 ", "OpenGL ES GLSL ES 1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.version << " refused " << c.refused);
    pf::eaglRefuseAPIs(c.refused);
    startGL({{"SysGlesVersion", c.version}});
    ASSERT_NE(createContext(), 0u);
    const auto* version = reinterpret_cast<const char*>(qmoGlGetString(GL_VERSION));
    const auto* system = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(std::string(version).starts_with(c.gl)) << version;
    const size_t number = std::strlen(c.gl);
    EXPECT_EQ(std::string(version).substr(number), std::string(system).substr(number));
    EXPECT_EQ(qmoGlGetString(GL_VERSION), qmoGlGetString(GL_VERSION)) << "made once";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // OpenGL ES 1 has no shading language: the system's answer, null and its error.
    const auto* glsl = reinterpret_cast<const char*>(qmoGlGetString(GL_SHADING_LANGUAGE_VERSION));
    if (c.glsl == nullptr) EXPECT_EQ(glsl, nullptr);
    else EXPECT_STREQ(glsl, c.glsl);
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

}  // namespace
}  // namespace quillon::test
