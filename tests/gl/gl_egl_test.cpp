// The hosted program's EGL: fixed handles, the sticky error word, the out-pointers, the
// configuration's answers, and the module's properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/log/log.h"

#include "tests/gl/gl_fixture.h"

namespace quillon::test {
namespace {

// Drives the qmoEgl and qmoGL entry points through the GL fixture and checks what they return,
// what they write and which error they leave. Apart from the module-off test, a test calls startGL
// with up to two lists of name and value pairs, SysGles settings first and EGL_ keys second, and
// then createContext where it needs a real context. Many answers depend on that order, because
// they come from the settings until a context exists and from the view afterwards. Tests that
// start GL several times in one body must end it before the next start. The two error words
// differ: EGL's survives being read, while qmoGLGetError is cleared by the read.
constexpr int32_t kSuccess = 0x3000, kBadAlloc = 0x3003, kBadConfig = 0x3005, kBadDisplay = 0x3008;

using EGLTest = GLFixture;

// The steps form one chain over a single error word, so their order matters: display 5 sets it,
// two good lookups leave it, config 99 replaces it, initialising resets it and a bad initialise
// sets it again.
TEST_F(EGLTest, ErrorWordIsStickyUntilADisplayInitialises) {
  startGL();
  // Only 0 and the native window are accepted here as the source of a display; 5 is neither, so
  // the handle is 0 and the error is recorded.
  EXPECT_EQ(qmoEglGetDisplay(5), 0u);
  EXPECT_EQ(qmoEglGetError(), kBadDisplay);
  EXPECT_EQ(qmoEglGetDisplay(0), QMO_EGL_DISPLAY);
  EXPECT_EQ(qmoEglGetDisplay(QMO_EGL_NATIVE_WINDOW), QMO_EGL_DISPLAY);
  // This is the second read of the same error, so it shows that neither reading the word nor a
  // later success clears it.
  EXPECT_EQ(qmoEglGetError(), kBadDisplay) << "success elsewhere leaves it";
  // The display is right and only config 99 is wrong, so the newer error must replace the
  // bad-display one still held.
  EXPECT_EQ(qmoEglCreateContext(QMO_EGL_DISPLAY, 99, 0, nullptr), 0u);
  EXPECT_EQ(qmoEglGetError(), kBadConfig);
  int32_t major = -1, minor = -1;
  EXPECT_EQ(qmoEglInitialize(QMO_EGL_DISPLAY, &major, &minor), 1u);
  EXPECT_EQ(qmoEglGetError(), kSuccess);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 3);
  // Both version pointers are optional; a null pair still counts as success.
  EXPECT_EQ(qmoEglInitialize(QMO_EGL_DISPLAY, nullptr, nullptr), 1u);
  // Display 7 fails after two successful initialises, which shows that success does not stop later
  // errors from being recorded.
  EXPECT_EQ(qmoEglInitialize(7, &major, &minor), 0u);
  EXPECT_EQ(qmoEglGetError(), kBadDisplay);
}

// The two listing calls treat size 0 differently: qmoEglGetConfigs succeeds and reports the count,
// while qmoEglChooseConfig fails.
TEST_F(EGLTest, ConfigsAndOutPointers) {
  startGL();
  uint64_t configs[2] = {0, 0};
  int32_t count = -1;
  // With size 0 the call only asks how many configurations there are, so count becomes 1 and the
  // array must keep its zeros.
  EXPECT_EQ(qmoEglGetConfigs(QMO_EGL_DISPLAY, configs, 0, &count), 1u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(configs[0], 0u) << "size 0 leaves the array";
  // The count pointer may be null as long as the array can take the handle.
  EXPECT_EQ(qmoEglGetConfigs(QMO_EGL_DISPLAY, configs, 2, nullptr), 1u);
  EXPECT_EQ(configs[0], QMO_EGL_CONFIG);
  EXPECT_EQ(qmoEglGetConfigs(3, nullptr, 0, &count), 0u);
  // count still held 1 from the first call, so reading 0 proves that a refused display also writes
  // the count.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(qmoEglChooseConfig(QMO_EGL_DISPLAY, nullptr, configs, 0, &count), 0u);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(qmoEglChooseConfig(QMO_EGL_DISPLAY, nullptr, configs, 1, nullptr), 1u);
  // Attribute 0x3020 is one the configuration does answer, so the failure comes from the null
  // out-pointer alone. The surface query below follows the same rule.
  EXPECT_EQ(qmoEglGetConfigAttrib(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, 0x3020, nullptr), 0u);
  EXPECT_EQ(qmoEglQuerySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3057, nullptr), 0u);
}

// EGL_SAMPLES is left out on purpose: with sample buffers on, attribute 0x3031 must still answer
// 4. The stencil of 8 also raises the depth answer from 16 to 24.
TEST_F(EGLTest, ConfigurationAttributesFollowTheBuffers) {
  startGL({}, {{"EGL_STENCIL_SIZE", "8"}, {"EGL_SAMPLE_BUFFERS", "1"}});
  struct Case {
    int32_t attribute;
    int32_t value;
    uint32_t result;
  };
  const Case cases[] = {
      {0x3020, 32, 1}, {0x3021, 8, 1}, {0x3022, 8, 1}, {0x3023, 8, 1}, {0x3024, 8, 1}, {0x3025, 24, 1},
      {0x3026, 8, 1},  {0x3031, 4, 1}, {0x3032, 1, 1}, {0x3033, 5, 1}, {0x3040, 4, 1},
      {0x3029, 0, 0},  // EGL_LEVEL: not answered
  };
  for (const Case& c : cases) {
    // Starting at -1 tells a written 0 from an untouched variable. The 0x3029 row needs this,
    // since it expects result 0 and yet a value of 0.
    int32_t value = -1;
    EXPECT_EQ(qmoEglGetConfigAttrib(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, c.attribute, &value), c.result) << c.attribute;
    EXPECT_EQ(value, c.value) << std::hex << c.attribute;
  }
  int32_t value = -1;
  // Config 14 is not the fixed handle, so even a known attribute fails and the value is set to 0.
  EXPECT_EQ(qmoEglGetConfigAttrib(QMO_EGL_DISPLAY, 14, 0x3020, &value), 0u);
  EXPECT_EQ(value, 0);
  // Without EGL_SAMPLES the level-2 context multisamples with 4 samples at least.
  ASSERT_NE(createContext(), 0u);
  // m_UseMSAA holds a number of samples rather than a yes or no: 4 here, and 0 when multisampling
  // is off.
  EXPECT_EQ(view().m_UseMSAA, 4);
  GLint sampleBuffers = -1, samples = -1;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(sampleBuffers, 1);
  // A driver may round the sample count up, so only the lower bound is checked.
  EXPECT_GE(samples, 4);
}

TEST_F(EGLTest, NoStencilAndNoMultisamplingWithoutTheKeys) {
  // A sample count of 0 wins over EGL_SAMPLE_BUFFERS being 1: both 0x3031 and 0x3032 must answer
  // 0. With no stencil key, depth is 16 and stencil 0.
  startGL({}, {{"EGL_SAMPLE_BUFFERS", "1"}, {"EGL_SAMPLES", "0"}});
  const std::pair<int32_t, int32_t> cases[] = {{0x3025, 16}, {0x3026, 0}, {0x3031, 0}, {0x3032, 0}};
  for (const auto& [attribute, expected] : cases) {
    int32_t value = -1;
    EXPECT_EQ(qmoEglGetConfigAttrib(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, attribute, &value), 1u);
    EXPECT_EQ(value, expected) << std::hex << attribute;
  }
  // ASSERT ends the test here if no context was made, since the next line reads the view.
  ASSERT_NE(createContext(), 0u);
  EXPECT_EQ(view().m_UseMSAA, 0);
}

// What eglGetConfigAttrib answers for samples, depth and stencil before the context is
// made (the settings, at every level) and once it is (the samples the view uses), and
// what the context's framebuffer holds: multisampling at levels 2 and 3 only, with at
// least the samples asked for and none when more are asked than the system has; depth
// and stencil as the stencil setting says, at every level.
TEST_F(EGLTest, ConfigAnswersAndTheBuffersFollowTheSettingsAndTheLevel) {
  // This first start serves only to learn the system's sample limit, which can be queried only
  // with a context current. The table below is built from it.
  startGL({{"SysGlesVersion", "3"}});
  ASSERT_NE(createContext(), 0u);
  GLint most = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &most);
  // Several rows ask for 4 samples and expect to get them, so a system with a lower limit stops
  // here instead of failing row by row.
  ASSERT_GE(most, 4);
  // EGL ends first and then the module, so that the loop can start GL again with other settings.
  // The same pair closes each round.
  qmoEglTerminate(QMO_EGL_DISPLAY);
  qmoDeviceTerminate(QMO_MODULE_GL);
  // With a limit of 4 this is "5": the configuration answers 5 before the context is made and 0
  // afterwards, because the request is dropped rather than lowered to the limit.
  const std::string tooMany = std::to_string(most + 1);

  struct Case {
    const char* level;
    const char* sampleBuffers;
    // An owned string, because some rows are computed from the limit at run time. The table
    // outlives the loop, so the c_str pointer given to startGL stays valid during each round.
    std::string samples;
    const char* stencil;
    int32_t eglSamplesBefore, eglSamplesAfter;  // EGL_SAMPLES; EGL_SAMPLE_BUFFERS is 1 when not 0
    bool multisampled;                           // the context's framebuffer
  };
  // Take the first row: level 1 with 4 samples answers 4 from the settings, then 0 once the
  // context exists, since level 1 does not multisample. At level 2 the same settings answer 4 both
  // times.
  const Case cases[] = {
      {"1", "1", "4", "0", 4, 0, false},
      {"1", "1", "2", "8", 2, 0, false},
      {"1", "0", "4", "8", 0, 0, false},
      {"2", "1", "4", "0", 4, 4, true},
      {"2", "0", "4", "8", 0, 0, false},
      {"3", "1", "4", "8", 4, 4, true},
      {"3", "1", "2", "0", 2, 2, true},
      {"3", "1", "0", "0", 0, 0, false},
      {"3", "1", tooMany, "0", most + 1, 0, false},
      {"2", "1", tooMany, "8", most + 1, 0, false},
      // The edges: all the system has, one sample, a negative count, and sample-buffer
      // settings other than 1.
      {"3", "1", std::to_string(most), "0", most, most, true},
      {"2", "1", "1", "0", 1, 1, true},
      {"3", "1", "-1", "0", -1, 0, false},
      {"2", "1", "-4", "8", -4, 0, false},
      {"3", "2", "4", "0", 4, 4, true},
      {"2", "-1", "2", "0", 2, 2, true},
      // Both are read as numbers ("on" and "true" 1, "off" and "false" 0): a sample-buffer
      // setting is on when not 0 (256 too), the stencil when 1 or more.
      {"2", "256", "4", "256", 4, 4, true},
      {"2", "on", "4", "on", 4, 4, true},
      {"3", "true", "2", "true", 2, 2, true},
      {"2", "0x101", "4", "-1", 4, 4, true},
      {"2", "off", "4", "off", 0, 0, false},
      // The stencil's edge: 1 is enough.
      {"1", "0", "4", "1", 0, 0, false},
      {"3", "0", "4", "1", 0, 0, false},
      {"3", "false", "4", "false", 0, 0, false},
  };
  // The check is an EXPECT because ASSERT's bare return does not compile in a lambda that returns
  // a value.
  const auto attribute = [](int32_t name) {
    int32_t value = -1;
    EXPECT_EQ(qmoEglGetConfigAttrib(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, name, &value), 1u) << std::hex << name;
    return value;
  };
  constexpr int32_t kDepth = 0x3025, kStencil = 0x3026, kSamples = 0x3031, kSampleBuffers = 0x3032;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << ", EGL_SAMPLE_BUFFERS " << c.sampleBuffers
                                      << ", EGL_SAMPLES " << c.samples << ", EGL_STENCIL_SIZE " << c.stencil);
    startGL({{"SysGlesVersion", c.level}},
            {{"EGL_SAMPLE_BUFFERS", c.sampleBuffers}, {"EGL_SAMPLES", c.samples.c_str()}, {"EGL_STENCIL_SIZE", c.stencil}});
    // Copied into a std::string so that == compares the text; on the const char* it would compare
    // addresses.
    const std::string stencilSetting = c.stencil;  // 1 or more: 1, 8, 256, on, true
    // This restates the expected rule for the values in the table. "-1", "0", "off" and "false"
    // fall through to no stencil, so -1 is off here although it counts as on for the sample
    // buffers.
    const bool stencil = stencilSetting == "1" || stencilSetting == "8" || stencilSetting == "256" ||
                         stencilSetting == "on" || stencilSetting == "true";
    // The false pass must come first, because one start serves both passes and the context made in
    // the second cannot be unmade for the first.
    for (const bool made : {false, true}) {
      SCOPED_TRACE(made ? "with the context" : "before the context");
      if (made) {
        ASSERT_NE(createContext(), 0u);
      }
      const int32_t samples = made ? c.eglSamplesAfter : c.eglSamplesBefore;
      // The sample-buffer answer follows the sample answer, so a setting of -1 samples gives 1
      // before the context and 0 after it, when the samples read 0.
      EXPECT_EQ(attribute(kSampleBuffers), samples != 0 ? 1 : 0);
      EXPECT_EQ(attribute(kSamples), samples);
      EXPECT_EQ(attribute(kDepth), stencil ? 24 : 16);
      EXPECT_EQ(attribute(kStencil), stencil ? 8 : 0);
    }
    GLint sampleBuffers = -1, samples = -1, depth = -1, stencilBits = -1;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    glGetIntegerv(GL_SAMPLES, &samples);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    // A refused query would leave its variable at -1 and raise an error, so this confirms that all
    // four names were accepted at the level under test.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(sampleBuffers, c.multisampled ? 1 : 0);
    if (c.multisampled) {
      EXPECT_GE(samples, c.eglSamplesAfter);
      // More than asked: Mesa's software renderer gives 4 for 2.
      if (c.samples == "2") {
        EXPECT_EQ(samples, 4);
      }
    } else {
      EXPECT_EQ(samples, 0);
    }
    // The framebuffer itself must hold the same depth and stencil that the configuration promised,
    // with or without multisampling.
    EXPECT_EQ(depth, stencil ? 24 : 16);
    EXPECT_EQ(stencilBits, stencil ? 8 : 0);
    qmoEglTerminate(QMO_EGL_DISPLAY);
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// The one configuration is chosen whatever the program asks for; where the settings give
// fewer buffers than it asks, one log line names the setting that would give them.
TEST_F(EGLTest, ChoosingAConfigurationNamesTheSettingThatWouldGiveWhatWasAsked) {
  constexpr int32_t kNone = 0x3038, kRed = 0x3024, kAlpha = 0x3021, kDepth = 0x3025, kStencil = 0x3026,
                    kSamples = 0x3031, kSampleBuffers = 0x3032, kDontCare = -1;
  struct Case {
    const char* stencil;
    const char* sampleBuffers;
    const char* samples;
    // Name and value pairs closed by kNone. Each row has at least one pair, which the trace
    // message relies on when it prints the first two entries.
    std::vector<int32_t> attributes;
    std::vector<const char*> named;  // in the one line, in this order; none: no line
  };
  // A depth of 24 names the stencil setting because that setting brings both: stencil 8 comes with
  // depth 24. Asking for 4 samples names EGL_SAMPLE_BUFFERS when only that is off, and EGL_SAMPLES
  // when the buffers are on with 2 samples. Red 10, depth 32 and stencil 16 log nothing, as no
  // setting provides them.
  const Case cases[] = {
      {"0", "0", "4", {kStencil, 8, kNone}, {"[GL] EGL_STENCIL_SIZE=8"}},
      {"8", "0", "4", {kStencil, 8, kNone}, {}},
      {"0", "0", "4", {kDepth, 24, kNone}, {"[GL] EGL_STENCIL_SIZE=8"}},
      {"0", "0", "4", {kSampleBuffers, 1, kSamples, 4, kNone}, {"[GL] EGL_SAMPLE_BUFFERS=1"}},
      {"0", "1", "4", {kSampleBuffers, 1, kSamples, 4, kNone}, {}},
      {"0", "1", "2", {kSamples, 4, kNone}, {"[GL] EGL_SAMPLES=4"}},
      {"0", "0", "4", {kStencil, 8, kSampleBuffers, 1, kNone}, {"[GL] EGL_STENCIL_SIZE=8", "[GL] EGL_SAMPLE_BUFFERS=1"}},
      // What the buffers have, what no setting gives, and what the program leaves open.
      {"0", "0", "4", {kRed, 8, kAlpha, 8, kDepth, 16, kStencil, 0, kSamples, 0, kNone}, {}},
      {"8", "1", "4", {kRed, 10, kDepth, 32, kStencil, 16, kNone}, {}},
      {"0", "0", "4", {kStencil, kDontCare, kSampleBuffers, kDontCare, kNone}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stencil << " " << c.sampleBuffers << " " << c.samples << " asked "
                                      << c.attributes[0] << "=" << c.attributes[1]);
    startGL({}, {{"EGL_STENCIL_SIZE", c.stencil}, {"EGL_SAMPLE_BUFFERS", c.sampleBuffers}, {"EGL_SAMPLES", c.samples}});
    // Drops what the earlier rounds and this start logged, so that a choice line from a previous
    // row cannot be counted for this one.
    platform::logClearCapture();
    uint64_t config = 0;
    int32_t count = 0;
    // The choice succeeds in each row, even when the configuration has less than was asked; the
    // log line is the only sign of the shortfall.
    EXPECT_EQ(qmoEglChooseConfig(QMO_EGL_DISPLAY, c.attributes.data(), &config, 1, &count), 1u);
    EXPECT_EQ(config, QMO_EGL_CONFIG);
    EXPECT_EQ(count, 1);
    // Only the choice's own lines: the GL view's thread may log meanwhile.
    std::vector<std::string> lines;
    for (const std::string& line : platform::logCapturedEntries())
      if (line.starts_with("eglChooseConfig: ")) lines.push_back(line);
    if (c.named.empty()) {
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // vector.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u);
      size_t at = 0;
      for (const char* setting : c.named) {
        // The search resumes from the last match, which enforces the order of the names. After a
        // miss the position is npos, so the names that follow fail as well.
        at = lines[0].find(setting, at);
        EXPECT_NE(at, std::string::npos) << setting << " in " << lines[0];
      }
    }
    // No context was made in this loop, so ending the module is enough before the next start.
    qmoDeviceTerminate(QMO_MODULE_GL);
  }
}

// The one configuration goes into an array of at least one, whatever the attributes
// ask; with no array, or a size below 1, the choice answers EGL_FALSE and count 0.
TEST_F(EGLTest, ChoosingAConfigurationNeedsAnArrayOfAtLeastOne) {
  startGL();
  const int32_t asked[] = {0x3026, 8, 0x3032, 1, 0x3038};
  struct Case {
    const char* what;
    uint64_t display;
    bool array;
    int32_t size;
    uint32_t result;
    int32_t count;
  };
  const Case cases[] = {
      {"one", QMO_EGL_DISPLAY, true, 1, 1, 1},
      {"two", QMO_EGL_DISPLAY, true, 2, 1, 1},
      {"no array", QMO_EGL_DISPLAY, false, 1, 0, 0},
      {"no array, size 0", QMO_EGL_DISPLAY, false, 0, 0, 0},
      {"size 0", QMO_EGL_DISPLAY, true, 0, 0, 0},
      {"size -1", QMO_EGL_DISPLAY, true, -1, 0, 0},
      {"another display", 3, true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case runs with and without attributes, to show that they have no effect on the result.
    // The cast gives both list elements one pointer type; a bare nullptr would stop the type from
    // being deduced.
    for (const int32_t* attributes : {static_cast<const int32_t*>(nullptr), asked}) {
      SCOPED_TRACE(::testing::Message() << c.what << (attributes != nullptr ? ", attributes" : ", none"));
      uint64_t configs[2] = {0, 0};
      // The starting value of -1 shows that the refused cases really write 0.
      int32_t count = -1;
      EXPECT_EQ(qmoEglChooseConfig(c.display, attributes, c.array ? configs : nullptr, c.size, &count), c.result);
      EXPECT_EQ(count, c.count);
      // A refused call must leave the array untouched. The second slot stays 0 even in the case
      // with size 2, as there is only one configuration to store.
      EXPECT_EQ(configs[0], c.result != 0 ? QMO_EGL_CONFIG : 0u);
      EXPECT_EQ(configs[1], 0u);
    }
  }
}

TEST_F(EGLTest, FixedAnswersAndCallsThatChangeNothing) {
  startGL();
  // Display 0 is accepted for this string, so the query does not depend on a valid display.
  EXPECT_STREQ(qmoEglQueryString(0, 0x3053), "Fallowmere3D (dummy iPhone impl)");
  EXPECT_STREQ(qmoEglQueryString(QMO_EGL_DISPLAY, 0x3054), "1.3");
  EXPECT_STREQ(qmoEglQueryString(QMO_EGL_DISPLAY, 0x3055), "");
  // An unknown name gives a null pointer, unlike 0x3055 above, which is known and gives an empty
  // string.
  EXPECT_EQ(qmoEglQueryString(QMO_EGL_DISPLAY, 0x3056), nullptr);
  // Creating a window surface returns the fixed handle even when the display, config and window
  // are all 0.
  EXPECT_EQ(qmoEglCreateWindowSurface(0, 0, 0, nullptr), QMO_EGL_SURFACE);
  EXPECT_EQ(qmoEglGetCurrentSurface(0), QMO_EGL_SURFACE);
  EXPECT_EQ(qmoEglGetCurrentDisplay(), QMO_EGL_DISPLAY);
  EXPECT_EQ(qmoGLGetNativeWindow(), QMO_EGL_NATIVE_WINDOW);
  EXPECT_EQ(qmoEglDestroySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE), 1u);
  EXPECT_EQ(qmoEglDestroySurface(QMO_EGL_DISPLAY, 3), 0u);
  // Braced initialisers run from left to right, so all these calls are made in the order written
  // before the first result is checked. Several pass 0 as a handle and must still return 1.
  const uint32_t noOps[] = {qmoEglReleaseThread(), qmoEglBindAPI(0x30A0), qmoEglWaitClient(),
                            qmoEglSurfaceAttrib(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0, 0),
                            qmoEglBindTexImage(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0),
                            qmoEglReleaseTexImage(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0),
                            qmoEglSwapInterval(QMO_EGL_DISPLAY, 1), qmoEglQueryContext(QMO_EGL_DISPLAY, 0, 0, nullptr),
                            qmoEglWaitGL(), qmoEglWaitNative(0), qmoEglCopyBuffers(QMO_EGL_DISPLAY, 0, 0)};
  for (uint32_t r : noOps) EXPECT_EQ(r, 1u);
  // These three kinds of surface are refused even with the right display and config, so 0 is their
  // fixed answer.
  EXPECT_EQ(qmoEglCreatePbufferSurface(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, nullptr), 0u);
  EXPECT_EQ(qmoEglCreatePixmapSurface(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, 0, nullptr), 0u);
  EXPECT_EQ(qmoEglCreatePbufferFromClientBuffer(QMO_EGL_DISPLAY, 0, 0, QMO_EGL_CONFIG, nullptr), 0u);
}

TEST_F(EGLTest, ContextIsRecordedAndMakeCurrentOnlyRecords) {
  startGL();
  ::testing::internal::CaptureStdout();
  // The capture surrounds this call alone, so the text compared next is what making the context
  // printed.
  const uint64_t context = createContext();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "qmoGL_start\n") << "the start of GL says so on standard output";
  ASSERT_NE(context, 0u);
  EXPECT_EQ(qmoEglGetCurrentContext(), context);
  // Destroying the context reports success, yet eglMakeCurrent is what changes the recorded
  // context; the handle is used again below.
  EXPECT_EQ(qmoEglDestroyContext(QMO_EGL_DISPLAY, context), 1u);
  EXPECT_EQ(qmoEglMakeCurrent(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, QMO_EGL_SURFACE, 0), 1u);
  EXPECT_EQ(qmoEglGetCurrentContext(), 0u);
  EXPECT_NE(platform::EAGLContext::currentContext(), nullptr) << "the platform context stays current";
  // Display 4 is refused. The next call passes the same context with the right display and no
  // surfaces, and that is accepted.
  EXPECT_EQ(qmoEglMakeCurrent(4, 0, 0, context), 0u);
  EXPECT_EQ(qmoEglMakeCurrent(QMO_EGL_DISPLAY, 0, 0, context), 1u);
  // A second context is the same one, its view on top again with new buffers.
  EXPECT_EQ(createContext(), context);
  // The last subview is the topmost one, so the view must be at the back of the list after the
  // second creation.
  EXPECT_EQ(delegate->m_View()->subviews().back().get(), &view());
  EXPECT_EQ(view().m_created, 1);
  int32_t width = 0, height = 0;
  EXPECT_EQ(qmoEglQuerySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3057, &width), 1u);
  EXPECT_EQ(qmoEglQuerySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3056, &height), 1u);
  EXPECT_EQ(width, int32_t(kGLScreenW));
  EXPECT_EQ(height, int32_t(kGLScreenH));
}

TEST_F(EGLTest, ContextThatCannotBeMadeIsNoContext) {
  // 0xE has bits 1, 2 and 3 set, one for each API level, so no level is left to fall back to.
  platform::eaglRefuseAPIs(0xE);
  startGL();
  EXPECT_EQ(createContext(), 0u);
  EXPECT_EQ(qmoEglGetError(), kBadAlloc);
  EXPECT_EQ(qmoGLGetInt(0), int32_t(QMO_GL_VERSION_ES1)) << "the last level tried";
}

TEST_F(EGLTest, VersionFromTheSettingThenFromTheContext) {
  // Only bit 3 is set, so level 3 is refused while level 2 can still be made.
  platform::eaglRefuseAPIs(1u << 3);
  startGL({{"SysGlesVersion", "3"}});
  // Before a context exists the version is the one the setting asks for, even though that level
  // will be refused.
  EXPECT_EQ(qmoGLGetInt(0), int32_t(QMO_GL_VERSION_ES3));
  EXPECT_EQ(qmoGLGetInt(1), 0x103);
  ASSERT_NE(createContext(), 0u);
  EXPECT_EQ(qmoGLGetInt(0), int32_t(QMO_GL_VERSION_ES2)) << "no OpenGL ES 3: falls back to 2";
  EXPECT_EQ(view().m_Context()->API(), 2);
}

// eglTerminate ends OpenGL ES but none of the fixed handles: each entry that takes the
// display, the config, the surface or the context answers after it as before it, the
// ended context still recorded as current until eglMakeCurrent records another; only
// the surface's size reads 0 until a context is made again.
TEST_F(EGLTest, AfterTerminateEachEntryAnswersAsBefore) {
  startGL();
  const uint64_t context = createContext();
  ASSERT_NE(context, 0u);
  struct Entry {
    const char* name;
    std::function<int64_t()> answer;
  };
  // A result and what it wrote, in one number.
  const auto both = [](uint32_t result, int64_t value) { return int64_t(result) << 40 | value; };
  const auto attribute = [both](int32_t name) {
    int32_t v = -1;
    const uint32_t r = qmoEglGetConfigAttrib(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, name, &v);
    return both(r, v);
  };
  // The table runs twice, so each entry must leave things fit for a second run. eglDestroyContext
  // comes before eglGetCurrentContext, and eglMakeCurrent is last and records the same context
  // again. The surface size is kept out because its answer does change after the end.
  const Entry entries[] = {
      {"eglInitialize", [] { return int64_t(qmoEglInitialize(QMO_EGL_DISPLAY, nullptr, nullptr)); }},
      {"eglGetConfigs",
       [both] {
         int32_t n = 0;
         return both(qmoEglGetConfigs(QMO_EGL_DISPLAY, nullptr, 0, &n), n);
       }},
      {"eglChooseConfig",
       [both] {
         uint64_t c = 0;
         return both(qmoEglChooseConfig(QMO_EGL_DISPLAY, nullptr, &c, 1, nullptr), int64_t(c));
       }},
      {"eglGetConfigAttrib(EGL_DEPTH_SIZE)", [attribute] { return attribute(0x3025); }},
      {"eglGetConfigAttrib(EGL_RENDERABLE_TYPE)", [attribute] { return attribute(0x3040); }},
      {"eglCreateWindowSurface",
       [] { return int64_t(qmoEglCreateWindowSurface(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, 0, nullptr)); }},
      {"eglDestroySurface", [] { return int64_t(qmoEglDestroySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE)); }},
      {"eglDestroyContext", [context] { return int64_t(qmoEglDestroyContext(QMO_EGL_DISPLAY, context)); }},
      {"eglGetCurrentContext", [] { return int64_t(qmoEglGetCurrentContext()); }},
      {"eglGetCurrentSurface", [] { return int64_t(qmoEglGetCurrentSurface(0x305A)); }},
      {"eglGetCurrentDisplay", [] { return int64_t(qmoEglGetCurrentDisplay()); }},
      {"eglQueryContext",
       [context] {
         int32_t v = 0;
         return int64_t(qmoEglQueryContext(QMO_EGL_DISPLAY, context, 0x3028, &v));
       }},
      {"eglSwapBuffers", [] { return int64_t(qmoEglSwapBuffers(QMO_EGL_DISPLAY, QMO_EGL_SURFACE)); }},
      {"eglSurfaceAttrib", [] { return int64_t(qmoEglSurfaceAttrib(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3093, 0)); }},
      {"eglBindTexImage", [] { return int64_t(qmoEglBindTexImage(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3084)); }},
      {"eglReleaseTexImage", [] { return int64_t(qmoEglReleaseTexImage(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3084)); }},
      {"eglSwapInterval", [] { return int64_t(qmoEglSwapInterval(QMO_EGL_DISPLAY, 1)); }},
      {"eglCopyBuffers", [] { return int64_t(qmoEglCopyBuffers(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0)); }},
      {"eglCreatePbufferSurface",
       [] { return int64_t(qmoEglCreatePbufferSurface(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, nullptr)); }},
      {"eglCreatePixmapSurface",
       [] { return int64_t(qmoEglCreatePixmapSurface(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, 0, nullptr)); }},
      {"eglMakeCurrent",
       [context] { return int64_t(qmoEglMakeCurrent(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, QMO_EGL_SURFACE, context)); }},
  };
  std::vector<int64_t> before;
  // The answers must be collected while GL is still running; the loop after eglTerminate compares
  // them by the same index.
  for (const Entry& e : entries) before.push_back(e.answer());
  int32_t width = -1;
  ASSERT_EQ(qmoEglQuerySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3057, &width), 1u);
  EXPECT_EQ(width, int32_t(kGLScreenW));
  ASSERT_EQ(qmoEglTerminate(QMO_EGL_DISPLAY), 1u);
  EXPECT_FALSE(qmoGLIsStarted());
  for (size_t i = 0; i < std::size(entries); ++i) EXPECT_EQ(entries[i].answer(), before[i]) << entries[i].name;
  EXPECT_EQ(qmoEglGetCurrentContext(), context) << "the ended context is still recorded";
  // The query still succeeds without a context; only the width it writes changes, from the screen
  // width to 0.
  EXPECT_EQ(qmoEglQuerySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3057, &width), 1u);
  EXPECT_EQ(width, 0) << "no size without a context";
  // Recording no context comes before the failing destroy below, since destroying the ended
  // context succeeds as long as it is the recorded one.
  EXPECT_EQ(qmoEglMakeCurrent(QMO_EGL_DISPLAY, 0, 0, 0), 1u);
  EXPECT_EQ(qmoEglGetCurrentContext(), 0u);
  EXPECT_EQ(qmoEglDestroyContext(QMO_EGL_DISPLAY, context), 0u) << "no longer the recorded one";
  EXPECT_EQ(qmoEglTerminate(QMO_EGL_DISPLAY), 1u) << "a second end";
  ASSERT_NE(createContext(), 0u) << "OpenGL ES starts again";
  EXPECT_TRUE(qmoGLIsStarted());
  EXPECT_EQ(qmoEglQuerySurface(QMO_EGL_DISPLAY, QMO_EGL_SURFACE, 0x3057, &width), 1u);
  EXPECT_EQ(width, int32_t(kGLScreenW));
}

// GL is not started here. Properties 0 and 1 then read 0 without an error, while property 2, which
// is answered once GL runs, is refused with -1.
TEST_F(EGLTest, PropertiesWithTheModuleOff) {
  EXPECT_FALSE(qmoGL_available());
  EXPECT_EQ(qmoGLGetInt(0), 0);
  EXPECT_EQ(qmoGLGetInt(1), 0);
  EXPECT_EQ(qmoGLGetError(), 0);
  EXPECT_EQ(qmoGLGetInt(2), -1);
  EXPECT_EQ(qmoGLGetError(), QMO_ERR_PARAM);
  // The first read returned the error and cleared it, so the second gives 0.
  EXPECT_EQ(qmoGLGetError(), 0);
  for (const int32_t property : {-1, 3, INT32_MAX}) {
    EXPECT_EQ(qmoGLGetInt(property), -1) << property;
    EXPECT_EQ(qmoGLGetError(), QMO_ERR_PARAM) << property;
  }
  EXPECT_STREQ(qmoGLGetErrorString(), "");
}

TEST_F(EGLTest, SuspendSettingAndProperties) {
  startGL({{"SysGlesSuspendWithApp", "1"}});
  EXPECT_TRUE(qmoGL_available());
  EXPECT_TRUE(qmoGLSuspendsWithApp());
  EXPECT_EQ(qmoGLGetInt(2), 1);
  // These values lie on both sides of the known range 0 to 2 and at the ends of the integer type.
  // Each round checks both the -1 and its error, as the read clears the error for the next round.
  for (const int32_t property : {-1, 3, 9, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(qmoGLGetInt(property), -1) << property;
    EXPECT_EQ(qmoGLGetError(), QMO_ERR_PARAM) << property;
  }
  EXPECT_EQ(qmoGLGetInt(QMO_GL_MUST_SUSPEND), 1);
  EXPECT_EQ(qmoGLGetError(), 0) << "with GL the property is known";
  // The registrations refuse a callback id above 1 and a NULL callback with the same code.
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  // The lambda captures nothing, so it converts to a plain function pointer. The same pointer is
  // needed later to unregister.
  const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  const struct {
    int32_t id;
    qmoCallback fn;
    qmoResult result;
    int32_t error;
  } cases[] = {{2, fn, QMO_FAILURE, QMO_ERR_PARAM},
               {INT32_MAX, fn, QMO_FAILURE, QMO_ERR_PARAM},
               {0, nullptr, QMO_FAILURE, QMO_ERR_PARAM},
               {QMO_GL_CALLBACK_SUSPEND, fn, QMO_SUCCESS, 0},
               {QMO_GL_CALLBACK_RESUME, fn, QMO_SUCCESS, 0},
               {QMO_GL_CALLBACK_RESUME, fn, QMO_FAILURE, QMO_ERR_ALREADY_REGISTERED}};
  // The rows depend on their order: the last one is refused only because the row before it has
  // registered the resume callback.
  for (const auto& c : cases) {
    EXPECT_EQ(qmoGLRegister(c.id, c.fn, nullptr), c.result) << c.id;
    EXPECT_EQ(qmoGLGetError(), c.error) << c.id;
  }
  // Both accepted registrations are taken back, which also shows that the refused second
  // registration left the first in place.
  EXPECT_EQ(qmoGLUnRegister(QMO_GL_CALLBACK_RESUME, fn), QMO_SUCCESS);
  EXPECT_EQ(qmoGLUnRegister(QMO_GL_CALLBACK_SUSPEND, fn), QMO_SUCCESS);
  EXPECT_EQ(qmoGLUnRegister(2, fn), QMO_FAILURE);
  EXPECT_EQ(qmoGLGetError(), QMO_ERR_PARAM);
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// Without the setting, or with it 0, the program never has to release its GL resources.
TEST_F(EGLTest, WithoutTheSuspendSettingTheFlagIsZero) {
  startGL({});
  EXPECT_EQ(qmoGLGetInt(2), 0);
  // A flag of 0 with no error means the property is known and off; an unknown property would give
  // -1 and an error.
  EXPECT_EQ(qmoGLGetError(), 0);
  EXPECT_FALSE(qmoGLSuspendsWithApp());
}

// The setting is a switch: true, on or a number whose low byte is not 0 make the program
// release its GL resources; false, off and a number whose low byte is 0 do not.
TEST_F(EGLTest, EachValueOfTheSuspendSettingGivesItsFlag) {
  // The low byte decides: 0x101 is 257 with low byte 1, so the flag is 1, and -1 has low byte
  // 0xFF, also 1. 256 has low byte 0 and gives 0, although the same number turns
  // EGL_SAMPLE_BUFFERS on.
  const struct {
    const char* value;
    int32_t flag;
  } cases[] = {{"1", 1},   {"2", 1},     {"-1", 1},  {"0x101", 1}, {"on", 1},  {"true", 1},
               {"0", 0},   {"off", 0},   {"false", 0}, {"256", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The framework has already run SetUp once and will run TearDown after the body, so tearing
    // down first keeps the pairs balanced and gives each value a fresh start.
    TearDown();
    SetUp();
    startGL({{"SysGlesSuspendWithApp", c.value}});
    EXPECT_EQ(qmoGLGetInt(QMO_GL_MUST_SUSPEND), c.flag);
    EXPECT_EQ(qmoGLGetError(), 0);
    EXPECT_EQ(qmoGLSuspendsWithApp(), c.flag == 1);
  }
}

}  // namespace
}  // namespace quillon::test
