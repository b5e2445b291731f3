// Images of the stand-in: the screen's scale preferred, RGBA pixels, broken files logged.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"
#include "platform/view/view.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::platform;

// Writes a w x h RGBA picture whose every pixel is `rgba`.
void writePng(const std::string& path, uint32_t w, uint32_t h, uint32_t rgba) {
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = uint8_t(rgba >> 24);
    pixels[i + 1] = uint8_t(rgba >> 16);
    pixels[i + 2] = uint8_t(rgba >> 8);
    pixels[i + 3] = uint8_t(rgba);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle = std::string(::testing::TempDir()) + "quillon_image_bundle";
    ::mkdir(bundle.c_str(), 0755);
    ASSERT_TRUE(Sandbox::current().choose(bundle, bundle + ".data"));
    UIScreen::mainScreen().configure(320, 568, 2, 2);
  }
  std::string bundle;
};

TEST_F(ImageTest, ImageNamedPrefersTheScreensScaleAndDecodesToRgba) {
  writePng(bundle + "/Default.png", 3, 2, 0x11223344);
  writePng(bundle + "/Default@2x.png", 6, 4, 0xAABBCCDD);
  writePng(bundle + "/Icon.png", 5, 1, 0x01020304);

  auto scaled = UIImage::imageNamed("Default");
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->width(), 6u);
  EXPECT_EQ(scaled->height(), 4u);
  EXPECT_EQ(scaled->scale(), 2.0);
  ASSERT_EQ(scaled->rgba().size(), 6u * 4 * 4);
  EXPECT_EQ(scaled->rgba()[0], 0xAA);
  EXPECT_EQ(scaled->rgba()[3], 0xDD);

  auto plain = UIImage::imageNamed("Icon.png");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->width(), 5u);
  EXPECT_EQ(plain->scale(), 1.0);
  EXPECT_EQ(plain->rgba()[2], 0x03);

  EXPECT_EQ(UIImage::imageNamed("Missing"), nullptr);
  EXPECT_EQ(UIImage::imageNamed(""), nullptr);
}

TEST_F(ImageTest, ABrokenFileGivesNoImageAndALogLine) {
  quillon::test::LogCapture log;
  std::ofstream(bundle + "/Broken.png") << "not a png at all";
  EXPECT_EQ(UIImage::imageNamed("Broken"), nullptr);
  EXPECT_NE(log.text().find("image: " + bundle + "/Broken.png"), std::string::npos);

  // A valid header that promises more rows than the file holds.
  writePng(bundle + "/Cut.png", 64, 64, 0x12345678);
  std::string bytes;
  {
    std::ifstream in(bundle + "/Cut.png", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(bundle + "/Cut.png", std::ios::binary | std::ios::trunc) << bytes.substr(0, 60);
  EXPECT_EQ(UIImage::imageNamed("Cut"), nullptr);

  // A file that is there but whose bytes cannot be read, even by the superuser (the
  // process's memory file, read at 0), is no empty picture.
  std::filesystem::create_symlink("/proc/self/mem", bundle + "/Unreadable.png");
  EXPECT_EQ(UIImage::imageNamed("Unreadable"), nullptr);
  EXPECT_NE(log.text().find("image: " + bundle + "/Unreadable.png"), std::string::npos);
}

// The path in a failure's line comes out as the log escapes it: an escape byte, a tab,
// a line feed and a byte of no UTF-8 sequence, in a file that cannot be read and in one
// that does not decode.
TEST_F(ImageTest, AFailuresPathIsEscapedInItsLine) {
  const std::string name = "odd\x1b[2J\t\n\xff";
  std::ofstream(bundle + "/" + name + ".png") << "not a png at all";
  for (const std::string& path : {bundle + "/" + name + ".png", bundle + "/" + name + "-missing.png"}) {
    quillon::test::LogCapture log;
    EXPECT_EQ(UIImage::imageWithContentsOfFile(path), nullptr);
    const std::string text = log.text();
    EXPECT_NE(text.find("image: " + quillon::platform::logEscaped(path) + ": "), std::string::npos) << text;
    EXPECT_EQ(text.find(name), std::string::npos) << "the raw path in the log";
  }
}

}  // namespace
