// Input scripts: reading, bad lines, and runs in virtual time and from the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/alert/alert.h"
#include "platform/clock/clock.h"
#include "platform/gamekit/gamekit.h"
#include "platform/log/log.h"
#include "platform/notifications/notifications.h"
#include "platform/reachability/reachability.h"
#include "platform/script/script.h"
#include "platform/sensors/sensors.h"
#include "platform/view/compositor.h"
#include "tests/runloop/ui_fixture.h"
#include "tests/support/hostile_json.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

using namespace quillon::platform;

struct BadLineCase {
  std::string text;
  int line;
  std::string message;
};

// The text is refused, no step kept, with the line and a message that holds `message`
// (is it, when `whole`).
void expectBadLine(const BadLineCase& c, bool whole) {
  Script script;
  ScriptError error;
  EXPECT_FALSE(script.parse(c.text, &error)) << c.text;
  EXPECT_EQ(error.line, c.line) << c.text;
  if (whole)
    EXPECT_EQ(error.message, c.message);
  else
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.text << " -> " << error.message;
  EXPECT_EQ(script.size(), 0u);
}

TEST(ScriptReader, RejectsAMalformedLineWithItsNumber) {
  const BadLineCase cases[] = {
      {"jump 3\n", 1, "unknown command"},
      {"# fine\n\nwait 10\nwait\n", 4, "\"wait\" takes 1 arguments"},
      {"wait -5\n", 1, "needs a number of milliseconds"},
      {"wait 10ms\n", 1, "needs a number of milliseconds"},
      {"touch 1 pressed 10 10\n", 1, "the phase is one of"},
      {"touch 1 began 10\n", 1, "takes 4 to 5 arguments"},
      {"touch 1 began ten 10\n", 1, "the point is two numbers"},
      {"touch 1 began 10 10 -1\n", 1, "the force is a number from 0"},
      {"key 65 sideways\n", 1, "a key goes down or up"},
      {"text hello\n", 1, "needs a string in double quotes"},
      {"text \"open\n", 1, "string not closed"},
      {"text \"a\\n\"\n", 1, "unknown escape in a string"},
      {"text \"a\\t\"\n", 1, "unknown escape in a string"},
      {"text \"\\x41\"\n", 1, "unknown escape in a string"},
      {"text \"\\'\"\n", 1, "unknown escape in a string"},
      // Of two faulty lines, the first is named.
      {"wait 0\njump 1\norientation 9\n", 2, "\"jump\": unknown command"},
      {"text \"a\"b\n", 1, "no blank after a string"},
      {"button\n", 1, "takes 1 arguments"},
      {"button -1\n", 1, "needs a button index or a title"},
      {"prompt \"x\" enter\n", 1, "only \"return\" may follow the text"},
      {"prompt x\n", 1, "needs a string in double quotes"},
      {"lifecycle sleep\n", 1, "the event is one of"},
      {"orientation 7\n", 1, "the orientation is 0 to 6"},
      {"battery charging 101\n", 1, "the level is a percentage"},
      {"reach 0x100000000\n", 1, "the flags are a number"},
      {"\"wait\" 1\n", 1, "a command is a word"},
      {"return now\n", 1, "takes 0 arguments"},
      {"picker first\n", 1, "needs an item number, cancel or dismiss"},
      {"picker -1\n", 1, "needs an item number, cancel or dismiss"},
      {"waitpicker\n", 1, "takes 1 arguments"},
      {"waitframe 0\n", 1, "needs a frame number from 1"},
      {"waitframe first\n", 1, "needs a frame number from 1"},
      {"waitframe 1 2\n", 1, "takes 0 to 1 arguments"},
      {"alerttimeout ten\n", 1, "needs a number of milliseconds"},
      {"url demo://x\n", 1, "needs a string in double quotes"},
      {"social\n", 1, "takes 1 arguments"},
      {"social \"wave hello\"\n", 1, "the answer is login open <token>, login cancel"},
      {"social \"login open\"\n", 1, "the answer is login open <token>"},
      {"social \"grapherror x\"\n", 1, "the answer is"},
      {"social \"dialog\"\n", 1, "the answer is"},
      {"social \"wave\"\n", 1,
       "the answer is login open <token>, login cancel, graph <json>, grapherror <code> <text> or dialog <result> "
       "[<url>]"},
      {"social graph\n", 1, "needs a string in double quotes"},
      {"dictation maybe\n", 1, "a dictation may end or fail"},
      {"locauth 5\n", 1, "the status is 0 to 4"},
      {"accel 1 2\n", 1, "takes 3 arguments"},
      {"heading 1 2 3 north\n", 1, "the values are numbers"},
      {"location 1 2 3 4 5 6\n", 1, "takes 7 arguments"},
      {"backspace 2\n", 1, "takes 0 arguments"},
      {"gamekit answer\n", 1, "\"gamekit\" takes 2 to 3 arguments"},
      {"gamekit answer soon\n", 1, "needs a number of milliseconds"},
      {"gamekit packet G:2 pong\n", 1, "is answer <ms>, packet"},
      {"gamekit ping 5\n", 1, "\"ping\" is not answer <ms>, packet"},
      {"push\n", 1, "takes 1 arguments"},
      {"push {}\n", 1, "needs the payload in double quotes"},
      {"push \"{\\\"aps\\\": \"\n", 1, "the payload is no JSON table, or nests too deeply"},
      {"push \"not json\"\n", 1, "the payload is no JSON table, or nests too deeply"},
      {"push \"[1]\"\n", 1, "the payload is no JSON table, or nests too deeply"},
      {"notifysettings\n", 1, "takes 1 arguments"},
      {"notifysettings deny\n", 1, "the answer is grant or refuse"},
      {"notifysettings \"refuse\"\n", 1, "the answer is grant or refuse"},
      {"notifyopen 1\n", 1, "takes 0 arguments"},
      // A "#" after a command is an argument, not a comment.
      {"wait 10 # later\n", 1, "\"wait\" takes 1 arguments"},
      {"wait 1099511627777\n", 1, "needs a number of milliseconds"},  // 2^40 + 1
      {"wait 08\n", 1, "needs a number of milliseconds"},             // a leading 0 is octal
      {"touch one began 10 10\n", 1, "the touch id is no number"},
      {"touch 1 began 1000001 10\n", 1, "the point is two numbers"},
      {"touch 1 began 10 10 1001\n", 1, "the force is a number from 0"},
      {"key -1 down\n", 1, "the key code is a number"},
      {"key 2147483648 up\n", 1, "the key code is a number"},
      {"battery low 50\n", 1, "the state is one of unknown, unplugged, charging, full"},
      {"accel 1 2 -1000001\n", 1, "the values are numbers"},
      {"location 1 2 3 4 5 6 x\n", 1, "the values are numbers"},
      {"dismisskeyboard now\n", 1, "takes 0 arguments"},
      {"locationfail 1\n", 1, "takes 0 arguments"},
      {"text \"a\" \"b\"\n", 1, "\"text\" takes 1 arguments"},
      {"wait 0\n\ngamekit refuse\n", 3, "\"gamekit\" takes 2 to 3 arguments"},
      {"gamekit refuse login\n", 1, "refuses a signin or a report"},
      {"gamekit refuse report 16\n", 1, "the error code is 2 to 15"},
      {"gamekit refuse signin cancelled\n", 1, "the error code is 2 to 15"},
      {"gamekit refuse signin 1\n", 1, "the error code is 2 to 15"},
      {"gamekit refuse signin 16\n", 1, "the error code is 2 to 15"},
      {"gamekit refuse signin 2 3\n", 1, "takes 2 to 3 arguments"},
      {"gamekit leaderboard\n", 1, "leaderboard needs a category in double quotes"},
      {"gamekit leaderboard board \"P:1\" 5\n", 1, "leaderboard needs a category in double quotes"},
      {"gamekit leaderboard \"b\" 10\n", 1, "an entry starts with a player id in double quotes"},
      {"gamekit leaderboard \"b\" \"P:1\"\n", 1, "an entry ends with its score"},
      {"gamekit leaderboard \"b\" \"P:1\" \"one\" \"two\" 5\n", 1, "an entry ends with its score"},
      {"gamekit leaderboard \"b\" \"P:1\" 1.5\n", 1, "an entry ends with its score"},
      {"gamekit bogus 1\n", 1, "refuse or leaderboard"},
      // Just past the bounds of a frame number, a touch id, a button index and a score.
      {"waitframe 9223372036854775808\n", 1, "needs a frame number from 1"},
      {"waitframe -1\n", 1, "needs a frame number from 1"},
      {"touch 9223372036854775808 began 1 1\n", 1, "the touch id is no number"},
      {"touch -9223372036854775808 began 1 1\n", 1, "the touch id is no number"},
      {"button 2147483648\n", 1, "needs a button index or a title"},
      {"gamekit leaderboard \"b\" \"P:1\" 9223372036854775808\n", 1, "an entry ends with its score"},
      {"gamekit leaderboard \"b\" \"P:1\" -9223372036854775809\n", 1, "an entry ends with its score"},
  };
  for (const auto& c : cases) expectBadLine(c, false);
}

// Every coordinate and sensor value of every command takes a decimal number from
// -1,000,000 to 1,000,000, and every time in milliseconds a whole number from 0 to 2^40:
// each slot walked at its bounds and just past them.
TEST(ScriptReader, EveryCoordinateSensorValueAndTimeKeepsItsRange) {
  auto fill = [](const std::string& shape, const std::string& value) {
    std::string line = shape;
    line.replace(line.find('@'), 1, value);
    return line + "\n";
  };
  std::vector<std::string> values = {"touch 1 began @ 10", "touch 1 began 10 @"};
  for (int i = 0; i < 3; ++i) values.push_back(std::string("accel ") + (i == 0 ? "@ 0 0" : i == 1 ? "0 @ 0" : "0 0 @"));
  for (int i = 0; i < 4; ++i) {
    std::string args;
    for (int j = 0; j < 4; ++j) args += j == i ? " @" : " 0";
    values.push_back("heading" + args);
  }
  for (int i = 0; i < 7; ++i) {
    std::string args;
    for (int j = 0; j < 7; ++j) args += j == i ? " @" : " 0";
    values.push_back("location" + args);
  }
  for (const std::string& shape : values) {
    for (const char* good : {"1.5", "-2", "1e3", "0", "-1000000", "1000000", "1e6", "-1e6", "0x10", "-0x1.8p1"}) {
      Script script;
      ScriptError error;
      EXPECT_TRUE(script.parse(fill(shape, good), &error)) << fill(shape, good) << error.message;
    }
    const std::string fault = shape.rfind("touch", 0) == 0 ? "the point is two numbers" : "the values are numbers";
    for (const char* bad : {"1000001", "-1000001", "1000000.5", "1e7", "inf", "-inf", "nan", "x", "1.5x"})
      expectBadLine({fill(shape, bad), 1, fault}, false);
  }
  const std::vector<std::string> times = {"wait @",      "advance @",    "waitalert @",
                                          "alerttimeout @", "waitpicker @", "gamekit answer @"};
  for (const std::string& shape : times) {
    for (const char* good : {"0", "1099511627776", "0x10000000000", "010", "16"}) {
      Script script;
      ScriptError error;
      EXPECT_TRUE(script.parse(fill(shape, good), &error)) << fill(shape, good) << error.message;
    }
    for (const char* bad : {"-1", "1099511627777", "0x10000000001", "1.5", "1e3", "x"})
      expectBadLine({fill(shape, bad), 1, "needs a number of milliseconds"}, false);
  }
}

// A message names what is wrong in the author's terms: the word of a "gamekit" line
// that is no form of it (shown as written, cut and escaped as a command is), and a "#"
// after a command, which the author meant as a comment.
TEST(ScriptReader, AMessageNamesTheBadWordAndAMisplacedComment) {
  const std::string forms = "answer <ms>, packet \"<player>\" \"<text>\", refuse or leaderboard";
  const std::string comment = "; a \"#\" begins a comment only at the start of a line";
  const BadLineCase cases[] = {
      {"gamekit anwser 60000\n", 1, "\"gamekit\": \"anwser\" is not " + forms},
      {"wait 0\ngamekit ping\t5\n", 2, "\"gamekit\": \"ping\" is not " + forms},
      // A string is no word: quoted, "answer" is not the form.
      {"gamekit \"answer\" 10\n", 1, "\"gamekit\": \"\\\"answer\\\"\" is not " + forms},
      {"gamekit \x1b[2J" + std::string(40, 'a') + " 1\n", 1,
       "\"gamekit\": \"\\x1b[2J" + std::string(28, 'a') + "...\" is not " + forms},
      // A form it knows, with the wrong arguments.
      {"gamekit answer 10 20\n", 1, "\"gamekit\": is " + forms},
      {"gamekit packet G:2 pong\n", 1, "\"gamekit\": is " + forms},
      {"waitframe 300 # comment\n", 1, "\"waitframe\" takes 0 to 1 arguments" + comment},
      {"wait 10 # later\n", 1, "\"wait\" takes 1 arguments" + comment},
      {"wait 10 # x\n", 1, "\"wait\" takes 1 arguments" + comment},
      // "#" and "x" are two arguments: with the 1 before them, the three "accel" takes.
      {"accel 1 # x\n", 1, "\"accel\": the values are numbers" + comment},
      {"waitframe #300\n", 1, "\"waitframe\": needs a frame number from 1" + comment},
      {"touch 1 began 10 10 #x\n", 1, "\"touch\": the force is a number from 0" + comment},
      // In a string, or with no "#" at all, there is nothing to say about comments.
      {"text \"# not a comment\" x\n", 1, "\"text\" takes 1 arguments"},
      {"waitframe 1 2\n", 1, "\"waitframe\" takes 0 to 1 arguments"},
  };
  for (const auto& c : cases) expectBadLine(c, true);
}

// A string ends at its closing quote, which a blank (a carriage return counts as one), a
// tab or the line's end must follow; anything else right after it is a fault.
TEST(ScriptReader, AStringIsFollowedByABlankATabOrTheLinesEnd) {
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {"prompt \"x\" return\n", true},  {"prompt \"x\"\treturn\n", true}, {"prompt \"x\"\rreturn\n", true},
      {"text \"a\"\n", true},            {"text \"a\"", true},               {"text \"a\"\t\n", true},
      {"prompt \"x\"return\n", false},  {"text \"a\"b\n", false},          {"text \"a\"\"b\"\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Script script;
    ScriptError error;
    EXPECT_EQ(script.parse(c.text, &error), c.read) << error.message;
    EXPECT_EQ(script.size(), c.read ? 1u : 0u);
    if (!c.read) {
      EXPECT_NE(error.message.find("no blank after a string"), std::string::npos) << error.message;
    }
  }
}

// Every byte a line may hold, walked: only a blank, a tab and a carriage return part
// words; only a quote and a backslash follow a backslash in a string; in a message each
// is itself when it is printable ASCII, a quote and a backslash after a backslash, any
// other as \xHH in lowercase. A file's path is shown the same way, whole and unquoted.
TEST(ScriptReader, EveryByteIsReadAndShownByTheRulesOfWordsStringsAndMessages) {
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, char(b));
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    const std::string shown = b == '"' || b == '\\' ? "\\" + byte : b >= 0x20 && b < 0x7f ? byte : hex;
    SCOPED_TRACE(shown);
    EXPECT_EQ(describeScriptError("in/a" + byte + "z.script", {0, "No such file or directory"}),
              "in/a" + shown + "z.script: No such file or directory");
    if (b == '\n') continue;  // it ends the line
    const bool separator = b == ' ' || b == '\t' || b == '\r';
    Script script;
    ScriptError error;
    EXPECT_EQ(script.parse("wait" + byte + "10\n", &error), separator) << error.message;
    if (!separator) {
      EXPECT_EQ(error.message, "\"wait" + shown + "10\": unknown command");
    }
    // Inside a string it is part of the string, shown as above.
    const std::string written = b == '"' || b == '\\' ? "\\" + byte : byte;
    expectBadLine({"\"a" + written + "z\" 1\n", 1, "\"a" + shown + "z\": a command is a word"}, true);
    const bool escape = b == '"' || b == '\\';
    EXPECT_EQ(script.parse("\"a\\" + byte + "z\" 1\n", &error), false);
    EXPECT_EQ(error.message, escape ? "\"a" + shown + "z\": a command is a word" : "unknown escape in a string");
  }
}

TEST(ScriptReader, ReadsEveryCommandOfAGoodScript) {
  const char* text =
      "# every command once\n"
      "wait 0\n advance 10\n"
      "touch 1 began 1.5 2 0.25\ntouch 1 ended 1.5 2\n"
      "key 13 down\ntext \"say \\\"hi\\\" \\\\ bye\"\nreturn\n"
      "button 0\nbutton \"OK\"\nprompt \"abc\" return\nprompt \"\"\n"
      "waitalert 0\nalerttimeout 0\nlifecycle memory\nreach 0x2\norientation 3\n"
      "battery full 100\nurl \"demo://x\"\r\n"
      "waitpicker 0\npicker 2\npicker cancel\npicker dismiss\nsocial \"login cancel\"\n"
      "social \"login open T0K\"\nsocial \"graph {}\"\nsocial \"grapherror 190 Expired\"\nsocial \"dialog 0 fbconnect://x\"\n"
      "waitframe\nwaitframe 12\n"
      "backspace\ndictation end\ndictation fail\ndismisskeyboard\n"
      "accel 0.5 -0.25 -1\nheading 10 20 30 45\nlocation 48.5 2.25 30 5 8 1.5 90\nlocationfail\nlocauth 3\n"
      "gamekit answer 100\ngamekit packet \"G:2\" \"pong\"\n"
      "push \"{\\\"aps\\\": {\\\"alert\\\": \\\"Hi\\\"}}\"\npush \"{}\"\n"
      "notifysettings refuse\nnotifysettings grant\nnotifyopen\n";
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse(text, &error)) << error.line << ": " << error.message;
  EXPECT_EQ(script.size(), 45u);

  // Whole numbers in decimal, hexadecimal and octal, each at its bound; tabs and
  // carriage returns as blanks (a line of them is blank); coordinates at their bounds.
  Script bounds;
  ASSERT_TRUE(bounds.parse("wait 1099511627776\nwait\t0x10\r\nwait 010\nkey 2147483647 up\n"
                           "touch -3 moved -1000000 1e6 1000\nreach 4294967295\nbattery unknown 0\n"
                           "key\r13\tdown\r\r\n \t# a comment after blanks\n \t \n\r\n",
                           &error))
      << error.line << ": " << error.message;
  EXPECT_EQ(bounds.size(), 8u);
  // At the bounds of a frame number, a touch id, a button index and a score.
  Script far;
  ASSERT_TRUE(far.parse("waitframe 1\nwaitframe 9223372036854775807\ntouch 9223372036854775807 began 1 1\n"
                        "touch -9223372036854775807 began 1 1\nbutton 2147483647\n"
                        "gamekit leaderboard \"b\" \"P:1\" 9223372036854775807 \"P:2\" -9223372036854775808\n",
                        &error))
      << error.line << ": " << error.message;
  EXPECT_EQ(far.size(), 6u);

  // The game service's refusals, with and without a code, and leaderboards, empty or not.
  Script gamekit;
  ASSERT_TRUE(gamekit.parse("gamekit refuse signin\ngamekit refuse report 5\ngamekit refuse signin 2\n"
                            "gamekit refuse signin 15\n"
                            "gamekit leaderboard \"board\" \"P:1\" \"one\" 10 \"P:2\" -3\n"
                            "gamekit leaderboard \"\"\n",
                            &error))
      << error.line << ": " << error.message;
  EXPECT_EQ(gamekit.size(), 6u);
}

// The commands for the application and the device: each argument they take is read,
// and each just outside them fails with the command's own whole message.
TEST(ScriptReader, TheDeviceCommandsTakeTheirArgumentsAndNameTheirFaults) {
  std::vector<std::string> good;
  for (const char* event : {"resign", "active", "background", "foreground", "terminate", "memory"})
    good.push_back(std::string("lifecycle ") + event);
  for (int orientation = 0; orientation <= 6; ++orientation) good.push_back("orientation " + std::to_string(orientation));
  for (const char* state : {"unknown", "unplugged", "charging", "full"})
    for (const char* percent : {"0", "100"}) good.push_back(std::string("battery ") + state + " " + percent);
  for (const char* flags : {"0", "2", "4294967295"}) good.push_back(std::string("reach ") + flags);
  good.push_back("url \"demo://x\"");
  for (const std::string& line : good) {
    Script script;
    ScriptError error;
    EXPECT_TRUE(script.parse(line + "\n", &error)) << line << ": " << error.message;
    EXPECT_EQ(script.size(), 1u) << line;
  }
  const std::string events = "\"lifecycle\": the event is one of resign, active, background, foreground, terminate, memory";
  const BadLineCase bad[] = {
      {"lifecycle sleep\n", 1, events},
      {"lifecycle \"active\"\n", 1, events},
      {"orientation 7\n", 1, "\"orientation\": the orientation is 0 to 6"},
      {"orientation -1\n", 1, "\"orientation\": the orientation is 0 to 6"},
      {"battery low 50\n", 1, "\"battery\": the state is one of unknown, unplugged, charging, full"},
      {"battery full 101\n", 1, "\"battery\": the level is a percentage"},
      {"battery full -1\n", 1, "\"battery\": the level is a percentage"},
      {"battery full 50.5\n", 1, "\"battery\": the level is a percentage"},  // a whole number
      {"reach 4294967296\n", 1, "\"reach\": the flags are a number"},
      {"reach -1\n", 1, "\"reach\": the flags are a number"},
      {"url demo://x\n", 1, "\"url\": needs a string in double quotes"},
  };
  for (const auto& c : bad) expectBadLine(c, true);
}

// A NUL byte is a fault on any line (it would cut the line short); the command of a bad
// line is shown as its first 32 bytes and "...", with every byte that is not printable
// ASCII as \xHH and a quote or backslash after a backslash.
TEST(ScriptReader, ANulByteIsAFaultAndABadCommandIsShownReadably) {
  using namespace std::string_literals;
  const std::string long32(32, 'w');
  const std::string gamekitForms = ", packet \"<player>\" \"<text>\", refuse or leaderboard";
  const BadLineCase cases[] = {
      {"wait 1\nwait 10\0junk\n"s, 2, "a NUL byte in the line"},
      {"# note\0\nwait 1\n"s, 1, "a NUL byte in the line"},
      {"wait 1\n\0\n"s, 2, "a NUL byte in the line"},
      {"text \"a\0b\"\n"s, 1, "a NUL byte in the line"},
      {"key 13 down\0\n"s, 1, "a NUL byte in the line"},
      {long32 + " 1\n", 1, "\"" + long32 + "\": unknown command"},
      {long32 + "x 1\n", 1, "\"" + long32 + "...\": unknown command"},
      {std::string(100000, 'y') + "\n", 1, "\"" + std::string(32, 'y') + "...\": unknown command"},
      {"\x1b[2Jboom 1\n", 1, "\"\\x1b[2Jboom\": unknown command"},
      {"\xc3\xa9t\xc3\xa9\n", 1, "\"\\xc3\\xa9t\\xc3\\xa9\": unknown command"},
      {"ab\"c\\d\x7f 1\n", 1, "\"ab\\\"c\\\\d\\x7f\": unknown command"},
      {std::string(31, 'a') + "\x01\x02" "bb\n", 1, "\"" + std::string(31, 'a') + "\\x01...\": unknown command"},
      {"\"\x01x\" 1\n", 1, "\"\\x01x\": a command is a word"},
      // The word after "gamekit" is cut the same way: whole at 32 bytes, cut at 33.
      {"gamekit " + long32 + " 1\n", 1, "\"gamekit\": \"" + long32 + "\" is not answer <ms>" + gamekitForms},
      {"gamekit " + long32 + "x 1\n", 1, "\"gamekit\": \"" + long32 + "...\" is not answer <ms>" + gamekitForms},
  };
  for (const auto& c : cases) expectBadLine(c, true);
}

// The messages that come with every command, walked over every command of the language:
// a quoted command, too many arguments, a NUL byte, and a "#" word after the command.
TEST(ScriptReader, EveryCommandGivesTheMessagesThatComeWithEveryCommand) {
  using namespace std::string_literals;
  const std::string comment = "; a \"#\" begins a comment only at the start of a line";
  const struct {
    std::string command;
    std::string tooMany;  // the message for nine arguments more than it takes
  } commands[] = {
      {"wait", "\"wait\" takes 1 arguments"},
      {"advance", "\"advance\" takes 1 arguments"},
      {"waitframe", "\"waitframe\" takes 0 to 1 arguments"},
      {"touch", "\"touch\" takes 4 to 5 arguments"},
      {"key", "\"key\" takes 2 arguments"},
      {"text", "\"text\" takes 1 arguments"},
      {"return", "\"return\" takes 0 arguments"},
      {"backspace", "\"backspace\" takes 0 arguments"},
      {"dictation", "\"dictation\" takes 1 arguments"},
      {"dismisskeyboard", "\"dismisskeyboard\" takes 0 arguments"},
      {"waitalert", "\"waitalert\" takes 1 arguments"},
      {"button", "\"button\" takes 1 arguments"},
      {"prompt", "\"prompt\" takes 1 to 2 arguments"},
      {"alerttimeout", "\"alerttimeout\" takes 1 arguments"},
      {"lifecycle", "\"lifecycle\" takes 1 arguments"},
      {"orientation", "\"orientation\" takes 1 arguments"},
      {"battery", "\"battery\" takes 2 arguments"},
      {"reach", "\"reach\" takes 1 arguments"},
      {"url", "\"url\" takes 1 arguments"},
      {"accel", "\"accel\" takes 3 arguments"},
      {"heading", "\"heading\" takes 4 arguments"},
      {"location", "\"location\" takes 7 arguments"},
      {"locationfail", "\"locationfail\" takes 0 arguments"},
      {"locauth", "\"locauth\" takes 1 arguments"},
      {"waitpicker", "\"waitpicker\" takes 1 arguments"},
      {"picker", "\"picker\" takes 1 arguments"},
      {"social", "\"social\" takes 1 arguments"},
      {"gamekit", "\"gamekit\" takes 2 to 3 arguments"},
      {"push", "\"push\" takes 1 arguments"},
      {"notifysettings", "\"notifysettings\" takes 1 arguments"},
      {"notifyopen", "\"notifyopen\" takes 0 arguments"},
  };
  const std::string nine = " 1 1 1 1 1 1 1 1 1";
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    expectBadLine({"wait 0\n\"" + c.command + "\" 1\n", 2, "\"" + c.command + "\": a command is a word"}, true);
    expectBadLine({c.command + nine + nine + "\n", 1, c.tooMany}, true);
    // Too few: alone, a command that takes an argument gives the same message.
    if (c.tooMany.find(" takes 0 ") == std::string::npos) expectBadLine({c.command + "\n", 1, c.tooMany}, true);
    expectBadLine({c.command + " 1\0 1\n"s, 1, "a NUL byte in the line"}, true);
    Script script;
    ScriptError error;
    EXPECT_FALSE(script.parse(c.command + nine + nine + " #x\n", &error));
    EXPECT_EQ(error.message, c.tooMany + comment);
  }
}

// A script is read only from a regular file of at most 1 MiB: a folder, a pipe (no
// waiting for its writer) or a device is refused before a byte is read, and so is a
// longer file.
TEST(ScriptReader, OnlyARegularFileOfAtMostOneMiBIsRead) {
  const std::string dir = std::string(::testing::TempDir()) + "quillon_script_files_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  constexpr size_t kMost = 1024 * 1024;
  // A script of exactly the bound: one step and a comment that fills it.
  const std::string full = "wait 0\n#" + std::string(kMost - 9, '-') + "\n";
  ASSERT_EQ(full.size(), kMost);
  std::ofstream(dir + "/full.script", std::ios::binary) << full;
  std::ofstream(dir + "/over.script", std::ios::binary) << full << "\n";
  const struct {
    std::string path;
    const char* message;  // nullptr: it reads
  } cases[] = {
      {dir + "/full.script", nullptr},
      {dir + "/over.script", "larger than 1 MiB, the most a script may hold"},
      {dir, "not a regular file"},
      {"/dev/null", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      // A regular file whose bytes even the superuser cannot read (at 0) is no empty script.
      {"/proc/self/mem", "Input/output error"},
  };
  for (const auto& c : cases) {
    Script script;
    ScriptError error;
    EXPECT_EQ(script.load(c.path, &error), c.message == nullptr) << c.path;
    if (c.message == nullptr) {
      EXPECT_EQ(script.size(), 1u);
      continue;
    }
    EXPECT_EQ(error.line, 0) << c.path;
    EXPECT_EQ(error.message, c.message) << c.path;
  }

  // A pipe: the test holds its writing end open with a line in it, so a reader that reads
  // pipes would wait for the rest. It is read on a thread of its own; should it not come
  // back, closing the writing end ends its read and the test fails.
  const std::string fifo = dir + "/pipe.script";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  ASSERT_EQ(::write(writer, "wait 1\n", 7), 7);
  ScriptError error;
  std::future<bool> loaded = std::async(std::launch::async, [&] { return Script().load(fifo, &error); });
  const bool cameBack = loaded.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  ::close(writer);
  EXPECT_TRUE(cameBack) << "the reader waited on the pipe";
  EXPECT_FALSE(loaded.get());
  EXPECT_EQ(error.line, 0);
  EXPECT_EQ(error.message, "not a regular file");
  std::filesystem::remove_all(dir);
}

// A file that cannot be read is line 0, with the system's reason; a bad line is named
// with the file and its number.
TEST(ScriptReader, AFaultNamesTheFileAndTheLine) {
  Script missing;
  ScriptError error;
  EXPECT_FALSE(missing.load("/nonexistent/quillon.script", &error));
  EXPECT_EQ(error.line, 0);
  EXPECT_EQ(describeScriptError("/nonexistent/quillon.script", error), "/nonexistent/quillon.script: No such file or directory");
  EXPECT_FALSE(missing.parse("wait 1\n\nbutton first\n", &error));
  EXPECT_EQ(describeScriptError("a.script", error),
            "a.script: line 3: \"button\": needs a button index or a title in double quotes");
  // The path is escaped as a command is, but whole: a name that would clear the
  // terminal, or hold a tab, is shown readably.
  EXPECT_EQ(describeScriptError("in/\x1b[2J\tx \xc3\xa9\"\\.script", error),
            "in/\\x1b[2J\\x09x \\xc3\\xa9\\\"\\\\.script: line 3: \"button\": needs a button index or a title in double "
            "quotes");
  const std::string longPath = "/" + std::string(300, 'p') + ".script";
  EXPECT_EQ(describeScriptError(longPath, {0, "File name too long"}), longPath + ": File name too long");
}

// Every script the samples, the demo and the tests run reads whole; those named
// "*.bad.script" hold a fault on purpose and do not.
TEST(ScriptReader, TheScriptsOfTheTreeRead) {
  size_t good = 0, bad = 0;
  for (const char* folder : {"samples", "tests"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QUILLON_SOURCE_DIR) + "/" + folder)) {
      const std::string path = entry.path().string();
      if (entry.path().extension() != ".script") continue;
      const bool faulty = path.ends_with(".bad.script");
      Script script;
      ScriptError error;
      EXPECT_EQ(script.load(path, &error), !faulty) << describeScriptError(path, error);
      EXPECT_EQ(script.size() > 0, !faulty) << path;
      ++(faulty ? bad : good);
    }
  EXPECT_GE(good, 12u);
  EXPECT_GE(bad, 2u);
}

// A push payload is read as the system reads one: nested past the bound it is malformed,
// and the script does not load.
TEST(ScriptReader, APushPayloadBeyondTheJSONBoundIsMalformed) {
  for (const auto& c : quillon::test::hostileJSON()) {
    Script script;
    ScriptError error;
    EXPECT_EQ(script.parse("wait 0\npush \"{\\\"data\\\": " + c.text + "}\"\n", &error), c.withinBound) << c.what;
    if (!c.withinBound) {
      EXPECT_EQ(error.line, 2) << c.what;
      EXPECT_NE(error.message.find("nests too deeply"), std::string::npos) << error.message;
    }
  }
}

class ScriptRunTest : public quillon::test::WindowFixture {
 protected:
  // Runs the script on a thread of its own while this (UI) thread runs the loop.
  bool runScript(const Script& script) {
    std::atomic<bool> finished{false}, ok{false};
    std::thread runner([&] {
      ok.store(script.run());
      finished.store(true);
      RunLoop::main().post([] {});  // wakes the loop to look at `finished`
    });
    // No time-out here: the script itself moves the virtual clock.
    RunLoop::main().runUntil([&] { return finished.load(); }, kWaitForever);
    runner.join();
    drain();
    return ok.load();
  }
  // Reads the text as a script and runs it: false when it does not read or run.
  bool runText(const std::string& text) {
    Script script;
    ScriptError error;
    if (!script.parse(text, &error)) {
      ADD_FAILURE() << text << "line " << error.line << ": " << error.message;
      return false;
    }
    return runScript(script);
  }
};

struct MemoryDelegate : UIApplicationDelegate {
  int warnings = 0;
  std::string url;
  void applicationDidReceiveMemoryWarning(UIApplication&) override { ++warnings; }
  bool applicationOpenURLSourceApplicationAnnotation(UIApplication&, const std::string& u, const std::string&,
                                                    const void*) override {
    url = u;
    return true;
  }
};

TEST_F(ScriptRunTest, AGoodScriptRunsToTheEndInVirtualTime) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  MemoryDelegate delegate;
  UIApplication::sharedApplication().setDelegate(&delegate);
  // The first prompt, which a tap brings up, is answered by the script; the second one
  // only by its time-out of a minute.
  std::vector<std::string> answers;
  auto ask = [&](const char* title) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, "", UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler(nullptr);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Cancel", UIAlertActionStyle::Cancel,
                                                                [&answers](UIAlertAction&) { answers.push_back("cancel"); }));
    UIAlertController* raw = alert.get();  // the alert owns the handler: no owning capture
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyle::Default, [&answers, raw](UIAlertAction&) {
      answers.push_back("ok " + raw->textFields()[0]->text());
    }));
    root->presentViewControllerAnimatedCompletion(alert, false, nullptr);
  };
  struct Touchable : UIView {
    using UIView::UIView;
    std::vector<TouchPhase> phases;
    std::vector<double> forces;
    std::function<void()> onTap;
    void touchesBegan(const std::vector<UITouch>& t) override {
      phases.push_back(t[0].phase);
      forces.push_back(t[0].force);
    }
    void touchesEnded(const std::vector<UITouch>& t) override {
      phases.push_back(t[0].phase);
      forces.push_back(t[0].force);
      onTap();
    }
  };
  auto pad = std::make_shared<Touchable>(Rect{{0, 0}, {100, 100}});
  pad->onTap = [&] { ask("first"); };
  root->view()->addSubview(pad);
  const uint64_t start = clockNowMs();

  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("touch 5 began 50 50 0.5\n"
                           "touch 5 ended 50 50\n"
                           "waitalert 1000\n"
                           "prompt \"Grace\"\n"
                           "button \"OK\"\n"
                           "alerttimeout 60000\n"
                           "lifecycle memory\n"
                           "url \"demo://after\"\n"
                           "reach 0\n",
                           &error))
      << error.message;
  EXPECT_TRUE(runScript(script));
  EXPECT_EQ(pad->phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended}));
  EXPECT_EQ(pad->forces, (std::vector<double>{0.5, 0}));  // without a force: 0
  EXPECT_EQ(answers, std::vector<std::string>{"ok Grace"});
  EXPECT_EQ(delegate.warnings, 1);
  EXPECT_EQ(delegate.url, "demo://after");
  EXPECT_EQ(reachabilityFlags(), 0u);
  EXPECT_EQ(alertTimeout(), 60000u);

  ask("second");
  drain();
  Script later;
  ASSERT_TRUE(later.parse("advance 60000\nwait 0\n", &error));
  EXPECT_TRUE(runScript(later));
  EXPECT_TRUE(pump([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers.back(), "cancel");
  EXPECT_GE(clockNowMs() - start, 60000u);
  EXPECT_NE(log.text().find("alert: \"second\" unanswered after 60000 ms: pressing \"Cancel\""), std::string::npos);
  reachabilitySetFlags(kReachabilityReachable);
  UIApplication::sharedApplication().setDelegate(nullptr);
}

// "button <n>" counts the alert's buttons from 0, in the order they were added; an
// alert shown after "alerttimeout <ms>" and unanswered that long gets its cancel
// button, else its first.
TEST_F(ScriptRunTest, ButtonCountsFromZeroAndTheTimeOutPressesTheCancelElseTheFirstButton) {
  quillon::test::VirtualTime time;
  struct Case {
    const char* before;  // run before the alert is shown
    const char* script;
    bool withCancel;  // "Stop" is a cancel button
    const char* pressed;
  };
  const Case cases[] = {
      {"", "waitalert 1000\nbutton 0\n", true, "Go"},
      {"", "waitalert 1000\nbutton 1\n", true, "Stop"},
      {"", "waitalert 1000\nbutton 2\n", true, "Skip"},
      {"alerttimeout 5000\n", "waitalert 1000\nadvance 4999\nbutton \"Skip\"\n", true, "Skip"},
      {"alerttimeout 5000\n", "waitalert 1000\nadvance 5000\nwait 0\n", true, "Stop"},
      {"alerttimeout 5000\n", "waitalert 1000\nadvance 5000\nwait 0\n", false, "Go"},
  };
  for (const Case& c : cases) {
    Script before;
    ScriptError error;
    ASSERT_TRUE(before.parse(c.before, &error)) << error.message;
    EXPECT_TRUE(runScript(before));
    std::string pressed;
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Next", "", UIAlertControllerStyle::Alert);
    for (const char* title : {"Go", "Stop", "Skip"}) {
      const auto style = c.withCancel && std::string(title) == "Stop" ? UIAlertActionStyle::Cancel : UIAlertActionStyle::Default;
      alert->addAction(UIAlertAction::actionWithTitleStyleHandler(title, style, [&pressed, title](UIAlertAction&) { pressed = title; }));
    }
    root->presentViewControllerAnimatedCompletion(alert, false, nullptr);
    drain();
    Script script;
    ASSERT_TRUE(script.parse(c.script, &error)) << error.message;
    EXPECT_TRUE(runScript(script));
    EXPECT_EQ(pressed, c.pressed) << c.script;
    EXPECT_EQ(alertShownCount(), 0u);
  }
}

// An alert keeps the time-out it was shown with, and its log line says that one.
TEST_F(ScriptRunTest, AnAlertAlreadyUpKeepsItsOwnTimeOut) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  Script before, after;
  ScriptError error;
  ASSERT_TRUE(before.parse("alerttimeout 5000\n", &error)) << error.message;
  ASSERT_TRUE(after.parse("waitalert 1000\nalerttimeout 60000\nadvance 5000\nwait 0\n", &error)) << error.message;
  EXPECT_TRUE(runScript(before));
  std::string pressed;
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Kept", "", UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Go", UIAlertActionStyle::Default,
                                                              [&pressed](UIAlertAction&) { pressed = "Go"; }));
  root->presentViewControllerAnimatedCompletion(alert, false, nullptr);
  drain();
  EXPECT_TRUE(runScript(after));
  EXPECT_EQ(pressed, "Go");
  EXPECT_NE(log.text().find("alert: \"Kept\" unanswered after 5000 ms: pressing \"Go\""), std::string::npos) << log.text();
  alertSetTimeout(10000);
}

// An alert without buttons that nobody answers is dismissed at its time-out, and said so.
TEST_F(ScriptRunTest, AnUnansweredAlertWithoutButtonsIsDismissed) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  Script before, after;
  ScriptError error;
  ASSERT_TRUE(before.parse("alerttimeout 5000\n", &error)) << error.message;
  ASSERT_TRUE(after.parse("waitalert 1000\nadvance 5000\nwait 0\n", &error)) << error.message;
  EXPECT_TRUE(runScript(before));
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Bare", "", UIAlertControllerStyle::Alert);
  root->presentViewControllerAnimatedCompletion(alert, false, nullptr);
  drain();
  ASSERT_EQ(alertShownCount(), 1u);
  EXPECT_TRUE(runScript(after));
  EXPECT_EQ(alertShownCount(), 0u);
  EXPECT_NE(log.text().find("alert: \"Bare\" unanswered after 5000 ms and has no button: dismissed"), std::string::npos)
      << log.text();
  alertSetTimeout(10000);
}

// An alert view counts its cancel button, when it has one, as button 0, then the others
// in the order they were added; without one its first added button is button 0.
TEST_F(ScriptRunTest, AnAlertViewsCancelButtonIsButtonZero) {
  quillon::test::VirtualTime time;
  struct Clicks : UIAlertViewDelegate {
    std::vector<std::string> titles;
    void alertViewClickedButtonAtIndex(UIAlertView* view, int64_t i) override {
      titles.push_back(view->buttonTitleAtIndex(i));
    }
  };
  const struct {
    const char* cancel;
    const char* script;
    const char* pressed;
  } cases[] = {
      {"Cancel", "button 0\n", "Cancel"},
      {"Cancel", "button 1\n", "OK"},
      {"Cancel", "button 2\n", "Later"},
      {nullptr, "button 0\n", "OK"},
      {nullptr, "button 1\n", "Later"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Clicks clicks;
    // The cancel button is given before the others are added.
    auto view = std::make_shared<UIAlertView>("T", "M", &clicks, c.cancel);
    view->addButtonWithTitle("OK");
    view->addButtonWithTitle("Later");
    view->show();
    view.reset();  // the shown alert keeps itself
    drain();
    EXPECT_TRUE(runText(std::string("waitalert 1000\n") + c.script));
    EXPECT_TRUE(pump([] { return alertShownCount() == 0; }));
    EXPECT_EQ(clicks.titles, std::vector<std::string>{c.pressed});
  }
  // A button the alert does not have: nothing is pressed, and the output says so.
  quillon::test::LogCapture log;
  Clicks clicks;
  auto view = std::make_shared<UIAlertView>("T", "M", &clicks, "Cancel");
  view->addButtonWithTitle("OK");
  view->show();
  view.reset();
  drain();
  EXPECT_TRUE(runText("waitalert 1000\nbutton 2\nbutton 1\n"));
  EXPECT_EQ(clicks.titles, std::vector<std::string>{"OK"});
  EXPECT_NE(log.text().find("input: no alert button to press\n"), std::string::npos) << log.text();
}

// Of two alerts up, "button" and "prompt" reach the one shown last: a button by title
// or by index, its first text field (none there: said, though the one under it has
// one). The one under it is on top once that one is answered.
TEST_F(ScriptRunTest, ButtonAndPromptReachTheAlertOnTop) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  struct Clicks : UIAlertViewDelegate {
    std::vector<std::string> pressed;
    void alertViewClickedButtonAtIndex(UIAlertView* view, int64_t i) override {
      const UITextField* field = view->textFieldAtIndex(0);
      pressed.push_back(view->title() + " " + view->buttonTitleAtIndex(i) + (field ? " " + field->text() : ""));
    }
  } clicks;
  for (const char* title : {"under", "top"}) {
    auto view = std::make_shared<UIAlertView>(title, "", &clicks, nullptr);
    if (std::string(title) == "under") view->setAlertViewStyle(kAlertViewStylePlainTextInput);
    view->addButtonWithTitle("OK");
    view->addButtonWithTitle("Later");
    view->show();
  }
  drain();
  ASSERT_EQ(alertShownCount(), 2u);
  EXPECT_TRUE(runText("prompt \"first\"\nbutton 1\nprompt \"second\"\nbutton \"OK\"\n"));
  EXPECT_TRUE(pump([] { return alertShownCount() == 0; }));
  EXPECT_EQ(clicks.pressed, (std::vector<std::string>{"top Later", "under OK second"}));
  const std::string text = log.text();
  const size_t none = text.find("input: no alert text field to type into\n");
  EXPECT_NE(none, std::string::npos) << text;
  EXPECT_EQ(text.find("input: no alert text field", none + 1), std::string::npos) << text;
}

// "waitalert <ms>" ends at once when an alert is already up, and as soon as one is shown
// while it waits, long before its <ms> have passed; neither says that none came.
TEST_F(ScriptRunTest, WaitAlertEndsAtOnceWhenAnAlertIsUpOrAsSoonAsOneIsShown) {
  quillon::test::VirtualTime time;
  auto present = [this](std::string* pressed) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Up", "", UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyle::Default,
                                                                [pressed](UIAlertAction&) { *pressed = "OK"; }));
    root->presentViewControllerAnimatedCompletion(alert, false, nullptr);
  };
  const struct {
    bool upBefore;     // shown before the step; else 300 ms into its wait
    uint64_t elapsed;  // on the clock when the script has ended
  } cases[] = {{true, 0}, {false, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upBefore ? "already up" : "shown during the wait");
    quillon::test::LogCapture log;
    std::string pressed;
    if (c.upBefore) {
      present(&pressed);
      drain();
    }
    const uint64_t start = clockNowMs();
    const uint64_t steps = clockTimedWaitSteps();
    std::thread shower([&] {
      if (!c.upBefore) {
        // The script's wait has taken its deadline: 300 ms later the alert comes.
        if (!quillon::test::eventually([&] { return clockTimedWaitSteps() > steps; })) return;
        time.advance(300);
        RunLoop::main().post([&] { present(&pressed); });
      }
      // Past the step's deadline all the same, should the wait not see the alert.
      if (!quillon::test::eventually([&] { return alertShownCount() == 0; })) time.advance(10000);
    });
    EXPECT_TRUE(runText("waitalert 10000\nbutton 0\n"));
    shower.join();
    EXPECT_EQ(pressed, "OK");
    EXPECT_EQ(clockNowMs() - start, c.elapsed);
    EXPECT_EQ(log.text().find("no alert was shown in time"), std::string::npos) << log.text();
  }
}

// A step is given once the one before has been handled: a tap whose handler puts up an
// alert is followed by a step that finds that alert, with no wait between them.
TEST_F(ScriptRunTest, AStepComesOnceTheOneBeforeHasBeenHandled) {
  quillon::test::VirtualTime time;
  struct Tappable : UIView {
    using UIView::UIView;
    std::function<void()> onTap;
    void touchesEnded(const std::vector<UITouch>&) override { onTap(); }
  };
  std::vector<std::string> pressed;
  auto pad = std::make_shared<Tappable>(Rect{{0, 0}, {100, 100}});
  pad->onTap = [this, &pressed] {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Tapped", "", UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyle::Default,
                                                                [&pressed](UIAlertAction&) { pressed.push_back("OK"); }));
    root->presentViewControllerAnimatedCompletion(alert, false, nullptr);
  };
  root->view()->addSubview(pad);
  EXPECT_TRUE(runText("touch 1 began 50 50\ntouch 1 ended 50 50\nbutton \"OK\"\n"));
  EXPECT_EQ(pressed, std::vector<std::string>{"OK"});
  EXPECT_EQ(alertShownCount(), 0u);
}

// Under the real clock, as in a host run, "advance <ms>" waits as "wait <ms>" does: at
// least that long passes before the next step.
TEST_F(ScriptRunTest, UnderTheRealClockAdvanceWaits) {
  for (const char* step : {"advance", "wait"}) {
    SCOPED_TRACE(step);
    const uint64_t start = clockNowMs();
    EXPECT_TRUE(runText(std::string(step) + " 30\nwait 0\n"));
    EXPECT_GE(clockNowMs() - start, 30u);
  }
}

// "wait <ms>" holds the next step until that much time has passed on the clock, and
// no longer; "advance <ms>" moves the virtual clock on by itself.
TEST_F(ScriptRunTest, AWaitHoldsTheNextStepThatLongAndAdvanceMovesTheClock) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  const char* dropped = "input: a key with no first responder was dropped";
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("wait 5000\nkey 1 down\n", &error)) << error.message;
  std::atomic<bool> finished{false};
  std::thread runner([&] {
    EXPECT_TRUE(script.run());
    finished.store(true);
    RunLoop::main().post([] {});
  });
  // The wait has begun once it waits on the clock.
  const uint64_t waitSteps = clockTimedWaitSteps();
  ASSERT_TRUE(quillon::test::eventually([&] { return clockTimedWaitSteps() > waitSteps; }));
  time.advance(4999);
  drain();
  EXPECT_EQ(log.text().find(dropped), std::string::npos) << "the key came before its time";
  time.advance(1);
  EXPECT_TRUE(pump([&] { return finished.load(); }));
  runner.join();
  drain();
  EXPECT_NE(log.text().find(dropped), std::string::npos) << log.text();

  const uint64_t start = clockNowMs();
  EXPECT_TRUE(runText("advance 7000\nkey 1 down\n"));
  EXPECT_EQ(clockNowMs() - start, 7000u);
}

// A step that finds nothing to act on, or a wait that runs out, is named in the output
// (each line whole) and the script goes on.
// "prompt" replaces the text of the top alert's first field, whatever it held, and
// leaves the other fields alone; with "return" it presses that field's return key once,
// without it never.
TEST_F(ScriptRunTest, PromptReplacesTheFirstFieldsTextAndReturnPressesItsKey) {
  quillon::test::VirtualTime time;
  const struct {
    const char* script;
    const char* first;
    int returns;
  } cases[] = {
      {"prompt \"new\"\n", "new", 0},
      {"prompt \"new\" return\n", "new", 1},
      {"prompt \"\"\n", "", 0},
      {"prompt \"\" return\n", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<std::string> fields;
    int returns = 0;
    NotificationCenter::defaultCenter().addObserverNameHandler(
        &returns, kKeyboardReturnKeyPressedNotification, [&returns](const Notification&) { ++returns; });
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("T", "", UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setText("old"); });
    alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setText("keep"); });
    UIAlertController* raw = alert.get();  // the alert owns the handler: no owning capture
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyle::Default, [&fields, raw](UIAlertAction&) {
      for (const auto& f : raw->textFields()) fields.push_back(f->text());
    }));
    root->presentViewControllerAnimatedCompletion(alert, false, nullptr);
    alert.reset();
    Script script;
    ScriptError error;
    ASSERT_TRUE(script.parse(std::string("waitalert 1000\n") + c.script + "button \"OK\"\n", &error)) << error.message;
    EXPECT_TRUE(runScript(script));
    EXPECT_EQ(fields, (std::vector<std::string>{c.first, "keep"}));
    EXPECT_EQ(returns, c.returns);
    NotificationCenter::defaultCenter().removeObserver(&returns);
  }
}

TEST_F(ScriptRunTest, AStepWithNothingToActOnIsLoggedAndTheScriptGoesOn) {
  quillon::test::VirtualTime time;
  quillon::test::VirtualTicker ticker(time);  // the waits' 100 ms pass
  struct Case {
    std::string script;
    std::string logged;
  };
  const Case cases[] = {
      {"waitalert 100\n", "script line 1: no alert was shown in time"},
      {"# none\nwaitpicker 100\n", "script line 2: no picker was shown in time"},
      {"gamekit answer 100\n", "script line 1: the game service had nothing to answer in time"},
      {"button 0\n", "input: no alert button to press"},
      {"button \"OK\"\n", "input: no alert button \"OK\" to press"},
      // The title as a message quotes a script's words: escaped, and cut after 32 bytes.
      {"button \"O\tK\"\n", "input: no alert button \"O\\x09K\" to press"},
      {"button \"" + std::string(32, 'b') + "\"\n", "input: no alert button \"" + std::string(32, 'b') + "\" to press"},
      {"button \"\x1b[2J" + std::string(40, 'b') + "\"\n",
       "input: no alert button \"\\x1b[2J" + std::string(28, 'b') + "...\" to press"},
      {"prompt \"Ada\" return\n", "input: no alert text field to type into"},
      {"picker 0\n", "input: no picker item to choose"},
      {"picker cancel\n", "input: no picker to cancel"},
      {"picker dismiss\n", "input: no picker popover to dismiss"},
      {"dictation end\n", "input: a dictation with no key-input view was dropped"},
      {"dictation fail\n", "input: a dictation with no key-input view was dropped"},
      {"text \"x\"\n", "input: text with no first responder was dropped"},
      {"notifyopen\n", "input: no notification in the notification centre to open"},
      {"lifecycle resign\n", "platform: no resign: the application is not active"},
      // These pass without a word.
      {"touch 1 began -10 -10\ntouch 1 ended -10 -10\n", ""},
      {"return\n", ""},
      {"backspace\n", ""},
      {"dismisskeyboard\n", ""},
      {"gamekit packet \"G:2\" \"x\"\n", ""},
      // A sensor sample with no sensor started.
      {"accel 1 0 0\n", ""},
      {"heading 1 2 3 4\n", ""},
      {"location 1 2 3 4 5 6 7\n", ""},
      {"locationfail\n", ""},
  };
  ASSERT_EQ(UIResponder::firstResponder(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    quillon::test::LogCapture log;
    Script script;
    ScriptError error;
    ASSERT_TRUE(script.parse(c.script + "key 1 down\n", &error)) << error.message;
    EXPECT_TRUE(runScript(script)) << c.script;
    const std::string text = log.text();
    const size_t at = c.logged.empty() ? 0 : text.find(c.logged + "\n");
    EXPECT_NE(at, std::string::npos) << c.script << text;
    // The step after it ran (and, after a silent one, is the first line).
    const size_t next = text.find("input: a key with no first responder was dropped", at);
    EXPECT_NE(next, std::string::npos) << text;
    if (c.logged.empty()) {
      EXPECT_EQ(next, 0u) << text;
    }
  }
}

// The next step waits for the UI loop to have handled the one before, never for the
// program to have heard it: its lines ("script line N: ..." from the script's thread,
// "input: ..." from the UI loop) may come after the line the program writes on hearing
// the step before, or before it. The program here is a thread the key is handed to.
TEST_F(ScriptRunTest, TheNextStepsLinesMayComeBeforeOrAfterTheProgramsLineOnTheStepBefore) {
  quillon::test::VirtualTime time;
  quillon::test::VirtualTicker ticker(time);  // the alert wait's 100 ms pass
  struct KeyTaker : UIView {
    using UIView::UIView;
    std::function<void()> onKey;
    bool canBecomeFirstResponder() const override { return true; }
    void keyPressed(int32_t, bool down) override {
      if (down) onKey();
    }
  };
  const std::string waited = "script line 2: no alert was shown in time\n";
  const std::string pressed = "input: no alert button to press\n";
  const std::string heard = "program: heard the key\n";
  auto taker = std::make_shared<KeyTaker>(Rect{{0, 0}, {100, 30}});
  root->view()->addSubview(taker);
  ASSERT_TRUE(taker->becomeFirstResponder());
  drain();
  for (const bool programFirst : {true, false}) {
    SCOPED_TRACE(programFirst ? "the program writes before the UI loop comes round" : "the program writes later");
    quillon::test::LogCapture log;
    std::atomic<bool> handed{false}, written{false};
    std::thread program([&] {
      ASSERT_TRUE(quillon::test::eventually([&] { return handed.load(); }));
      if (!programFirst) {
        // Held until both later steps have run: the script does not wait for it.
        ASSERT_TRUE(quillon::test::eventually([&] {
          const std::string text = log.text();
          return text.find(waited) != std::string::npos && text.find(pressed) != std::string::npos;
        }));
      }
      logWrite("program: heard the key");
      written.store(true);
    });
    taker->onKey = [&] {
      handed.store(true);
      if (programFirst) {
        EXPECT_TRUE(quillon::test::eventually([&] { return written.load(); }));
      }
    };
    EXPECT_TRUE(runText("key 13 down\nwaitalert 100\nbutton 0\n"));
    program.join();
    const std::string text = log.text();
    const size_t h = text.find(heard), w = text.find(waited), p = text.find(pressed);
    ASSERT_NE(h, std::string::npos) << text;
    ASSERT_NE(w, std::string::npos) << text;
    ASSERT_NE(p, std::string::npos) << text;
    EXPECT_LT(w, p) << text;
    if (programFirst) {
      EXPECT_LT(h, w) << text;
    } else {
      EXPECT_GT(h, p) << text;
    }
  }
}

// A wait that runs out while Game Center requests are held for a "gamekit answer" step
// names them, by kind and number, in the order first asked: the program may be waiting
// for them before it shows anything. Answered, they are named no more.
TEST_F(ScriptRunTest, AWaitThatRunsOutNamesTheGameCenterRequestsStillWaiting) {
  namespace gk = quillon::platform::gamekit;
  quillon::test::VirtualTime time;
  quillon::test::VirtualTicker ticker(time);
  gk::GameService& service = gk::GameService::shared();
  service.reset();
  service.setAuthenticateHandler([](std::shared_ptr<UIViewController>, const gk::GKError*) {});
  service.reportScore("board", 1, [](const gk::GKError*) {});
  service.reportScore("board", 2, [](const gk::GKError*) {});
  const std::string waiting = "; Game Center requests wait for \"gamekit answer\": 1 sign-in, 2 score reports";
  struct Case {
    const char* script;
    std::string logged;
  };
  const Case cases[] = {
      {"# the program\n# signs in\n# and reports\nwaitalert 100\n", "script line 4: no alert was shown in time" + waiting},
      {"waitpicker 100\n", "script line 1: no picker was shown in time" + waiting},
      {"gamekit answer 100\nwaitalert 100\n", "script line 2: no alert was shown in time"},
  };
  for (const Case& c : cases) {
    quillon::test::LogCapture log;
    Script script;
    ScriptError error;
    ASSERT_TRUE(script.parse(c.script, &error)) << error.message;
    EXPECT_TRUE(runScript(script)) << c.script;
    EXPECT_NE(log.text().find(c.logged + "\n"), std::string::npos) << c.script << "\n" << log.text();
  }
  EXPECT_EQ(service.held(), 0u);
  // In the order first asked, whatever the kind.
  service.reportScore("board", 3, [](const gk::GKError*) {});
  service.loadFriends([](const gk::GKError*) {});
  service.reportScore("board", 4, [](const gk::GKError*) {});
  EXPECT_EQ(service.describeHeld(), "2 score reports, 1 friend list load");
  service.releaseAll();
  drain();
  service.reset();
}

// One of each kind of request is named by its own words, and none is answered until
// the service releases what it holds.
TEST_F(ScriptRunTest, EachKindOfGameCenterRequestIsNamed) {
  namespace gk = quillon::platform::gamekit;
  gk::GameService& service = gk::GameService::shared();
  service.reset();
  gk::GKMatch* match = service.makeMatch(2, {"G:2"});
  auto* board = new gk::GKLeaderboard();
  EXPECT_EQ(service.describeHeld(), "");
  static std::atomic<int> answered{0};
  answered.store(0);
  auto none = [](const gk::GKError*) { answered.fetch_add(1); };
  service.setAuthenticateHandler(
      [](std::shared_ptr<UIViewController>, const gk::GKError*) { answered.fetch_add(1); });
  service.loadFriends(none);
  service.loadPlayers({"G:2"}, [](std::vector<gk::GKPlayer*>, const gk::GKError*) { answered.fetch_add(1); });
  service.queryActivity(0, [](int32_t, const gk::GKError*) { answered.fetch_add(1); });
  service.findMatch({}, [](gk::GKMatch*, const gk::GKError*) { answered.fetch_add(1); });
  service.findPlayersForHostedMatch({}, [](std::vector<std::string>, const gk::GKError*) { answered.fetch_add(1); });
  service.addPlayersToMatch(match, {}, none);
  service.loadCategories([](const std::vector<std::string>&, const std::vector<std::string>&, const gk::GKError*) {
    answered.fetch_add(1);
  });
  service.loadScores(board, [](std::vector<gk::GKScore>, const gk::GKError*) { answered.fetch_add(1); });
  service.reportScore("board", 1, none);
  service.loadDescriptions(
      [](const std::vector<gk::GKAchievementDescription>&, const gk::GKError*) { answered.fetch_add(1); });
  service.loadAchievements([](const std::vector<gk::GKAchievement>&, const gk::GKError*) { answered.fetch_add(1); });
  service.resetAchievements(none);
  service.reportAchievement({}, none);
  service.reportAchievement({}, none);
  EXPECT_EQ(service.describeHeld(),
            "1 sign-in, 1 friend list load, 1 player load, 1 activity query, 1 match search, 1 hosted match search, "
            "1 player addition to a match, 1 leaderboard category load, 1 score load, 1 score report, "
            "1 achievement description load, 1 achievement load, 1 achievement reset, 2 achievement reports");
  drain();
  EXPECT_EQ(answered.load(), 0) << "nothing is answered before the release";
  service.releaseAll();
  drain();
  EXPECT_EQ(answered.load(), 15);
  EXPECT_EQ(service.describeHeld(), "");
  board->release();
  match->release();
  service.reset();
}

// A touch's point is not checked against the screen: one that begins outside the window
// reaches no view, and nothing is logged; one inside it reaches the view there.
TEST_F(ScriptRunTest, ATouchThatBeginsOffTheScreenReachesNoView) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  struct Touchable : UIView {
    using UIView::UIView;
    std::vector<TouchPhase> phases;
    void touchesBegan(const std::vector<UITouch>& t) override { phases.push_back(t[0].phase); }
    void touchesEnded(const std::vector<UITouch>& t) override { phases.push_back(t[0].phase); }
  };
  auto whole = std::make_shared<Touchable>(window->bounds());
  root->view()->addSubview(whole);
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("touch 1 began 330 10\ntouch 1 ended 330 10\n"
                           "touch 2 began 10 600\ntouch 2 ended 10 600\n",
                           &error))
      << error.message;
  EXPECT_TRUE(runScript(script));
  EXPECT_TRUE(whole->phases.empty()) << "the screen is 320 x 568 points here";
  EXPECT_EQ(log.text().find("input:"), std::string::npos) << log.text();
  Script inside;
  ASSERT_TRUE(inside.parse("touch 3 began 319 567\ntouch 3 ended 319 567\n", &error)) << error.message;
  EXPECT_TRUE(runScript(inside));
  EXPECT_EQ(whole->phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended}));
}

// Each of the five phases reaches the view under the finger in the key window as that
// phase, with the force given (0 to 1000) or 0; each finger is told apart by its id.
TEST_F(ScriptRunTest, EachPhaseOfATouchReachesTheKeyWindowWithItsForce) {
  quillon::test::VirtualTime time;
  struct Touchable : UIView {
    using UIView::UIView;
    std::vector<std::string> seen;
    void note(const std::vector<UITouch>& t) {
      for (const UITouch& one : t)
        seen.push_back(std::to_string(static_cast<int>(one.phase)) + " " + std::to_string(one.force));
    }
    void touchesBegan(const std::vector<UITouch>& t) override { note(t); }
    void touchesMoved(const std::vector<UITouch>& t) override { note(t); }
    void touchesEnded(const std::vector<UITouch>& t) override { note(t); }
    void touchesCancelled(const std::vector<UITouch>& t) override { note(t); }
  };
  ASSERT_TRUE(window->isKeyWindow());
  auto whole = std::make_shared<Touchable>(window->bounds());
  root->view()->addSubview(whole);
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("touch 7 began 10 10 1000\ntouch 7 moved 20 20 1\ntouch 7 stationary 20 20 0.5\n"
                           "touch 7 ended 20 20\ntouch 8 began 30 30\ntouch 8 cancelled 30 30 2\n"
                           // A number may be written in hexadecimal: a force of 1.5.
                           "touch 9 began 0x1p4 0x1p4 0x1.8p0\n",
                           &error))
      << error.message;
  EXPECT_TRUE(runScript(script));
  const auto phase = [](TouchPhase p, double force) {
    return std::to_string(static_cast<int>(p)) + " " + std::to_string(force);
  };
  EXPECT_EQ(whole->seen, (std::vector<std::string>{phase(TouchPhase::Began, 1000), phase(TouchPhase::Moved, 1),
                                                   phase(TouchPhase::Stationary, 0.5), phase(TouchPhase::Ended, 0),
                                                   phase(TouchPhase::Began, 0), phase(TouchPhase::Cancelled, 2),
                                                   phase(TouchPhase::Began, 1.5)}));
}

// The device's steps set what their numbers and words name: each orientation from 0 to 6,
// each battery state with its level, the reachability flags.
TEST_F(ScriptRunTest, TheDevicesStepsSetWhatTheyName) {
  quillon::test::VirtualTime time;
  UIDevice& device = UIDevice::currentDevice();
  const int32_t orientations[] = {kOrientationUnknown,       kOrientationPortrait, kOrientationPortraitUpsideDown,
                                  kOrientationLandscapeRight, kOrientationLandscapeLeft, kOrientationFaceUp,
                                  kOrientationFaceDown};
  for (int32_t n = 0; n <= 6; ++n) {
    EXPECT_TRUE(runText("orientation " + std::to_string(n) + "\n"));
    EXPECT_EQ(device.orientation(), orientations[n]) << n;
  }
  const struct {
    const char* step;
    int32_t state;
    float level;
  } batteries[] = {{"battery unknown 0\n", kBatteryUnknown, 0.0f},
                   {"battery unplugged 40\n", kBatteryUnplugged, 0.4f},
                   {"battery charging 55\n", kBatteryCharging, 0.55f},
                   {"battery full 100\n", kBatteryFull, 1.0f}};
  for (const auto& b : batteries) {
    EXPECT_TRUE(runText(b.step));
    EXPECT_EQ(device.batteryState(), b.state) << b.step;
    EXPECT_FLOAT_EQ(device.batteryLevel(), b.level) << b.step;
  }
  for (const uint32_t flags : {0u, 2u, 4294967295u}) {
    EXPECT_TRUE(runText("reach " + std::to_string(flags) + "\n"));
    EXPECT_EQ(reachabilityFlags(), flags);
  }
  EXPECT_EQ(kReachabilityReachable, 2u);
  reachabilitySetFlags(kReachabilityReachable);
  EXPECT_TRUE(runText("orientation 1\nbattery unplugged 100\n"));
}

// Each word of "lifecycle" moves the application as the device would, through the
// states between; a step towards the state it is in changes nothing and says so.
TEST_F(ScriptRunTest, EachLifecycleWordMovesTheApplicationThroughTheStatesBetween) {
  quillon::test::VirtualTime time;
  struct Heard : UIApplicationDelegate {
    std::vector<std::string> calls;
    void applicationWillResignActive(UIApplication&) override { calls.push_back("resign"); }
    void applicationDidBecomeActive(UIApplication&) override { calls.push_back("active"); }
    void applicationDidEnterBackground(UIApplication&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(UIApplication&) override { calls.push_back("foreground"); }
    void applicationDidReceiveMemoryWarning(UIApplication&) override { calls.push_back("memory"); }
  } heard;
  UIApplication& app = UIApplication::sharedApplication();
  app.setDelegate(&heard);
  ASSERT_EQ(app.applicationState(), kApplicationInactive);
  const struct {
    const char* step;
    std::vector<std::string> calls;
    int32_t state;
    const char* logged;  // null: nothing
  } steps[] = {
      {"active", {"active"}, kApplicationActive, nullptr},
      {"active", {}, kApplicationActive, "platform: no become-active: the application is active already"},
      {"foreground", {}, kApplicationActive, "platform: no enter-foreground: the application is not in the background"},
      {"resign", {"resign"}, kApplicationInactive, nullptr},
      {"resign", {}, kApplicationInactive, "platform: no resign: the application is not active"},
      {"background", {"background"}, kApplicationBackground, nullptr},
      {"background", {}, kApplicationBackground,
       "platform: no enter-background: the application is in the background already"},
      {"resign", {}, kApplicationBackground, "platform: no resign: the application is not active"},
      {"foreground", {"foreground"}, kApplicationInactive, nullptr},
      {"active", {"active"}, kApplicationActive, nullptr},
      {"background", {"resign", "background"}, kApplicationBackground, nullptr},
      {"active", {"foreground", "active"}, kApplicationActive, nullptr},
      {"memory", {"memory"}, kApplicationActive, nullptr},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    quillon::test::LogCapture log;
    heard.calls.clear();
    EXPECT_TRUE(runText(std::string("lifecycle ") + s.step + "\n"));
    EXPECT_EQ(heard.calls, s.calls);
    EXPECT_EQ(app.applicationState(), s.state);
    if (s.logged != nullptr)
      EXPECT_NE(log.text().find(std::string(s.logged) + "\n"), std::string::npos) << log.text();
    else
      EXPECT_EQ(log.text().find("platform: no "), std::string::npos) << log.text();
  }
  app.setDelegate(nullptr);
}

// The location authorisation is "when in use" (4) until a script sets another.
TEST_F(ScriptRunTest, LocAuthSetsTheAuthorisationWhenInUseUntilThen) {
  quillon::test::VirtualTime time;
  sensorsReset();
  EXPECT_EQ(CLLocationManager::authorizationStatus(), kCLAuthorizationWhenInUse);
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("locauth 2\n", &error)) << error.message;
  EXPECT_TRUE(runScript(script));
  EXPECT_EQ(CLLocationManager::authorizationStatus(), kCLAuthorizationDenied);
  // Each number is the status it names.
  const int32_t statuses[] = {kCLAuthorizationNotDetermined, kCLAuthorizationRestricted, kCLAuthorizationDenied,
                              kCLAuthorizationAlways, kCLAuthorizationWhenInUse};
  for (int32_t n = 0; n <= 4; ++n) {
    EXPECT_TRUE(runText("locauth " + std::to_string(n) + "\n"));
    EXPECT_EQ(CLLocationManager::authorizationStatus(), statuses[n]) << n;
  }
  sensorsReset();
}

// Nothing has the focus: a key is dropped and said so, as text is.
TEST_F(ScriptRunTest, KeysAndTextWithNoFirstResponderAreDroppedAndLogged) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("key 13 down\nkey 13 up\ntext \"hi\"\n", &error)) << error.message;
  ASSERT_EQ(UIResponder::firstResponder(), nullptr);
  EXPECT_TRUE(runScript(script));
  const std::string text = log.text();
  size_t keys = 0;
  for (size_t at = text.find("input: a key with no first responder was dropped"); at != std::string::npos;
       at = text.find("input: a key with no first responder was dropped", at + 1))
    ++keys;
  EXPECT_EQ(keys, 2u) << text;
  EXPECT_NE(text.find("input: text with no first responder was dropped"), std::string::npos) << text;
}

// "return" presses the return key of the focused text field; with another view focused,
// or none, it does nothing and says nothing.
TEST_F(ScriptRunTest, ReturnPressesOnlyTheFocusedTextFieldsReturnKey) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  struct Focusable : UIView {
    using UIView::UIView;
    bool canBecomeFirstResponder() const override { return true; }
  };
  auto field = std::make_shared<UITextField>(Rect{{0, 0}, {100, 30}});
  auto other = std::make_shared<Focusable>(Rect{{0, 40}, {100, 30}});
  root->view()->addSubview(field);
  root->view()->addSubview(other);
  std::vector<const void*> pressed;
  NotificationCenter::defaultCenter().addObserverNameHandler(
      &pressed, kKeyboardReturnKeyPressedNotification, [&](const Notification& n) { pressed.push_back(n.object); });
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("return\n", &error)) << error.message;
  const struct {
    UIView* focus;
    std::vector<const void*> pressed;
  } cases[] = {{field.get(), {field.get()}}, {other.get(), {}}, {nullptr, {}}};
  for (const auto& c : cases) {
    if (c.focus != nullptr) {
      ASSERT_TRUE(c.focus->becomeFirstResponder());
    } else if (UIResponder::firstResponder() != nullptr) {
      ASSERT_TRUE(UIResponder::firstResponder()->resignFirstResponder());
    }
    drain();
    pressed.clear();
    EXPECT_TRUE(runScript(script));
    EXPECT_EQ(pressed, c.pressed);
  }
  NotificationCenter::defaultCenter().removeObserver(&pressed);
  EXPECT_EQ(log.text().find("input:"), std::string::npos) << log.text();
}

// "backspace" reaches the focused view's backspace; with nothing focused it does nothing
// and says nothing.
TEST_F(ScriptRunTest, BackspaceReachesOnlyTheFocusedView) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  struct Counting : UIView {
    using UIView::UIView;
    int backspaces = 0;
    bool canBecomeFirstResponder() const override { return true; }
    void deleteBackward() override { ++backspaces; }
  };
  auto view = std::make_shared<Counting>(Rect{{0, 0}, {100, 30}});
  root->view()->addSubview(view);
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("backspace\n", &error)) << error.message;
  ASSERT_TRUE(view->becomeFirstResponder());
  drain();
  EXPECT_TRUE(runScript(script));
  EXPECT_EQ(view->backspaces, 1);
  ASSERT_TRUE(view->resignFirstResponder());
  drain();
  ASSERT_EQ(UIResponder::firstResponder(), nullptr);
  EXPECT_TRUE(runScript(script));
  EXPECT_EQ(view->backspaces, 1);
  EXPECT_EQ(log.text().find("input:"), std::string::npos) << log.text();
}

// "waitframe" holds the script until the running program's first frame is composited;
// "waitframe n" until its frame n is: frames composited for no show or swap of the
// program do not count. The keys (which nothing
// receives) mark in the log how far the script has gone.
TEST_F(ScriptRunTest, WaitFrameHoldsTheScriptUntilTheProgramsFirstFrameOrFrameN) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  Compositor& screen = Compositor::main();
  ASSERT_EQ(screen.programFrameCount(), 0u);  // no program runs in this process
  const uint64_t frameN = 2;
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("waitframe\nkey 1 down\nwaitframe " + std::to_string(frameN) + "\nkey 2 down\n", &error))
      << error.message;
  auto keysLogged = [&log] {
    size_t n = 0;
    const std::string text = log.text();
    for (size_t at = text.find("input: a key with no"); at != std::string::npos; at = text.find("input: a key with no", at + 1))
      ++n;
    return n;
  };
  std::atomic<bool> finished{false};
  std::thread runner([&] {
    EXPECT_TRUE(script.run());
    finished.store(true);
    RunLoop::main().post([] {});
  });
  // A minute later with nothing shown, the script still waits.
  clockAdvanceMs(60000);
  drain();
  EXPECT_EQ(keysLogged(), 0u);
  bool picture = false;
  const uint64_t first = screen.nextProgramFrame(picture);
  screen.composite();  // the screen's, not the program's
  drain();
  EXPECT_EQ(keysLogged(), 0u);
  screen.composite(first);
  EXPECT_TRUE(pump([&] { return keysLogged() == 1; }));
  const uint64_t second = screen.nextProgramFrame(picture);
  screen.composite();
  drain();
  EXPECT_EQ(keysLogged(), 1u);  // one frame short of n
  screen.composite(second);
  EXPECT_TRUE(pump([&] { return finished.load(); }));
  runner.join();
  drain();
  EXPECT_EQ(keysLogged(), 2u);
}

// The game service takes the scripted refusals for its next answers and the leaderboard's
// entries, ranked; a refusal without a code is the default of its kind.
TEST_F(ScriptRunTest, GameServiceRefusalsAndLeaderboardsReachTheService) {
  namespace gk = quillon::platform::gamekit;
  gk::GameService& service = gk::GameService::shared();
  service.reset();
  struct Case {
    const char* script;
    int64_t signIn, report;
  };
  const Case cases[] = {{"gamekit refuse signin\ngamekit refuse report\n", 2, 3},
                        {"gamekit refuse signin 5\ngamekit refuse report 15\n", 5, 15},
                        // A leading 0 makes a whole number octal, 0x hexadecimal.
                        {"gamekit refuse signin 010\ngamekit refuse report 0xe\n", 8, 14},
                        // 0X as 0x, and a sign before the number.
                        {"gamekit refuse signin 0XA\ngamekit refuse report +7\n", 10, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Script script;
    ScriptError error;
    ASSERT_TRUE(script.parse(c.script, &error)) << error.message;
    EXPECT_TRUE(runScript(script));
    std::vector<int64_t> answers;
    auto heard = [&answers](const gk::GKError* e) { answers.push_back(e != nullptr ? e->code : 0); };
    for (int round = 0; round < 2; ++round) {  // the second answers are not refused
      service.setAuthenticateHandler([&heard](std::shared_ptr<UIViewController>, const gk::GKError* e) { heard(e); });
      service.reportScore("board", 1, heard);
      service.releaseAll();
    }
    EXPECT_EQ(answers, (std::vector<int64_t>{c.signIn, c.report, 0, 0}));
    service.reset();
  }
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("gamekit leaderboard \"board\" \"P:1\" \"one\" 10 \"P:2\" -3 \"P:3\" 99\n"
                           "gamekit leaderboard \"\" \"P:4\" 1\n",
                           &error))
      << error.message;
  EXPECT_TRUE(runScript(script));
  std::vector<std::tuple<std::string, std::string, int64_t, int64_t>> board;
  for (const gk::GKScore& e : service.leaderboards["board"]) board.emplace_back(e.playerID, e.alias, e.value, e.rank);
  EXPECT_EQ(board, (std::vector<std::tuple<std::string, std::string, int64_t, int64_t>>{
                       {"P:3", "P:3", 99, 1}, {"P:1", "one", 10, 2}, {"P:2", "P:2", -3, 3}}));
  EXPECT_EQ(service.leaderboards["board"][0].category, std::optional<std::string>("board"));
  ASSERT_EQ(service.leaderboards[""].size(), 1u);
  EXPECT_EQ(service.leaderboards[""][0].category, std::nullopt);
  // A later step replaces the board's entries, a reported score's too; one without
  // entries empties the board; the other board stays as it was.
  service.reportScore("board", 50, [](const gk::GKError*) {});
  service.releaseAll();
  ASSERT_EQ(service.leaderboards["board"].size(), 4u);
  const struct {
    const char* step;
    std::vector<std::string> players;
  } steps[] = {{"gamekit leaderboard \"board\" \"P:9\" 4\n", {"P:9"}}, {"gamekit leaderboard \"board\"\n", {}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    EXPECT_TRUE(runText(step.step));
    std::vector<std::string> players;
    for (const gk::GKScore& e : service.leaderboards["board"]) players.push_back(e.playerID);
    EXPECT_EQ(players, step.players);
    EXPECT_EQ(service.leaderboards[""].size(), 1u);
  }
  service.reset();
}

// "gamekit packet" hands the text's bytes, from that player, to the match made last.
TEST_F(ScriptRunTest, AGameServicePacketReachesTheLatestMatch) {
  namespace gk = quillon::platform::gamekit;
  gk::GameService& service = gk::GameService::shared();
  service.reset();
  struct Heard : gk::GKMatchDelegate {
    std::vector<std::string> packets;
    void matchDidReceiveDataFromPlayer(gk::GKMatch*, gk::NSData* data, const std::string& player) override {
      packets.push_back(player + " " + std::string(data->bytes.begin(), data->bytes.end()));
    }
    void matchPlayerDidChangeState(gk::GKMatch*, const std::string&, int32_t) override {}
    void matchConnectionWithPlayerFailedWithError(gk::GKMatch*, const std::string&, const gk::GKError*) override {}
    void matchDidFailWithError(gk::GKMatch*, const gk::GKError*) override {}
  };
  Heard older, latest;
  gk::GKMatch* first = service.makeMatch(2, {"G:2"});
  first->delegate = &older;
  gk::GKMatch* second = service.makeMatch(2, {"G:2", "G:3"});
  second->delegate = &latest;
  EXPECT_TRUE(runText("gamekit packet \"G:3\" \"pong \\\"1\\\"\"\n"));
  EXPECT_EQ(latest.packets, std::vector<std::string>{"G:3 pong \"1\""});
  EXPECT_TRUE(older.packets.empty());
  first->delegate = nullptr;
  second->delegate = nullptr;
  first->release();
  second->release();
  service.reset();
}

// A "gamekit answer" step answers the requests held when it begins. A request that an
// answer's callback makes comes while the step is still answering (here at once, on
// the UI thread): it waits for the next step, so a refusal scripted in between reaches it.
TEST_F(ScriptRunTest, AGameServiceAnswerLeavesWhatItsAnswersAskForToTheNextStep) {
  namespace gk = quillon::platform::gamekit;
  quillon::test::VirtualTime time;
  quillon::test::VirtualTicker ticker(time);  // a step with nothing held ends after its time
  quillon::test::LogCapture log;
  gk::GameService& service = gk::GameService::shared();
  service.reset();
  std::vector<int64_t> signIns, reports;
  auto heard = [](std::vector<int64_t>& into) {
    return [&into](const gk::GKError* e) { into.push_back(e != nullptr ? e->code : 0); };
  };
  service.setAuthenticateHandler([&](std::shared_ptr<UIViewController>, const gk::GKError* e) {
    heard(signIns)(e);
    service.reportScore("board", 7, heard(reports));
  });
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("gamekit answer 1000\ngamekit refuse report\ngamekit answer 1000\n", &error)) << error.message;
  EXPECT_TRUE(runScript(script));
  EXPECT_EQ(signIns, std::vector<int64_t>{0});
  EXPECT_EQ(reports, std::vector<int64_t>{3});
  EXPECT_EQ(log.text().find("nothing to answer"), std::string::npos) << log.text();
  EXPECT_EQ(service.held(), 0u);
  service.reset();
}

struct QuietDelegate : UIApplicationDelegate {};

std::string tempScript(const char* name, const std::string& text) {
  const std::string path = std::string(::testing::TempDir()) + name;
  std::ofstream(path) << text;
  return path;
}

TEST(ScriptFromCommandLine, UIApplicationMainRunsTheNamedScriptUntilItTerminates) {
  quillon::test::LogCapture log;
  const std::string path = tempScript("quillon_good.script", "# ends the application\nlifecycle background\nlifecycle terminate\n");
  registerApplicationDelegateClass("QuietDelegate", [] { return std::unique_ptr<UIApplicationDelegate>(new QuietDelegate); });
  std::string arg0 = "demo", flag = "--script";
  char* argv[] = {arg0.data(), flag.data(), const_cast<char*>(path.c_str()), nullptr};
  EXPECT_EQ(UIApplicationMain(3, argv, nullptr, "QuietDelegate"), 0);
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), kApplicationBackground);
  EXPECT_NE(log.text().find("script: done"), std::string::npos);
  UIApplication::sharedApplication().resetForTest();
}

// A delegate that ends the application as soon as it has launched, and counts its launches.
std::atomic<int> gLaunches{0};
struct EndingDelegate : UIApplicationDelegate {
  bool applicationDidFinishLaunchingWithOptions(UIApplication&, const LaunchOptions*) override {
    ++gLaunches;
    raiseLifeCycleEvent(kEventTerminate);
    return true;
  }
};

// The whole script is read before anything starts: a bad one ends the run with 2, its
// file and line logged, and the application is never made.
TEST(ScriptFromCommandLine, ABadScriptEndsTheRunBeforeTheApplicationStarts) {
  registerApplicationDelegateClass("EndingDelegate", [] { return std::unique_ptr<UIApplicationDelegate>(new EndingDelegate); });
  using namespace std::string_literals;
  struct Case {
    const char* name;  // a file made in the temporary folder, or a path from the root
    std::optional<std::string> text;
    std::string logged;  // after "script <path>"
  };
  const Case cases[] = {
      {"quillon_unknown.script", "wait 1\n# a comment\njump 3\n", ": line 3: \"jump\": unknown command"},
      {"quillon_argument.script", "wait 1\nlifecycle nap\nlifecycle terminate\n",
       ": line 2: \"lifecycle\": the event is one of"},
      {"quillon_unreadable.script", std::nullopt, ": No such file or directory"},
      {"quillon_nul.script", "wait 1\nwait 10\0junk\nlifecycle terminate\n"s, ": line 2: a NUL byte in the line"},
      {"quillon_large.script", "lifecycle terminate\n" + std::string(1024 * 1024, '\n'),
       ": larger than 1 MiB, the most a script may hold"},
      {"quillon_garbled.script", "\x1b[2J" + std::string(40, 'z') + "\n",
       ": line 1: \"\\x1b[2J" + std::string(28, 'z') + "...\": unknown command"},
      {"/dev/null", std::nullopt, ": not a regular file"},
      {"/dev/zero", std::nullopt, ": not a regular file"},
  };
  for (const Case& c : cases) {
    quillon::test::LogCapture log;
    std::string path = c.name[0] == '/' ? c.name : std::string(::testing::TempDir()) + c.name;
    if (c.name[0] != '/') std::filesystem::remove(path);
    if (c.text) path = tempScript(c.name, *c.text);
    std::string arg0 = "demo", flag = "--script";
    char* argv[] = {arg0.data(), flag.data(), path.data(), nullptr};
    gLaunches.store(0);
    EXPECT_EQ(UIApplicationMain(3, argv, nullptr, "EndingDelegate"), 2) << c.name;
    EXPECT_EQ(gLaunches.load(), 0) << c.name;
    EXPECT_NE(log.text().find("script " + path + c.logged), std::string::npos) << log.text();
    UIApplication::sharedApplication().resetForTest();
  }
  // No script named: the run goes on.
  std::string arg0 = "demo";
  char* argv[] = {arg0.data(), nullptr};
  gLaunches.store(0);
  EXPECT_EQ(UIApplicationMain(1, argv, nullptr, "EndingDelegate"), 0);
  EXPECT_EQ(gLaunches.load(), 1);
  UIApplication::sharedApplication().resetForTest();
}

// The script kept before the launch is the one that runs: the file is read once, and a
// change after it was read does not count.
TEST(ScriptFromCommandLine, TheScriptKeptBeforeTheLaunchRuns) {
  quillon::test::LogCapture log;
  const std::string path = tempScript("quillon_kept.script", "lifecycle memory\nlifecycle terminate\n");
  ScriptError error;
  ASSERT_TRUE(keepLaunchScript(path, &error)) << error.message;
  tempScript("quillon_kept.script", "jump 3\n");
  registerApplicationDelegateClass("QuietDelegate", [] { return std::unique_ptr<UIApplicationDelegate>(new QuietDelegate); });
  registerApplicationDelegateClass("EndingDelegate", [] { return std::unique_ptr<UIApplicationDelegate>(new EndingDelegate); });
  std::string arg0 = "demo", flag = "--script";
  char* argv[] = {arg0.data(), flag.data(), const_cast<char*>(path.c_str()), nullptr};
  EXPECT_EQ(UIApplicationMain(3, argv, nullptr, "QuietDelegate"), 0);
  EXPECT_NE(log.text().find("script: done"), std::string::npos);
  UIApplication::sharedApplication().resetForTest();
  // Started, it is kept no longer: the next launch reads the file again.
  EXPECT_EQ(UIApplicationMain(3, argv, nullptr, "EndingDelegate"), 2);
  EXPECT_FALSE(startKeptScript());
  UIApplication::sharedApplication().resetForTest();
}

// "script: done" is said only by a script that ran all its steps: one stopped while it
// waits (as the run's end stops it) says nothing.
TEST(ScriptFromCommandLine, OnlyAScriptThatRanAllItsStepsSaysDone) {
  quillon::test::LogCapture log;
  ScriptError error;
  ASSERT_TRUE(keepLaunchScript(tempScript("quillon_cut.script", "wait 600000\nwait 0\n"), &error)) << error.message;
  ASSERT_TRUE(startKeptScript());
  stopScript();
  EXPECT_EQ(log.text().find("script: done"), std::string::npos) << log.text();

  ASSERT_TRUE(keepLaunchScript(tempScript("quillon_whole.script", "wait 0\nwait 0\n"), &error)) << error.message;
  ASSERT_TRUE(startKeptScript());
  // Each step ends on the UI loop, which this thread runs, a turn at a time, until the
  // script is done (the last line wakes no loop, so it is looked for between turns).
  RunLoop::main().bindToCurrentThread();
  bool done = false;
  for (int turn = 0; turn < 6000 && !done; ++turn) {
    RunLoop::main().runUntil([] { return false; }, 10);
    done = log.text().find("script: done") != std::string::npos;
  }
  EXPECT_TRUE(done) << log.text();
  stopScript();
  RunLoop::main().discardPending();
}

// The run's end stops the script (stopScript) before the loader's last line. A script
// whose last step has been given, its input posted and run, says "script: done" then,
// though the UI loop, which stands still here after that step, never came round to the
// script's check that follows each step: a program may end the run on that step before
// it does. One stopped before its last step was given, or while a wait of it was not
// over, says neither "done" nor that the wait ran out.
TEST(ScriptFromCommandLine, AScriptStoppedOnceItsLastStepWasGivenSaysDone) {
  struct Case {
    const char* script;
    bool inWait;  // stopped in its first step, a wait; else once its first key has run
    bool done;
  };
  const Case cases[] = {
      {"key 1 down\n", false, true},
      {"wait 0\nkey 1 down\n", false, true},
      {"key 1 down\nkey 2 down\n", false, false},
      {"waitalert 600000\n", true, false},
      {"waitpicker 600000\n", true, false},
      {"gamekit answer 600000\n", true, false},
      {"wait 600000\nkey 1 down\n", true, false},
      {"advance 600000\n", true, false},
      // A frame no earlier test has composited.
      {"waitframe 1000000\n", true, false},
      {"waitframe 1000000\nkey 1 down\n", true, false},
  };
  RunLoop::main().bindToCurrentThread();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    quillon::test::LogCapture log;
    ScriptError error;
    ASSERT_TRUE(keepLaunchScript(tempScript("quillon_given.script", c.script), &error)) << error.message;
    const uint64_t waitSteps = clockTimedWaitSteps();
    ASSERT_TRUE(startKeptScript());
    if (c.inWait) {
      // Nothing else here waits on the clock: a step of a timed wait is the script's,
      // inside its first step.
      ASSERT_TRUE(quillon::test::eventually([&] { return clockTimedWaitSteps() > waitSteps; }));
    } else {
      // The loop turns until the first key has reached the application, and no more.
      const char* dropped = "input: a key with no first responder was dropped";
      ASSERT_TRUE(quillon::test::waitUntil([&] { return log.text().find(dropped) != std::string::npos; },
                                           [] { RunLoop::main().runOnce(1); }));
    }
    stopScript();
    const std::string text = log.text();
    EXPECT_EQ(text.find("script: done") != std::string::npos, c.done) << text;
    EXPECT_EQ(text.find("in time"), std::string::npos) << text;
    RunLoop::main().discardPending();
  }
}

struct NotificationDelegate : UIApplicationDelegate {
  std::vector<Dictionary> remote;
  std::vector<std::string> local;
  std::vector<uint32_t> settings;
  void applicationDidReceiveRemoteNotification(UIApplication&, const Dictionary& userInfo) override {
    remote.push_back(userInfo);
  }
  void applicationDidReceiveLocalNotification(UIApplication&, const LocalNotification& note) override {
    local.push_back(note.alertBody);
  }
  void applicationDidRegisterUserNotificationSettings(UIApplication&, const UserNotificationSettings& s) override {
    settings.push_back(s.types);
  }
};

// "push" hands the application a remote notification; "notifysettings refuse" answers
// the next registration with no types; "notifyopen" opens the notification that fired
// while the application was not active, and says so when there is none.
TEST_F(ScriptRunTest, NotificationCommandsReachTheApplication) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  NotificationScheduler& scheduler = NotificationScheduler::shared();
  scheduler.reset();
  NotificationDelegate delegate;
  UIApplication::sharedApplication().setDelegate(&delegate);
  LocalNotification note;
  note.alertBody = "while inactive";
  scheduler.scheduleLocalNotification(note);
  drain();
  ASSERT_EQ(scheduler.notificationCentre().size(), 1u);
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("push \"{\\\"aps\\\": {\\\"alert\\\": \\\"Hi\\\"}, \\\"name\\\": \\\"n1\\\"}\"\n"
                           "notifysettings refuse\nnotifyopen\nnotifyopen\n",
                           &error))
      << error.message;
  EXPECT_TRUE(runScript(script));
  ASSERT_EQ(delegate.remote.size(), 1u);
  EXPECT_EQ(userInfoValue(delegate.remote[0], "name"), "n1");
  EXPECT_EQ(userInfoValue(delegate.remote[0], "aps"), nlohmann::json({{"alert", "Hi"}}));
  EXPECT_EQ(delegate.local, std::vector<std::string>{"while inactive"});
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), kApplicationActive);
  EXPECT_NE(log.text().find("input: no notification in the notification centre to open"), std::string::npos);
  scheduler.registerUserNotificationSettings(7, {});
  scheduler.registerUserNotificationSettings(7, {});
  drain();
  EXPECT_EQ(delegate.settings, (std::vector<uint32_t>{0, 7}));
  // A "grant" takes back a refusal not yet used: the next registration gets its types.
  ASSERT_TRUE(script.parse("notifysettings refuse\nnotifysettings grant\n", &error)) << error.message;
  EXPECT_TRUE(runScript(script));
  scheduler.registerUserNotificationSettings(5, {});
  drain();
  EXPECT_EQ(delegate.settings, (std::vector<uint32_t>{0, 7, 5}));
  // A push reaches the application whatever its state: in the background, inactive.
  EXPECT_TRUE(runText("lifecycle background\npush \"{\\\"name\\\": \\\"n2\\\"}\"\n"
                      "lifecycle foreground\npush \"{\\\"name\\\": \\\"n3\\\"}\"\nlifecycle active\n"));
  ASSERT_EQ(delegate.remote.size(), 3u);
  EXPECT_EQ(userInfoValue(delegate.remote[1], "name"), "n2");
  EXPECT_EQ(userInfoValue(delegate.remote[2], "name"), "n3");
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), kApplicationActive);
  scheduler.reset();
}

struct OpeningDelegate : UIApplicationDelegate {
  std::vector<std::string> heard;
  void applicationWillEnterForeground(UIApplication&) override { heard.push_back("foreground"); }
  void applicationDidBecomeActive(UIApplication&) override { heard.push_back("active"); }
  void applicationDidReceiveLocalNotification(UIApplication&, const LocalNotification& note) override {
    heard.push_back(note.alertBody);
  }
};

// "notifyopen" opens the oldest notification of the centre, the first to fall due
// (not the first scheduled): the application in the background comes to the front,
// then receives it, then becomes active. The next one opens the one after it.
TEST_F(ScriptRunTest, NotifyOpenOpensTheOldestAndTheApplicationComesToTheFront) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  NotificationScheduler& scheduler = NotificationScheduler::shared();
  scheduler.reset();
  OpeningDelegate delegate;
  UIApplication::sharedApplication().setDelegate(&delegate);
  for (int32_t event : {kEventBecomeActive, kEventResignActive, kEventEnterBackground}) raiseLifeCycleEventNow(event);
  ASSERT_EQ(UIApplication::sharedApplication().applicationState(), kApplicationBackground);
  const int64_t now = int64_t(clockUtcMs() / 1000);
  LocalNotification later;
  later.alertBody = "scheduled first, due later";
  later.fireDate = now + 2;
  LocalNotification sooner;
  sooner.alertBody = "scheduled second, due sooner";
  sooner.fireDate = now + 1;
  scheduler.scheduleLocalNotification(later);
  scheduler.scheduleLocalNotification(sooner);
  for (size_t due = 1; due <= 2; ++due) {
    time.advance(1000);
    RunLoop::main().runUntil([&] { return scheduler.notificationCentre().size() == due; }, kWaitForever);
  }
  delegate.heard.clear();
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("notifyopen\nnotifyopen\nnotifyopen\n", &error)) << error.message;
  EXPECT_TRUE(runScript(script));
  EXPECT_EQ(delegate.heard, (std::vector<std::string>{"foreground", "scheduled second, due sooner", "active",
                                                      "scheduled first, due later"}));
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), kApplicationActive);
  EXPECT_NE(log.text().find("input: no notification in the notification centre to open"), std::string::npos);
  UIApplication::sharedApplication().setDelegate(nullptr);
  scheduler.reset();
}

}  // namespace

namespace {

// The steps of a script file or of a text block: its lines that are neither blank nor
// a comment, without their surrounding blanks.
std::vector<std::string> stepLines(std::istream& in, size_t most) {
  std::vector<std::string> steps;
  for (std::string line; steps.size() < most && std::getline(in, line);) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    if (line[first] == '#') continue;
    const size_t last = line.find_last_not_of(" \t\r");
    steps.push_back(line.substr(first, last - first + 1));
  }
  return steps;
}

// Running a host: the script shown as the samples begin one is the start of the
// template's script, and every sample's script begins upright and waits for the first
// frame, as the page says.
TEST(ScriptReader, TheSamplesScriptsBeginAsTheRunningPageSays) {
  const std::string root = QUILLON_SOURCE_DIR;
  std::ifstream page(root + "/docs/programs/running.md");
  ASSERT_TRUE(page.good());
  std::string line;
  while (std::getline(page, line) && line.find("The template sample's script begins so") == std::string::npos) {
  }
  while (std::getline(page, line) && line != "```text") {
  }
  std::vector<std::string> shown;
  while (std::getline(page, line) && line != "```") shown.push_back(line);
  ASSERT_EQ(shown.size(), 5u);
  std::ifstream templateScript(root + "/samples/template/template.script");
  EXPECT_EQ(stepLines(templateScript, shown.size()), shown);
  size_t samples = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/samples")) {
    if (entry.path().extension() != ".script") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path());
    EXPECT_EQ(stepLines(in, 2), (std::vector<std::string>{"orientation 1", "waitframe"}));
    ++samples;
  }
  EXPECT_EQ(samples, 4u);
}

}  // namespace
