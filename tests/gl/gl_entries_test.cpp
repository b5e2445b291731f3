// The GL entry points: every forwarder resolved on an OpenGL ES 3 context, stacked
// arguments reaching the system, the entries that differ, the extension lookup and
// the asynchronous bind; the module's page counts them as its names file does.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/exports/exports.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/entry_answers.h"

// The generated entries, declared here with the types the system gives them.
extern "C" {
void qmoGlTexSubImage3D();
void qmoGlClearColor();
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

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page's figures are the names file's: how many entries forward, how many there
// are, how many do nothing, and each entry the module answers itself or leaves
// unavailable is named on the page.
TEST(GLEntriesPage, CountsAndNamesAreTheNamesFiles) {
  const std::string page = fileText(QUILLON_SOURCE_DIR "/docs/modules/gl.md");
  std::istringstream names(fileText(QUILLON_SOURCE_DIR "/display/gl/gl.names"));
  std::map<std::string, std::vector<std::string>> byKind;
  size_t total = 0;
  for (std::string line; std::getline(names, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, kind;
    ASSERT_TRUE(fields >> name >> kind) << line;
    byKind[kind].push_back(name);
    ++total;
  }
  EXPECT_EQ(byKind["forward"].size(), size_t(g_qmoGlProcCount));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, std::regex(R"((\d+) of the (\d+) GL entries)")));
  EXPECT_EQ(std::stoul(m[1]), byKind["forward"].size()) << "forwarders";
  EXPECT_EQ(std::stoul(m[2]), total) << "GL entries";
  ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(The (\d+) OpenGL ES 3\.1 entries)")));
  EXPECT_EQ(std::stoul(m[1]), byKind["noop"].size()) << "no-op entries";
  ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(The module's own\.\*\* (\d+) entries)")));
  EXPECT_EQ(std::stoul(m[1]), byKind["own"].size()) << "own entries";
  ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(The other\s+(\d+) are the unavailable)")));
  EXPECT_EQ(std::stoul(m[1]), byKind["unavailable"].size()) << "unavailable entries";
  EXPECT_EQ(byKind.size(), 4u) << "forward, noop, own, unavailable";
  for (const char* kind : {"own", "unavailable"})
    for (const std::string& name : byKind[kind])
      EXPECT_NE(page.find("`" + name + "`"), std::string::npos) << kind << " entry not on the page: " << name;
}

TEST_F(GLEntriesTest, EveryForwarderResolvesOnAnES3Context) {
  ASSERT_EQ(g_qmoGlProcCount, 328u);
  for (uint32_t i = 0; i < g_qmoGlProcCount; ++i) {
    void* system = pf::eaglGetProcAddress(g_qmoGlProcNames[i]);
    EXPECT_NE(system, nullptr) << g_qmoGlProcNames[i];
    EXPECT_EQ(g_qmoGlProcs[i], system) << g_qmoGlProcNames[i];
  }
  as<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>(qmoGlClearColor)(0.25f, 0.5f, 0.75f, 1.0f);
  GLfloat colour[4] = {};
  qmoGlGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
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

// Each OpenGL ES 3.1 entry (in Khronos's gl31.h and not in gl3.h) is exported and does
// nothing on a level-3 context: it answers 0 and raises no GL error.
TEST_F(GLEntriesTest, EveryOpenGLES31EntryDoesNothing) {
  const auto entries = [](const std::string& path) {
    std::set<std::string> found;
    const std::string text = fileText(path);
    const std::regex entry(R"(GL_APIENTRY (gl\w+))");
    for (std::sregex_iterator i(text.begin(), text.end(), entry), end; i != end; ++i) found.insert((*i)[1]);
    return found;
  };
  const std::set<std::string> es30 = entries("/usr/include/GLES3/gl3.h");
  std::vector<std::string> es31;
  for (const std::string& name : entries("/usr/include/GLES3/gl31.h"))
    if (es30.count(name) == 0) es31.push_back(name);
  ASSERT_EQ(es31.size(), 68u);
  for (const std::string& name : es31) {
    const qmoExportEntry* found = nullptr;
    for (const qmoExportEntry& e : g_qmoExportEntries)
      if (e.name != nullptr && name == e.name) found = &e;
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(reinterpret_cast<uint64_t (*)()>(found->function)(), 0u) << name;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << name;
  }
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
  // The setting absent (first, before any row sets it), each level, values other than 2
  // or 3, values that are no number, and levels the device lacks.
  const Case cases[] = {
      {nullptr, 0, "OpenGL ES 2.0 ", "OpenGL ES GLSL ES 1.00"},
      {"1", 0, "OpenGL ES-CM 1.1 ", nullptr},
      {"2", 0, "OpenGL ES 2.0 ", "OpenGL ES GLSL ES 1.00"},
      {"3", 0, "OpenGL ES 3.0 ", "OpenGL ES GLSL ES 3.00"},
      {"0", 0, "OpenGL ES-CM 1.1 ", nullptr},
      {"4", 0, "OpenGL ES-CM 1.1 ", nullptr},
      // Read as a number: one in hexadecimal, "on" as 1, and a value that is no number
      // counts as absent.
      {"0x3", 0, "OpenGL ES 3.0 ", "OpenGL ES GLSL ES 3.00"},
      {"on", 0, "OpenGL ES-CM 1.1 ", nullptr},
      {"true", 0, "OpenGL ES-CM 1.1 ", nullptr},
      {"three", 0, "OpenGL ES 2.0 ", "OpenGL ES GLSL ES 1.00"},
      {"3", 1u << 3, "OpenGL ES 2.0 ", "OpenGL ES GLSL ES 1.00"},
      {"2", 1u << 2, "OpenGL ES-CM 1.1 ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.version != nullptr ? c.version : "absent") << " refused " << c.refused);
    pf::eaglRefuseAPIs(c.refused);
    if (c.version != nullptr)
      startGL({{"SysGlesVersion", c.version}});
    else
      startGL();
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

// The version numbers say the level too, through every query the program has: a level-2
// context answers as OpenGL ES 2.0 does, which has no such numbers (GL_INVALID_ENUM, the
// value left as it was), a level-3 one 3 and 0; OpenGL ES 1 knows neither.
template <class Fn>
Fn exported(const char* name) {
  for (const qmoExportEntry& e : g_qmoExportEntries)
    if (std::strcmp(e.name, name) == 0) return reinterpret_cast<Fn>(e.function);
  return nullptr;
}

TEST_F(GLVersionTest, VersionNumbersSayTheLevelOfTheContext) {
  struct Case {
    const char* version;
    uint32_t refused;
    int32_t major, minor;  // -1: GL_INVALID_ENUM, the value untouched
  };
  const Case cases[] = {
      {"1", 0, -1, -1},
      {"2", 0, -1, -1},
      {"3", 0, 3, 0},
      {"3", 1u << 3, -1, -1},
  };
  const auto getInteger = exported<void (*)(GLenum, GLint*)>("glGetIntegerv");
  const auto getInteger64 = exported<void (*)(GLenum, GLint64*)>("glGetInteger64v");
  const auto getFloat = exported<void (*)(GLenum, GLfloat*)>("glGetFloatv");
  const auto getBoolean = exported<void (*)(GLenum, GLboolean*)>("glGetBooleanv");
  const auto getIntegerAt = exported<void (*)(GLenum, GLuint, GLint*)>("glGetIntegeri_v");
  const auto getInteger64At = exported<void (*)(GLenum, GLuint, GLint64*)>("glGetInteger64i_v");
  const auto getError = exported<GLenum (*)()>("glGetError");
  ASSERT_TRUE(getInteger && getInteger64 && getFloat && getBoolean && getIntegerAt && getInteger64At && getError);
  for (const Case& c : cases) {
    pf::eaglRefuseAPIs(c.refused);
    startGL({{"SysGlesVersion", c.version}});
    ASSERT_NE(createContext(), 0u);
    const int32_t level = view().m_Context()->API();
    for (const auto& [name, expected] : {std::pair{GLenum(GL_MAJOR_VERSION), c.major}, {GL_MINOR_VERSION, c.minor}}) {
      SCOPED_TRACE(::testing::Message() << "SysGlesVersion " << c.version << " refused " << c.refused << " level "
                                        << level << " name 0x" << std::hex << name);
      const GLenum error = expected < 0 ? GL_INVALID_ENUM : GL_NO_ERROR;
      GLint i = -7;
      getInteger(name, &i);
      EXPECT_EQ(getError(), error) << "glGetIntegerv";
      EXPECT_EQ(i, expected < 0 ? -7 : expected) << "glGetIntegerv";
      GLfloat f = -7.0f;
      getFloat(name, &f);
      EXPECT_EQ(getError(), error) << "glGetFloatv";
      EXPECT_EQ(f, expected < 0 ? -7.0f : GLfloat(expected)) << "glGetFloatv";
      GLboolean b = 77;
      getBoolean(name, &b);
      EXPECT_EQ(getError(), error) << "glGetBooleanv";
      EXPECT_EQ(b, expected < 0 ? 77 : (expected != 0 ? GL_TRUE : GL_FALSE)) << "glGetBooleanv";
      // OpenGL ES 1 has no 64-bit or indexed queries at all.
      if (level == 1) continue;
      GLint64 l = -7;
      getInteger64(name, &l);
      EXPECT_EQ(getError(), error) << "glGetInteger64v";
      EXPECT_EQ(l, expected < 0 ? -7 : expected) << "glGetInteger64v";
      // No indexed version numbers at any level.
      GLint ii = -7;
      getIntegerAt(name, 0, &ii);
      EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM)) << "glGetIntegeri_v";
      EXPECT_EQ(ii, -7) << "glGetIntegeri_v";
      GLint64 li = -7;
      getInteger64At(name, 0, &li);
      EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM)) << "glGetInteger64i_v";
      EXPECT_EQ(li, -7) << "glGetInteger64i_v";
    }
    // An error already pending is the one the program reads first, as with any query.
    if (c.major < 0 && level != 1) {
      glLineWidth(-1.0f);
      GLint i = -7;
      getInteger(GL_MAJOR_VERSION, &i);
      EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(i, -7);
    }
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// The registrations answer alike while the module runs and while it is off, a removal
// of NULL included.
TEST_F(GLEntriesTest, TheRegistrationsAnswerAlikeOnAndOff) {
  quillon::test::expectRegistrationAnswers(&qmoGLRegister, &qmoGLUnRegister, QMO_GL_CALLBACK_RESUME, 2, &qmoGLGetError,
                                           [] { qmoDeviceTerminate(QMO_MODULE_GL); });
}

// The ids at their edges, negative ones included.
TEST_F(GLEntriesTest, RegistrationIdsAtTheirEdges) {
  quillon::test::expectRegistrationIdEdges(&qmoGLRegister, &qmoGLUnRegister, 1, &qmoGLGetError);
}

}  // namespace
}  // namespace quillon::test
