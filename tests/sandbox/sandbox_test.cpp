// The sandbox folders, key-value files and the bundle's values and strings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sandbox/sandbox.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::platform;

// Follows symbolic links, and answers false for a missing path as well as for something that is
// not a folder.
bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// readlink adds no terminating zero, so the string is built from the returned length. A failed
// call gives an empty string.
std::string executable() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

TEST(Sandbox, DataFoldersLiveUnderQuillonDataOrBesideTheExecutable) {
  const std::string data = std::string(::testing::TempDir()) + "quillon_sandbox_data";
  // The trailing slash is added on purpose: homePath below must come back without it, so that
  // joined paths have no double slash.
  setenv("QUILLON_DATA", (data + "/").c_str(), 1);
  ASSERT_TRUE(Sandbox::current().chooseAtLaunch());
  unsetenv("QUILLON_DATA");
  const std::string exe = executable();
  Sandbox& box = Sandbox::current();
  // The bundle is the executable's folder: /a/b/test gives /a/b.
  EXPECT_EQ(box.bundlePath(), exe.substr(0, exe.rfind('/')));
  EXPECT_EQ(box.homePath(), data);
  EXPECT_EQ(box.documentsPath(), data + "/Documents");
  EXPECT_EQ(box.cachesPath(), data + "/Library/Caches");
  // Only the temporary directory is expected to end in a slash.
  EXPECT_EQ(box.temporaryDirectory(), data + "/tmp/");
  for (const auto& p : {box.documentsPath(), box.cachesPath(), box.temporaryDirectory()}) EXPECT_TRUE(isFolder(p)) << p;

  // With the variable unset the same shared object chooses again, so box, a reference, now shows
  // the fallback next to the executable.
  ASSERT_TRUE(Sandbox::current().chooseAtLaunch());
  EXPECT_EQ(box.homePath(), exe + ".data");
  EXPECT_TRUE(isFolder(exe + ".data/Library/Caches"));
}

TEST(Sandbox, AFolderThatCannotBeMadeIsReported) {
  quillon::test::LogCapture log;
  const std::string file = std::string(::testing::TempDir()) + "quillon_sandbox_file";
  // A regular file stands where the home folder should be, so no folder can be made beneath it.
  // The unnamed stream closes at the end of the statement, before choose looks at the path.
  std::ofstream(file) << "x";
  EXPECT_FALSE(Sandbox::current().choose("/", file));
  EXPECT_NE(log.text().find("sandbox: cannot make " + file + "/Documents"), std::string::npos);
}

TEST(WholeFile, IsReplacedThroughATemporaryWithTheModeAsked) {
  const std::string folder = std::string(::testing::TempDir()) + "quillon_sandbox_whole";
  // Leftovers of an earlier run would upset the count of folder entries at the end.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/file";
  AtomicWriteOptions privateFile;
  privateFile.mode = 0600;
  // The length 8 covers the embedded zero (3 + 1 + 4); without it the string would stop at "old".
  // The next write is shorter, so any remains of this content would show in the comparison.
  ASSERT_TRUE(writeFileAtomically(path, std::string("old\0data", 8)));
  ASSERT_TRUE(writeFileAtomically(path, "new", privateFile));
  std::string bytes;
  ASSERT_TRUE(readWholeFile(path, bytes));
  EXPECT_EQ(bytes, "new");
  ASSERT_TRUE(readWholeFile(path, bytes, 2));
  EXPECT_EQ(bytes, "ne") << "the first bytes up to the limit";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Counts entries up to the end iterator; exactly one means that no temporary was left beside the
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  // The writer does not create missing parent folders; it fails.
  EXPECT_FALSE(writeFileAtomically(folder + "/missing/file", "x"));
  EXPECT_FALSE(readWholeFile(folder + "/missing/file", bytes));
}

// Only a regular file is read (the script tests read a pipe through the same reader),
// and a bound tells a file of exactly its length from a longer one.
TEST(WholeFile, OnlyARegularFileIsReadUpToItsBound) {
  const std::string folder = std::string(::testing::TempDir()) + "quillon_sandbox_regular";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string bytes = "old";
  // Two character devices and a folder. /dev/zero never reaches an end, so its type has to be
  // judged instead of its content.
  for (const std::string& path : {std::string("/dev/null"), std::string("/dev/zero"), folder}) {
    EXPECT_FALSE(readWholeFile(path, bytes, 16)) << path;
    EXPECT_EQ(readRegularFile(path, bytes, 16), FileRead::kNotRegular) << path;
    // The string came in holding "old", so being empty shows that a refusal leaves no stale bytes
    // for the caller.
    EXPECT_EQ(bytes, "") << path;
  }
  EXPECT_EQ(readRegularFile(folder + "/missing", bytes, 16), FileRead::kFailed);
  // A failed read leaves the system's reason in errno, which later calls may overwrite, so it is
  // checked at once.
  EXPECT_EQ(errno, ENOENT);
  const std::string path = folder + "/file";
  std::ofstream(path) << "abcd";
  const struct {
    size_t most;
    FileRead read;
    const char* bytes;
  } cases[] = {{5, FileRead::kRead, "abcd"}, {4, FileRead::kRead, "abcd"}, {3, FileRead::kTooLarge, "abc"},
               {0, FileRead::kTooLarge, ""}};
  // The file has four bytes: a bound of 4 still reads it whole, while 3 reports kTooLarge and yet
  // hands over "abc".
  for (const auto& c : cases) {
    EXPECT_EQ(readRegularFile(path, bytes, c.most), c.read) << c.most;
    EXPECT_EQ(bytes, c.bytes) << c.most;
  }
  std::filesystem::remove_all(folder);
}

// badLine counts from 1, with 0 meaning that every line parsed. expected can hold entries even
// where ok is false, because good lines around a bad one are kept.
struct KeyValueCase {
  const char* text;
  bool ok;
  int badLine;
  std::map<std::string, std::string> expected;
};

TEST(KeyValueFile, ParsesPlainQuotedAndListValuesAndNamesTheFirstBadLine) {
  const KeyValueCase cases[] = {
      {"", true, 0, {}},
      {"# comment\n\n  A = 1  \nB=two words\n", true, 0, {{"A", "1"}, {"B", "two words"}}},
      {"Q = \"  kept \\\"quoted\\\" \"\n", true, 0, {{"Q", "  kept \"quoted\" "}}},
      {"L = [audio, fetch, \"a, b\"]\nE = []\n", true, 0, {{"L", "audio\nfetch\na, b"}, {"E", ""}}},
      {"A = 1\nno equals sign\nB = 2\n", false, 2, {{"A", "1"}, {"B", "2"}}},
      {"= value\n", false, 1, {}},
      {"A = \"open\n", false, 1, {}},
      {"A = [x, , y]\nB = [x\nC = \"q\" tail\n", false, 1, {}},
      {"A = 1\r\nB = 2", true, 0, {{"A", "1"}, {"B", "2"}}},
      // Blank is what it is for the runtime's text: vertical tabs and form feeds too.
      {" \v\f\n\fA\v=\f1\v\n", true, 0, {{"A", "1"}}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> out;
    // Starts at -1 so that the expected 0 proves the parser writes the line number on success too.
    int bad = -1;
    EXPECT_EQ(parseKeyValueText(c.text, out, &bad), c.ok) << c.text;
    EXPECT_EQ(bad, c.badLine) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

class BundleTest : public ::testing::Test {
 protected:
  // The folder may remain from an earlier run, so the result of mkdir is not checked, and opening
  // the files for writing replaces their content. They are written before the bundle is chosen, so
  // they are there whenever it reads them.
  void SetUp() override {
    bundle = std::string(::testing::TempDir()) + "quillon_bundle";
    ::mkdir(bundle.c_str(), 0755);
    // The last line has no equals sign; the values before it must stay readable all the same.
    std::ofstream(bundle + "/Info.plist") << "UIBackgroundModes = [audio, fetch]\n"
                                             "QuillonDisableLaunchImages = YES\n"
                                             "UILaunchImageFile = Splash\n"
                                             "Broken line\n";
    std::ofstream(bundle + "/Localizable.strings") << "Cancel = Abbrechen\n";
    // OK is put in this table alone, so looking it up in the default table has to fall back.
    std::ofstream(bundle + "/Menu.strings") << "OK = Gut\n";
    ASSERT_TRUE(Sandbox::current().choose(bundle, bundle + ".data"));
  }
  std::string bundle;
};

TEST_F(BundleTest, InfoPlistValuesAndLocalizedStrings) {
  Bundle& b = Bundle::mainBundle();
  EXPECT_EQ(b.bundlePath(), bundle);
  EXPECT_EQ(b.infoArray("UIBackgroundModes"), (std::vector<std::string>{"audio", "fetch"}));
  // The default is the opposite of the stored YES, so true can only come from the file.
  EXPECT_TRUE(b.infoBool("QuillonDisableLaunchImages", false));
  EXPECT_FALSE(b.infoBool("QuillonAllowLaunchRotation", false));
  EXPECT_TRUE(b.infoBool("UILaunchImageFile", true));  // not a boolean: the default
  EXPECT_EQ(b.infoValue("UILaunchImageFile").value_or(""), "Splash");
  EXPECT_FALSE(b.infoValue("Missing").has_value());
  EXPECT_TRUE(b.infoArray("Missing").empty());

  // The order is the translation, then the value passed in, then the key itself when that value is
  // empty. Without a table name, Localizable is searched.
  EXPECT_EQ(b.localizedStringForKeyValueTable("Cancel", ""), "Abbrechen");
  EXPECT_EQ(b.localizedStringForKeyValueTable("OK", ""), "OK");  // untranslated: the key
  EXPECT_EQ(b.localizedStringForKeyValueTable("OK", "Fine"), "Fine");
  EXPECT_EQ(b.localizedStringForKeyValueTable("OK", "", "Menu"), "Gut");
  EXPECT_EQ(b.pathForResourceOfType("Info", "plist"), bundle + "/Info.plist");
  // This path leads back to the Info.plist that exists, so the empty answer comes from refusing
  // the name and not from a missing file, unlike the next case.
  EXPECT_EQ(b.pathForResourceOfType("../quillon_bundle/Info", "plist"), "");
  EXPECT_EQ(b.pathForResourceOfType("Nothing", "png"), "");
}

}  // namespace
