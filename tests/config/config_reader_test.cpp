// The reader: line syntax, expressions, conditions and the screen-size settings.
#include <string>

#include "core/error/error.h"
#include "tests/config/config_fixture.h"

namespace quillon::test {
namespace {

using ConfigReader = ConfigFixture;

// Outside quotes both "#" and "//" start a comment, which is why the bare address ends at "http:".
// Quotes keep leading blanks but not trailing ones, and an empty pair is stored as the two quote
// characters. A key with no value, or one before any section, is not stored. An unknown escape
// such as \q stays as written, and a doubled backslash is not an escape: its second half still
// joins the n after it to make a newline.
TEST_F(ConfigReader, LineSyntax) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"[QMO]\nSysStackSize = 131072\n", "SysStackSize", "131072"},
      {"[QMO]\nDispFixRot=\"Landscape\"\n", "DispFixRot", "Landscape"},
      {"[QMO]\nUrl=http://x # note\n", "Url", "http:"},
      {"[QMO]\nA=b#c\n", "A", "b"},
      {"[QMO]\nUrl=\"http://x#y\"\n", "Url", "http://x#y"},
      {"[QMO]\nQ=\"  padded   \" trailing\n", "Q", "  padded"},
      {"[QMO]\nQ=\"open quote\n", "Q", "open quote"},
      {"[QMO]\nE=\"\"\n", "E", "\"\""},
      {"[QMO]\nNothing=\n", "Nothing", "<none>"},
      {"[QMO]\nNothing=   \n", "Nothing", "<none>"},
      {"Early=1\n[QMO]\n", "Early", "<none>"},
      {"[QMO]\nEsc=a\\nb\\tc\\q\n", "Esc", "a\nb\tc\\q"},
      {"[QMO]\nEsc=a\\\\nb\n", "Esc", "a\\\nb"},
      {"[QMO\nOpen=1\n", "Open", "1"},
      {"[QMO] trailing text\nT=1\n", "T", "1"},
      {"[QMO]\n[]\nAfterEmpty=1\n", "AfterEmpty", "<none>"},
      {"[QMO]\r\nCr=1\r\n", "Cr", "1"},
      {"[QMO]\n  # comment=1\n// x=1\n#x=1\n", "x", "<none>"},
      {"[QMO]\nLast=1", "Last", "1"},
      {"[QMO]\n  Spaced  =  value here  \n", "Spaced", "value here"},
  };
  for (const Case& c : cases) {
    // Clears the settings of the row before; several rows use the same key, and a leftover value
    // would hide a line that stored nothing.
    qmoConfigInit();
    read(c.text);
    EXPECT_EQ(get("QMO", c.key), c.value) << c.text;
  }
}

// The overlong name must not leave the reader in the section before it, or K=1 would land in QMO.
// Storing resumes at the next section whose name fits.
TEST_F(ConfigReader, SectionOf128CharactersStopsStoring) {
  read("[QMO]\n[" + std::string(128, 's') + "]\nK=1\n[" + std::string(127, 't') + "]\nK=2\n");
  EXPECT_EQ(get("QMO", "K"), "<none>");
  EXPECT_EQ(get(std::string(127, 't').c_str(), "K"), "2");
}

// Keys go up to 127 characters and values up to 887. Anything longer is dropped whole, not cut.
// The longest line here has 890 characters, well under the length at which lines are split, so it
// is the value's own limit that is met.
TEST_F(ConfigReader, KeyAndValueLimits) {
  read("[QMO]\n" + std::string(127, 'k') + "=ok\n" + std::string(128, 'l') + "=no\nV=" + std::string(887, 'v') +
       "\nW=" + std::string(888, 'w') + "\n");
  EXPECT_EQ(get("QMO", std::string(127, 'k').c_str()), "ok");
  EXPECT_EQ(get("QMO", std::string(128, 'l').c_str()), "<none>");
  EXPECT_EQ(get("QMO", "V"), std::string(887, 'v'));
  EXPECT_EQ(get("QMO", "W"), "<none>");
}

TEST_F(ConfigReader, LongPhysicalLinesAreCutIntoLines) {
  // 1023 characters of padding, then a line of its own.
  read("[QMO]\n" + std::string(1023, '#') + "Cut=1\n");
  // Taken as one line, the text would be a single comment and Cut would not exist.
  EXPECT_EQ(get("QMO", "Cut"), "1");
}

TEST_F(ConfigReader, Expressions) {
  // With Base at 10, "2+[QMO]Base*4" gives 2 + 40 = 42. Results wrap at 32 bits: 0x7FFFFFFF * 2 is
  // 0xFFFFFFFE, read as -2. A missing key, a value that is no number or text after the number
  // stores nothing, while a line without a [section] reference stays plain text.
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"R = [QMO]Base + 5", "15"},     {"R=[QMO]Base*3", "30"},        {"R=[QMO]Base * 3 + 0x10", "46"},
      {"R = 2 + [QMO]Base", "12"},     {"R=2+[QMO]Base*4", "42"},      {"R=[QMO]Base+-20", "-10"},
      {"R=[QMO]Missing+1", "<none>"},  {"R=[QMO]Base+1 x", "<none>"},  {"R=[QMO]Word+1", "<none>"},
      {"R=[QMO]Big*2", "-2"},          {"R=[QMO]Base+1  ", "11"},      {"R=3 + 4", "3 + 4"},
      {"R=[QMO]Base*3+1", "<none>"},  {"R=[QMO]Base\t*3", "30"},     {"R=[QMO]Base\t+ 1", "11"},
      // The key ends at the first "+": a key named "Base*2" is the one read.
      {"R=[QMO]Base*2+1", "8"},
      {"R=[QMO]Base*2 + 1", "8"},
      // Where no "+" and number come next, and after "N+", the key ends at "*" or a
      // blank only: the "+" stays in it.
      {"R=[QMO]Base+x*3", "15"},
      {"R=1+[QMO]Base+2", "8"},
      {"R=1+[QMO]Base+x*2", "11"},
      {"R=1+[QMO]Base+2 ", "8"},
  };
  for (const Case& c : cases) {
    qmoConfigInit();
    qmoConfigSetString("QMO", "Base", "10", 1);
    qmoConfigSetString("QMO", "Word", "ten", 1);
    qmoConfigSetString("QMO", "Big", "0x7FFFFFFF", 1);
    // Keys with an operator in their names, given values that show which key was read.
    // "[QMO]Base*2+1" gives 7 + 1 = 8, where Base itself would have given 21.
    qmoConfigSetString("QMO", "Base*2", "7", 1);
    qmoConfigSetString("QMO", "Base+x", "5", 1);
    qmoConfigSetString("QMO", "Base+2", "7", 1);
    qmoConfigGetError();
    read(std::string("[QMO]\n") + c.line + "\n");
    EXPECT_EQ(get("QMO", "R"), c.value) << c.line;
  }
  // Takes any earlier error out of the way, so that the 6 below has to come from this read.
  qmoConfigGetError();
  read("[QMO]\nR=[QMO]Word+1\n");
  EXPECT_EQ(qmoConfigGetError(), 6);
}

TEST_F(ConfigReader, DeploymentAreaCondition) {
  const char* text = "[qmo]\nMemSize=30000000\n{[qmo]DispArea > 614400}\nMemSize=50000000\n{}\n";
  // 1136 x 640 is 727040 and passes; 960 x 640 is exactly 614400 and does not, as the comparison
  // is strict. Where the block holds, its MemSize replaces the one stored before it.
  const int32_t cases[][3] = {{2048, 1536, 50000000}, {1136, 640, 50000000}, {960, 640, 30000000}};
  for (const auto& c : cases) {
    qmoConfigInit();
    // The screen changes after the init and before the read, so the area compared must follow the
    // current screen.
    screen(c[0], c[1]);
    read(text);
    EXPECT_EQ(qmoConfigGet("MemSize", 0), c[2]) << c[0] << "x" << c[1];
  }
}

struct ConditionCase {
  const char* condition;
  bool stored;
};

// Runs each condition around one setting. Hit tells whether the block was taken, and After tells
// that "{}" ended it, whichever way the condition went.
void expectConditions(ConfigFixture& f, const ConditionCase* cases, size_t count) {
  (void)f;
  for (size_t i = 0; i < count; ++i) {
    qmoConfigInit();
    qmoConfigSetString("QMO", "Level", "5", 1);
    qmoConfigSetString("QMO", "Name", "Alpha", 1);
    ConfigFixture::read(std::string("[QMO]\n") + cases[i].condition + "\nHit=1\n{}\nAfter=1\n");
    EXPECT_EQ(ConfigFixture::get("QMO", "Hit") == "1", cases[i].stored) << cases[i].condition;
    EXPECT_EQ(ConfigFixture::get("QMO", "After"), "1") << cases[i].condition;
  }
}

// An operator needs a blank before it but none after: "Level <6" holds, "Level< 6" and "Level>4"
// do not. Values that are not numbers can be compared with == and != only, without regard to case.
// ID lists compare whole numbers, so 0x17 and 0x70 do not match 7, and an entry that cannot be
// read fails the list even if a match follows. A blank before the closing brace spoils a name.
TEST_F(ConfigReader, Conditions) {
  // OS 8.1, model iPhone7,2, device 7, class PHONE, arch ARM, runtime QMO, 960x640 (VGA: 614400 > 307200 -> SVGA).
  const ConditionCase cases[] = {
      {"{OS=IPHONE}", true},
      {"{OS=iphone}", true},
      {"{OS=IPHONE }", false},
      {"{OS=ANY}", true},
      {"{OS=ANY }", false},
      {"{OS=ANDROID}", false},
      {"{OS=IPHONE >= 8.0}", true},
      {"{OS=IPHONE >= 8.2}", false},
      {"{OS=IPHONE > 7.9}", true},
      {"{OS=IPHONE == 8.1}", true},
      {"{OS=IPHONE == 9.1}", false},
      {"{OS=IPHONE < 9.0}", true},
      {"{OS=IPHONE <= 8.1}", true},
      {"{OS=IPHONE != 8.1}", false},
      {"{OS=" "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 >= 1.0}", false},
      {"{CLASS=phone}", true},
      {"{CLASS=TABLET}", false},
      {"{ARCH=arm}", true},
      {"{ARCH=X86}", false},
      {"{RUNTIME=ANY}", true},
      {"{RUNTIME=qmo}", true},
      {"{ID=ANY}", true},
      {"{ID=IPHONE 1 - 10}", true},
      {"{ID=IPHONE 8 - 10}", false},
      {"{ID=ANDROID 1 - 10}", false},
      {"{ID=IPHONE 3, 07}", true},
      {"{ID=IPHONE 3, 0x7}", true},
      {"{ID=IPHONE 0X07}", true},
      {"{ID=IPHONE 0x17, 0x70}", false},
      {"{ID=IPHONE 3, 4}", false},
      {"{ID=IPHONE \"iPad3,1\", \"iphone7,2\"}", true},
      {"{ID=IPHONE \"iPad3,1\",\"iPad3,2\"}", false},
      {"{ID=IPHONE x, 7}", false},
      {"{ID=IPHONE 7 9}", true},
      {"{SCREENSIZE=SVGA}", true},
      {"{DispAreaQ=svga}", true},
      {"{SCREENSIZE=VGA}", false},
      {"{SCREENSIZE=ANY}", true},
      {"{[QMO]Level > 4}", true},
      {"{[QMO]Level >= 6}", false},
      {"{[QMO]Level< 6}", false},
      {"{[QMO]Level <6}", true},
      {"{[qmo]level == 5}", true},
      {"{[QMO]Name == \"alpha\"}", true},
      {"{[QMO]Name != Beta}", true},
      {"{[QMO]Name != alpha}", false},
      {"{[QMO]Name > 1}", false},
      {"{[QMO]Missing == 1}", false},
      {"{[QMO]Level = 5}", false},
      {"{[QMO]Level > x}", false},
      {"{[QMO]Level>4}", false},
      {"{UNKNOWN=1}", false},
      {"{", false},
      {"{ }", true},
      {"{OS}", false},
  };
  expectConditions(*this, cases, std::size(cases));
}

TEST_F(ConfigReader, ConditionsDoNotNestAndSectionsApplyInFailedBlocks) {
  // The second condition replaces the first instead of adding to it, so A is stored. The [Other]
  // line takes effect inside the failed block: B is skipped, yet C lands in Other once the block
  // ends.
  read("[QMO]\n{OS=ANDROID}\n{OS=IPHONE}\nA=1\n{OS=ANDROID}\n[Other]\nB=1\n{}\nC=1\n");
  EXPECT_EQ(get("QMO", "A"), "1");
  EXPECT_EQ(get("Other", "B"), "<none>");
  EXPECT_EQ(get("Other", "C"), "1");
  // The reader state does not carry to the next text.
  read("{OS=ANDROID}\n");
  read("[QMO]\nD=1\n");
  EXPECT_EQ(get("QMO", "D"), "1");
}

TEST_F(ConfigReader, OsVersionConditionHoldsOnLaterMajors) {
  setDevice("iPhone7,2", "9.0");
  // The major number decides first. Minor numbers compared alone would put 9.0 below 8.5, since 0
  // is less than 5.
  const ConditionCase cases[] = {{"{OS=IPHONE >= 8.0}", true}, {"{OS=IPHONE < 8.5}", false}};
  expectConditions(*this, cases, std::size(cases));
}

TEST_F(ConfigReader, ScaleFactorOnlyOnListedModelsRecomputesScreenSize) {
  const char* text = "{ID=IPHONE \"iPad3,1\",\"iPad3,2\"}\n[QMO]\nIOSDispScaleFactor=100\n{}\n";
  for (const char* model : {"iPad3,2", "iPhone7,2"}) {
    qmoConfigInit();
    setDevice(model, "8.1");
    qmoConfigSetupScreenSize();
    screen(1024, 768);  // what the scale factor changes
    // The 1 is a marker. On the listed model the scale factor comes later in the text and
    // overwrites it with 1024 * 768 = 786432; on the other the block is skipped and the 1 stays.
    // The marker is needed because the second pass starts with the screen already at 1024 x 768.
    read(std::string("[QMO]\nDispArea=1\n") + text);
    const bool listed = std::string(model) == "iPad3,2";
    EXPECT_EQ(get("QMO", "IOSDispScaleFactor"), listed ? "100" : "<none>");
    EXPECT_EQ(qmoConfigGet("DispArea", 0), listed ? 786432 : 1) << model;
  }
}

TEST_F(ConfigReader, ScreenSizeSettings) {
  screen(1136, 640);
  qmoConfigSetupScreenSize();
  // The plain names hold the area with the width rounded up from 1136 to 1152; the _NQ name and
  // DispArea hold the true 1136 * 640 = 727040.
  EXPECT_EQ(get("QMO", "SCREENSIZE"), "737280");  // 1152 x 640
  EXPECT_EQ(get("QMO", "DispAreaQ"), "737280");
  EXPECT_EQ(get("QMO", "SCREENSIZE_NQ"), "727040");
  EXPECT_EQ(get("QMO", "DispArea"), "727040");
  screen(2048, 1536);
  // The key sets off the new calculation in any letter case and under a section other than QMO.
  // DispArea then follows the new screen: 2048 * 1536 = 3145728.
  qmoConfigSetString("Any", "iosdispscalefactor", "native", 1);
  EXPECT_EQ(get("QMO", "DispArea"), "3145728");
}

TEST_F(ConfigReader, NullFileAndLaterTextsReplace) {
  EXPECT_EQ(qmoConfigReadFile(nullptr, "IPHONE", "PHONE", 0, "QMO", "ARM", "none"), QMO_FAILURE);
  EXPECT_EQ(qmoConfigGetError(), 1);
  EXPECT_EQ(read("[QMO]\nK=first\n"), QMO_SUCCESS);
  // Texts add to the same settings, and for a key they share the later one wins.
  read("[QMO]\nK=second\n");
  EXPECT_EQ(get("QMO", "K"), "second");
}

}  // namespace
}  // namespace quillon::test
