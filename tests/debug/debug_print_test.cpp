// The text printer: glyphs, escapes and scaling drawn into the application surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/debug/debug.h"
#include "core/memory/memory.h"
#include "core/surface/surface.h"
#include "platform/view/view.h"
#include "tests/debug/guarded_surface.h"
#include "tests/support/runtime_fixture.h"

namespace {

using quillon::test::GuardedSurface;
using quillon::test::kPixel565;
using quillon::test::kPixel888;
using quillon::test::kPixel8888;

// Glyph art: '.' untouched, 'W' the glyph's colour, 'K' black.
const std::vector<std::string> kA = {
    "..WWW.", ".W...W", ".W...W", ".W...W", ".WWWWW", ".W...W", ".W...W",
};
const std::vector<std::string> kB = {
    ".WWWW.", ".W...W", ".W...W", ".WWWW.", ".W...W", ".W...W", ".WWWW.",
};
const std::vector<std::string> kPlaceholder = {
    "......", ".WWWWW", ".WWWWW", ".WW.WW", ".WWWWW", ".WWWWW", "......",
};
// With an opaque background the whole 8 x 8 cell is drawn.
const std::vector<std::string> kOpaqueA = {
    "KKWWWKKK", "KWKKKWKK", "KWKKKWKK", "KWKKKWKK", "KWWWWWKK", "KWKKKWKK", "KWKKKWKK", "KKKKKKKK",
};
// Inverse: the glyph's own pixels black, the rest of columns 0-5 coloured, 6-7 black.
const std::vector<std::string> kInverseA = {
    "WWKKKWKK", "WKWWWKKK", "WKWWWKKK", "WKWWWKKK", "WKKKKKKK", "WKWWWKKK", "WKWWWKKK",
};

std::vector<std::string> recolour(std::vector<std::string> art, char colour) {
  for (auto& row : art)
    for (char& c : row)
      if (c == 'W') c = colour;
  return art;
}

std::vector<std::string> scaled(const std::vector<std::string>& art, int s) {
  std::vector<std::string> out;
  for (const auto& row : art) {
    std::string wide;
    for (char c : row) wide.append(size_t(s), c);
    for (int i = 0; i < s; ++i) out.push_back(wide);
  }
  return out;
}

// The expected surface: untouched everywhere but where the glyphs are placed
// (clipped at the edges; '.' in a glyph leaves what is under it).
class Canvas {
 public:
  Canvas(int32_t w, int32_t h) : rows_(size_t(h), std::string(size_t(w), '.')) {}
  Canvas& place(int32_t x, int32_t y, const std::vector<std::string>& art) {
    for (size_t r = 0; r < art.size(); ++r)
      for (size_t c = 0; c < art[r].size(); ++c) {
        const int64_t px = x + int64_t(c), py = y + int64_t(r);
        if (art[r][c] != '.' && px >= 0 && py >= 0 && py < int64_t(rows_.size()) && px < int64_t(rows_[0].size()))
          rows_[size_t(py)][size_t(px)] = art[r][c];
      }
    return *this;
  }
  std::string str() const {
    std::string out;
    for (const auto& row : rows_) out += row + "\n";
    return out;
  }

 private:
  std::vector<std::string> rows_;
};

// The printer draws on the surface module's application surface.
class Printer : public quillon::test::DeviceFixture {
 protected:
  void SetUp() override {
    quillon::platform::UIScreen::mainScreen().configure(32, 32, 1, 1);
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    DeviceFixture::SetUp();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_DEBUG), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_SUCCESS);
  }
  void TearDown() override {
    DeviceFixture::TearDown();
    qmoMemoryFinalise();
    quillon::platform::UIScreen::mainScreen().configure(375, 667, 2, 2);
  }
};

TEST_F(Printer, OneGlyphWithEachEscapeOnBothPixelSizes) {
  const struct {
    const char* text;
    std::vector<std::string> glyph;
  } cases[] = {
      {"A", kA},
      {"`1A", kA},
      {"`xff0000A", recolour(kA, 'R')},
      {"`sA", recolour(kA, 'X')},
      {"`aA", kOpaqueA},
      {"`iA", kInverseA},
      {"`i`xff0000A", recolour(kInverseA, 'R')},
      {"\x05", kPlaceholder},
      {"\x80", kPlaceholder},
      {"\x7f", kPlaceholder},
  };
  for (uint32_t type : {kPixel565, kPixel8888}) {
    for (const auto& c : cases) {
      GuardedSurface surface(10, 10, type);
      qmoDebugPrint(1, 1, c.text, 0);
      EXPECT_EQ(surface.art(), Canvas(10, 10).place(1, 1, c.glyph).str()) << c.text << " type " << type;
      EXPECT_TRUE(surface.boundsIntact()) << c.text;
    }
  }
}

TEST_F(Printer, TabsNewlinesAndUnknownEscapesMoveThePen) {
  const std::vector<std::string> kBackQuote = {"..W...", "...W..", "....W."};
  const struct {
    const char* text;
    int32_t scale;
    Canvas expected;
  } cases[] = {
      {"A\tB", 1, Canvas(80, 20).place(0, 0, kA).place(32, 0, kB)},
      {"A\nB", 1, Canvas(80, 20).place(0, 0, kA).place(0, 9, kB)},
      {"\r\rA", 1, Canvas(80, 20).place(0, 0, kA)},
      {"AB\tA", 1, Canvas(80, 20).place(0, 0, kA).place(6, 0, kB).place(32, 0, kA)},
      {"`", 1, Canvas(80, 20).place(0, 0, kBackQuote)},
      {"`A", 1, Canvas(80, 20).place(0, 0, kBackQuote).place(6, 0, kA)},
      {"A\tB", 2, Canvas(80, 20).place(0, 0, scaled(kA, 2)).place(64, 0, scaled(kB, 2))},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(qmoDebugSetInt(4, c.scale), QMO_SUCCESS);
    GuardedSurface surface(80, 20, kPixel8888);
    qmoDebugPrint(0, 0, c.text, 0);
    EXPECT_EQ(surface.art(), c.expected.str()) << c.text;
  }
}

TEST_F(Printer, EdgesClipSkipOrWrap) {
  const struct {
    const char* text;
    int32_t x, y, wrap, width, height;
    Canvas expected;
  } cases[] = {
      // The fourth A would start past width - 6: skipped.
      {"AAAA", 0, 0, 0, 20, 10, Canvas(20, 10).place(0, 0, kA).place(6, 0, kA).place(12, 0, kA)},
      // With wrap it goes on 2 pixels right of the start, one line down.
      {"AAAA", 0, 0, 1, 20, 20,
       Canvas(20, 20).place(0, 0, kA).place(6, 0, kA).place(12, 0, kA).place(2, 9, kA)},
      // Left of the surface: not drawn, but the pen moves on.
      {"AB", -6, 0, 0, 20, 10, Canvas(20, 10).place(0, 0, kB)},
      // A second line that does not fit ends the text.
      {"A\nA", 0, 1, 0, 20, 10, Canvas(20, 10).place(0, 1, kA)},
      // The last cell's right part lies outside the surface and is cut off there.
      {"`aAAA", 0, 0, 0, 18, 10, Canvas(18, 10).place(0, 0, kOpaqueA).place(6, 0, kOpaqueA).place(12, 0, kOpaqueA)},
      {"`aA", 10, 2, 0, 16, 12, Canvas(16, 12).place(10, 2, kOpaqueA)},
  };
  for (uint32_t type : {kPixel565, kPixel8888}) {
    for (const auto& c : cases) {
      GuardedSurface surface(c.width, c.height, type);
      qmoDebugPrint(c.x, c.y, c.text, c.wrap);
      EXPECT_EQ(surface.art(), c.expected.str()) << c.text << " at " << c.x << "," << c.y;
      EXPECT_TRUE(surface.boundsIntact()) << c.text;
    }
  }
}

TEST_F(Printer, NothingIsWrittenWhenThereIsNothingToDrawOn) {
  const struct {
    const char* what;
    const char* text;
    int32_t y;
    uint32_t type;
    int32_t scale;
  } cases[] = {
      {"null text", nullptr, 0, kPixel8888, 1},
      {"empty text", "", 0, kPixel8888, 1},
      {"above the top", "A", -1, kPixel8888, 1},
      {"below height - 8", "A", 3, kPixel8888, 1},
      {"below height - 16 at scale 2", "A", 2, kPixel8888, 2},
      {"3-byte pixels", "A", 0, kPixel888, 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(qmoDebugSetInt(4, c.scale), QMO_SUCCESS);
    GuardedSurface surface(20, c.scale == 1 ? 10 : 17, c.type);
    const std::vector<uint8_t> before = surface.memory();
    qmoDebugPrint(0, c.y, c.text, 1);
    EXPECT_EQ(surface.memory(), before) << c.what;
  }
}

// A stopped surface module has let go of its pixels: nothing reaches them.
TEST_F(Printer, NothingIsWrittenWithoutASurface) {
  GuardedSurface surface(10, 10, kPixel8888);
  const std::vector<uint8_t> before = surface.memory();
  qmoDeviceTerminate(QMO_MODULE_SURFACE);
  qmoDebugPrint(0, 0, "A", 1);
  EXPECT_EQ(surface.memory(), before);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_SUCCESS);
}

// The surface refuses pixel types of 1 byte or of no size; should one ever stand in the
// surface's record, the printer still draws only on 2- and 4-byte pixels.
TEST_F(Printer, PixelsOfOneByteOrNoSizeAreNotDrawnOn) {
  for (uint32_t type : {0x411u, 0x401u}) {
    std::vector<uint8_t> pixels(100);
    EXPECT_EQ(qmoSurfaceSetup(type, 10, pixels.data(), 0), QMO_FAILURE) << type;
    GuardedSurface surface(10, 10, kPixel8888);
    const std::vector<uint8_t> before = surface.memory();
    const uint32_t real = g_qmoSurfaceGlobals.app.pixelType;
    g_qmoSurfaceGlobals.app.pixelType = type;
    qmoDebugPrint(0, 0, "A", 1);
    g_qmoSurfaceGlobals.app.pixelType = real;
    EXPECT_EQ(surface.memory(), before) << type;
  }
}

TEST_F(Printer, ScaleTwoDrawsEachFontPixelAsABlock) {
  ASSERT_EQ(qmoDebugSetInt(4, 2), QMO_SUCCESS);
  GuardedSurface surface(20, 20, kPixel565);
  qmoDebugPrint(1, 0, "A", 0);
  EXPECT_EQ(surface.art(), Canvas(20, 20).place(1, 0, scaled(kA, 2)).str());
  EXPECT_TRUE(surface.boundsIntact());
}

}  // namespace
