// The application splash: the image chosen by screen size, its size, scale and
// alignment, the background colour, and the configuration mistakes it reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/splash/splash_fixture.h"

namespace quillon::test {
namespace {

// Each test sets configuration keys, makes a splash from them and compares the captured log text
// or the surface pixels with values worked out by hand. showOnce makes, shows and destroys the
// splash itself, so it never enters the splash manager's list, which the base fixture expects to
// be empty at the end. Log texts are compared whole, line ends included, so an extra message fails
// a test too. The tests that show one splash per case restart the configuration module after each
// case, because a key set for one case would otherwise still be there for the next.
class AppSplash : public SplashFixture {
 protected:
  // Builds the application splash from the configuration and shows it once; the
  // messages it gave.
  std::string showOnce() {
    // The capture starts before the splash is made, so messages from its creation count as well as
    // those from show. The text is read before the splash is destroyed.
    LogCapture log;
    std::unique_ptr<qmoISplashScreen> splash(qmoCreateAppSplash());
    // An ASSERT cannot be used in a function that returns a value, so the null case is reported
    // here and show is guarded separately.
    EXPECT_NE(splash, nullptr);
    if (splash != nullptr) splash->show();
    return log.text();
  }
  static std::string notFound(const std::string& file) {
    return "Splashscreen not found: " + file + ".  Is this file included in your assets?";
  }
  static std::string mismatch(const std::string& f, const std::string& w, const std::string& h) {
    return "Mismatch in specified splash screen triple (file, width, height) = (" + f + ", " + w + ", " + h +
           ").  Check your cnx settings.";
  }
};

// The three lists are separated by semicolons and matched by position: the second file goes with
// the second width and the second height.
struct ChoiceCase {
  const char* name;
  uint32_t screenW, screenH;
  const char* files;
  const char* widths;   // null: not configured
  const char* heights;
  const char* chosen;   // the file looked for
  // Three strings for each expected message, in the order the messages are given; six strings mean
  // two messages.
  std::vector<std::string> mismatches;  // {file, width, height} flattened
};

// The files do not exist, so the message names the one chosen.
TEST_F(AppSplash, ChoosesTheTripleClosestToTheScreen) {
  // For 640x960 the first triple is off by 320 and 480, the second only by 128 and 64, so b.jpg
  // wins. For 200x100 both widths are off by 100 and both heights fit, so the earlier entry is
  // kept.
  const ChoiceCase cases[] = {
      {"768x1024: the second", 768, 1024, "a.jpg;b.jpg", "320;768", "480;1024", "b.jpg", {}},
      {"640x960: still the second", 640, 960, "a.jpg;b.jpg", "320;768", "480;1024", "b.jpg", {}},
      {"320x480: the first", 320, 480, "a.jpg;b.jpg", "320;768", "480;1024", "a.jpg", {}},
      {"equal scores: the first listed", 200, 100, "a.jpg;b.jpg", "100;300", "100;100", "a.jpg", {}},
      {"blanks and signs in the numbers", 320, 480, "a.jpg;b.jpg", " +320; -5", "480; 480", "a.jpg", {}},
      {"a final separator is no triple", 768, 1024, "a.jpg;b.jpg;", "320;768", "480;1024", "b.jpg", {}},
      {"an empty middle width", 768, 1024, "a.jpg;b.jpg;c.jpg", "320;;768", "480;480;1024", "c.jpg",
       {"b.jpg", "", "480"}},
      {"a short width list", 320, 480, "a.jpg;b.jpg;c.jpg", "320", "480;480;480", "a.jpg",
       {"b.jpg", "", "480", "c.jpg", "", "480"}},
      {"no widths at all: nothing chosen", 320, 480, "a.jpg", nullptr, "480", "", {"a.jpg", "", "480"}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    startSurface(c.screenW, c.screenH);
    set("SplashScreenFile", c.files);
    // A null width leaves the key unset, which is not the same as an empty value. It relies on the
    // restart at the end of the previous case.
    if (c.widths != nullptr) set("SplashScreenWidth", c.widths);
    set("SplashScreenHeight", c.heights);
    std::string expected;
    for (size_t i = 0; i < c.mismatches.size(); i += 3)
      expected += mismatch(c.mismatches[i], c.mismatches[i + 1], c.mismatches[i + 2]) + "\n";
    // The mismatch lines come first, then the one for the chosen file. With no usable triple the
    // name is empty, but the line is still expected.
    expected += notFound(c.chosen) + "\n";
    EXPECT_EQ(showOnce(), expected);
    // Drops the keys of this case; without it the last case would find the width list of the one
    // before.
    qmoDeviceTerminate(QMO_MODULE_CONFIG);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
  }
}

struct SizeCase {
  const char* name;
  const char* width;
  const char* height;
  const char* scale;  // null: not configured
  // The values may lie off the screen: zoomEven puts the top at -1.
  int32_t x, y, w, h;  // where the image lands
  const char* message;  // null: none
};

// A 40x24 image on a 64x48 screen, centred by default.
TEST_F(AppSplash, SizeAndScale) {
  const std::string file = put("s.jpg", makeQuadrantJpeg(40, 24));
  // letterBox takes the smaller of 64/40 = 1.6 and 48/24 = 2, giving 64x38 at y = (48 - 38) / 2 =
  // 5. zoomEven scales the configured 20x16 by the larger of 3.2 and 3, giving 64x51, and (48 -
  // 51) / 2 is cut towards zero to -1. A width without a height is reported and the image's own
  // size is used.
  const SizeCase cases[] = {
      {"0 by 0: the image's own size", "0", "0", nullptr, 12, 12, 40, 24, nullptr},
      {"negative: the image's own size", "-3", "-3", nullptr, 12, 12, 40, 24, nullptr},
      {"a width without height", "20", "0", nullptr, 12, 12, 40, 24,
       "SplashScreenWidth should co-exist with SplashScreenHeight."},
      {"configured size", "20", "16", "none", 22, 16, 20, 16, nullptr},
      {"letterBox", "0", "0", "LETTERBOX", 0, 5, 64, 38, nullptr},
      {"zoomEven", "20", "16", "zoomEven", 0, -1, 64, 51, nullptr},
      {"zoomStretch", "20", "16", "zoomstretch", 0, 0, 64, 48, nullptr},
      {"a wrong scale", "20", "16", "huge", 22, 16, 20, 16,
       "Wrong value: SplashScreenScale=\"huge\". Defaulting to scale \"none\""},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    startSurface(64, 48, QMO_SURFACE_PIXEL_565, 0);
    set("SplashScreenFile", file);
    set("SplashScreenWidth", c.width);
    set("SplashScreenHeight", c.height);
    if (c.scale != nullptr) set("SplashScreenScale", c.scale);
    EXPECT_EQ(showOnce(), c.message != nullptr ? std::string(c.message) + "\n" : "");
    // A quarter of the way in keeps the probe off the blurred quadrant borders and on the screen
    // even at y = -1: for zoomEven my is -1 + 12 = 11.
    const int32_t mx = c.x + c.w / 4, my = c.y + c.h / 4;  // inside the top-left quadrant
    EXPECT_TRUE(showsColour(uint32_t(mx), uint32_t(my), kQuadrants[0]));
    EXPECT_TRUE(showsColour(uint32_t(c.x + c.w - 1 - c.w / 4), uint32_t(c.y + c.h - 1 - c.h / 4), kQuadrants[3]));
    // Only with a margin is there a pixel to look at; at x = 0 the cast of -1 would give a huge
    // column outside the buffer.
    if (c.x > 0) {
      EXPECT_TRUE(showsColour(uint32_t(c.x - 1), uint32_t(my), {0, 0, 0})) << "left of the image";
    }
    if (c.y > 0) {
      EXPECT_TRUE(showsColour(uint32_t(mx), uint32_t(c.y - 1), {0, 0, 0})) << "above the image";
    }
    qmoDeviceTerminate(QMO_MODULE_CONFIG);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
  }
}

// 320x480 letter-boxed on 768x1024: factor 2.133..., 682x1024 at x = 43.
TEST_F(AppSplash, LetterBoxOnATallerScreen) {
  startSurface(768, 1024, QMO_SURFACE_PIXEL_565, 0);
  set("SplashScreenFile", put("p.jpg", makeQuadrantJpeg(320, 480)));
  set("SplashScreenWidth", "320");
  set("SplashScreenHeight", "480");
  set("SplashScreenScale", "letterBox");
  EXPECT_EQ(showOnce(), "");
  // The image covers columns 43 to 724. The probes stay one pixel inside the edges, as scaling may
  // blend the outermost column, while 42 and 725 must still be black.
  EXPECT_TRUE(showsColour(42, 100, {0, 0, 0}));
  EXPECT_TRUE(showsColour(44, 100, kQuadrants[0]));
  EXPECT_TRUE(showsColour(43 + 681 - 1, 1023, kQuadrants[3]));
  EXPECT_TRUE(showsColour(43 + 682, 1023, {0, 0, 0}));
}

TEST_F(AppSplash, AlignmentWordsInAnyCase) {
  // The assertions inside startSurface only leave that function, so the test has to check for a
  // failure itself.
  ASSERT_NO_FATAL_FAILURE(startSurface(32, 32));
  struct Case {
    const char* value;  // null: not configured
    int32_t x;
    // Set when the word belongs to the other axis, as "Middle" and "top" do here; the result is
    // then the centre, with a message.
    bool wrong;
  } cases[] = {{nullptr, 25, false}, {"left", 0, false},   {"LEFT", 0, false},   {"Right", 51, false},
               {"rIGHT", 51, false}, {"center", 25, false}, {"Middle", 25, true}, {"top", 25, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "absent");
    // The key is not cleared between cases, so the unset case has to come first.
    if (c.value != nullptr) set("SplashScreenAlignmentHor", c.value);
    LogCapture log;
    // 101 - 50 leaves 51 free: left is 0, right is 51 and the centre is 51 / 2 = 25, rounded down.
    EXPECT_EQ(getSplashAlignment("SplashScreenAlignmentHor", 101, 50, "Left", "Center", "Right"), c.x);
    EXPECT_EQ(log.text(), c.wrong ? "Wrong value: SplashScreenAlignmentHor=\"" + std::string(c.value) +
                                        "\". Defaulting to aligment \"Center\"\n"
                                  : "");
  }
  set("SplashScreenAlignmentVer", "bottom");
  EXPECT_EQ(getSplashAlignment("SplashScreenAlignmentVer", 48, 24, "Top", "Middle", "Bottom"), 24);
  set("SplashScreenAlignmentVer", "MIDDLE");
  // An odd remainder again: 47 - 24 = 23, and half of it is 11.
  EXPECT_EQ(getSplashAlignment("SplashScreenAlignmentVer", 47, 24, "Top", "Middle", "Bottom"), 11);
}

// The background fills the whole surface, every pixel in its own size, and never
// writes past pitch * height (the pixels are exactly that big).
TEST_F(AppSplash, BackgroundColourFillsEveryPixelOfAnySize) {
  const std::string file = put("small.jpg", makeQuadrantJpeg(8, 8));
  for (qmoSurfacePixelType type : {QMO_SURFACE_PIXEL_565, qmoSurfacePixelType(1077), QMO_SURFACE_PIXEL_NATIVE}) {
    SCOPED_TRACE(type);
    startSurface(30, 20, type, 0);
    set("SplashScreenFile", file);
    set("SplashScreenBkR", "288");  // the low 8 bits: 0x20
    set("SplashScreenBkG", "200");
    set("SplashScreenBkB", "48");
    set("SplashScreenWidth", "8");
    set("SplashScreenHeight", "8");
    EXPECT_EQ(showOnce(), "");
    const uint32_t bytes = qmoSurfaceBytesPerPixel(type);
    // The conversion takes no pixel type, so it has to follow startSurface, which sets up the
    // surface with this one. 288 is 0x120, of which 0x20 is left.
    const uint32_t value = qmoSurfaceConvertRGB(0x20, 200, 48);
    int wrong = 0;
    for (uint32_t y = 0; y < 20; ++y) {
      for (uint32_t x = 0; x < 30; ++x) {
        // The 8x8 image is centred at (30 - 8) / 2 = 11 and (20 - 8) / 2 = 6, so it covers columns
        // 11 to 18 and rows 6 to 13.
        if (x >= 11 && x < 19 && y >= 6 && y < 14) continue;  // the image
        // Compares byte by byte, lowest byte first, so one loop serves every pixel size. Wrong
        // bytes are counted to give one failure instead of thousands.
        for (uint32_t i = 0; i < bytes; ++i)
          wrong += pixels[size_t(y) * 30 * bytes + x * bytes + i] == uint8_t(value >> (8 * i)) ? 0 : 1;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(showsColour(12, 7, kQuadrants[0]));
    qmoDeviceTerminate(QMO_MODULE_CONFIG);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
  }
}

TEST_F(AppSplash, AnImageThatCannotBeReadIsSkippedWithAMessage) {
  // The fill of 0x77 tells an untouched surface from one cleared to black. Sizes of 0 ask for the
  // image's own size, which these bytes cannot give.
  startSurface(32, 32, QMO_SURFACE_PIXEL_565, 0x77);
  set("SplashScreenFile", put("bad.jpg", std::vector<uint8_t>(64, 0x5A)));
  set("SplashScreenWidth", "0");
  set("SplashScreenHeight", "0");
  const std::vector<uint8_t> before = pixels;
  EXPECT_EQ(showOnce(), "Splashscreen has no size: the image could not be read.\n");
  EXPECT_EQ(pixels, before);
}

TEST_F(AppSplash, DefaultsAndConfiguredTime) {
  startSurface(32, 32);
  set("SplashScreenFile", "x.jpg");
  std::unique_ptr<qmoISplashScreen> a(qmoCreateAppSplash());
  ASSERT_NE(a, nullptr);
  auto* app = static_cast<qmoSplashScreenApp*>(a.get());
  // Two seconds is the time used while "SplashScreenMinTime" is not set.
  EXPECT_EQ(a->m_Duration.duration.load(), 2000);
  EXPECT_EQ(app->m_ColourGiven, 0);
  EXPECT_STREQ(app->m_FileList, "x.jpg");
  set("SplashScreenMinTime", "350");
  set("SplashScreenBkB", "511");
  std::unique_ptr<qmoISplashScreen> b(qmoCreateAppSplash());
  auto* withColour = static_cast<qmoSplashScreenApp*>(b.get());
  EXPECT_EQ(b->m_Duration.duration.load(), 350);
  // One colour key is enough to count as a given colour; the parts left out are 0. Blue keeps the
  // low 8 bits of 511, which is 255.
  EXPECT_EQ(withColour->m_ColourGiven, 1);
  EXPECT_EQ(withColour->m_Red, 0u);
  EXPECT_EQ(withColour->m_Blue, 255u);
}

}  // namespace
}  // namespace quillon::test
