// Reading an input script: its lines checked and turned into steps.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/app/app.h"
#include "platform/kit/kit.h"
#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"
#include "platform/script/script.h"
#include "platform/social/social.h"

namespace quillon::platform {
namespace {

using enum Script::Op;

// The flag keeps a string apart from a word with the same characters: button 3 presses by index,
// button "3" by title. Number and keyword readers refuse quoted tokens.
struct Token {
  std::string text;
  bool quoted;
};

// Splits a line into words and quoted strings; false with a reason on a bad quote.
bool tokenize(const std::string& line, std::vector<Token>& out, std::string& why) {
  // On failure `out` keeps the tokens found before the fault, and Script::parse still looks
  // through them for a stray "#".
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '"') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // Just the quote and the backslash can be escaped, so "a\"b" gives a"b while "a\n" is
          // refused. A string therefore can't contain a line feed, which lets parseLine join
          // strings with one.
          if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
            why = "unknown escape in a string";
            return false;
          }
          text.push_back(line[i++]);
        } else {
          text.push_back(d);
        }
      }
      if (!closed) {
        why = "string not closed";
        return false;
      }
      // Without this, "a""b" would silently become two arguments.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        why = "no blank after a string";
        return false;
      }
      // An empty string is still a token, which the leaderboard command needs for its default
      // category.
      out.push_back({std::move(text), true});
      continue;
    }
    // A bare word runs to the next blank, so a quote in the middle of it is an ordinary character.
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    out.push_back({line.substr(start, i - start), false});
  }
  return true;
}

// Reads a whole bare word as an integer within min and max. On failure `out` keeps its old value.
bool toInteger(const Token& t, int64_t min, int64_t max, int64_t& out) {
  if (t.quoted || t.text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the prefix into account: 0x10 is 16 and 010 is 8.
  const long long v = std::strtoll(t.text.c_str(), &end, 0);
  // Overflow shows in errno; anything left after the digits, as in "10ms", shows at *end.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

bool toNumber(const Token& t, double min, double max, double& out) {
  if (t.quoted || t.text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.text.c_str(), &end);
  // The range test is negated as a whole because strtod accepts "nan", for which every comparison
  // is false; written as v < min || v > max it would let NaN through.
  if (errno != 0 || *end != '\0' || !(v >= min && v <= max)) return false;
  out = v;
  return true;
}

// Gives the word's position in the list, or -1 for no match or a quoted token. Callers store the
// position as the step's value, so the order of their lists matters.
int64_t wordIndex(const Token& t, std::initializer_list<const char*> words) {
  if (t.quoted) return -1;
  int64_t i = 0;
  for (const char* w : words) {
    if (t.text == w) return i;
    ++i;
  }
  return -1;
}

// 2^40 milliseconds, about 34 years.
constexpr int64_t kMaxMs = int64_t(1) << 40;
// The bound, on both sides of zero, for touch points and also for the numbers of sensor samples.
constexpr double kMaxCoordinate = 1e6;

// Fills `step` from the tokens of one line; the reason when they do not fit.
bool parseLine(const std::vector<Token>& t, Script::Step& step, std::string& why) {
  // There must be at least one token; Script::parse ensures it by skipping blank lines first.
  const std::string& cmd = t[0].text;
  const size_t n = t.size();
  // Checks the number of arguments, not counting the command itself, hence n - 1. Elsewhere in
  // this function n does include the command, so n == 3 means two arguments.
  auto want = [&](size_t lo, size_t hi) {
    if (n - 1 < lo || n - 1 > hi) {
      why = logQuoted(cmd) + " takes " +
            (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) + " arguments";
      return false;
    }
    return true;
  };
  // Returning false lets a check and its message share one expression: `return check || bad(...)`
  // sets the reason only when the check fails.
  auto bad = [&](const char* what) {
    why = logQuoted(cmd) + ": " + what;
    return false;
  };
  if (t[0].quoted) return bad("a command is a word");
  if (cmd == "wait" || cmd == "advance" || cmd == "waitalert" || cmd == "alerttimeout" || cmd == "waitpicker") {
    if (!want(1, 1)) return false;
    step.op = cmd == "wait"         ? kOpWait
              : cmd == "advance"    ? kOpAdvance
              : cmd == "waitalert"  ? kOpWaitAlert
              : cmd == "waitpicker" ? kOpWaitPicker
                                    : kOpAlertTimeout;
    return toInteger(t[1], 0, kMaxMs, step.a) || bad("needs a number of milliseconds");
  }
  if (cmd == "waitframe") {
    if (!want(0, 1)) return false;
    step.op = kOpWaitFrame;
    // Zero stands for the program's first shown frame, which is why a number that is written out
    // starts at 1.
    step.a = 0;
    return n == 1 || toInteger(t[1], 1, INT64_MAX, step.a) || bad("needs a frame number from 1");
  }
  // The refuse and leaderboard forms are taken before the general gamekit branch, whose argument
  // count and word list don't cover them.
  if (cmd == "gamekit" && n >= 2 && !t[1].quoted && t[1].text == "refuse") {
    if (!want(2, 3)) return false;
    step.op = kOpGameKitRefuse;
    // The list's order matches kRefuseSignIn (0) and kRefuseReport (1).
    step.a = wordIndex(t[2], {"signin", "report"});
    if (step.a < 0) return bad("refuses a signin or a report");
    // The default is set first; without a third argument it stays, and otherwise toInteger
    // replaces it.
    step.b = step.a == Script::kRefuseSignIn ? 2 : 3;
    return n == 3 || toInteger(t[3], 2, 15, step.b) || bad("the error code is 2 to 15");
  }
  if (cmd == "gamekit" && n >= 2 && !t[1].quoted && t[1].text == "leaderboard") {
    if (n < 3 || !t[2].quoted) return bad("leaderboard needs a category in double quotes");
    step.op = kOpGameKitLeaderboard;
    step.text = t[2].text;
    // Each entry takes two or three tokens, so the index advances in the body. "p1" "Ann" 50 "p2"
    // 7 reads as p1, Ann, 50 and then p2, p2, 7: an unquoted token after the player must be the
    // score, and the id serves as alias.
    for (size_t i = 3; i < n;) {
      if (!t[i].quoted) return bad("an entry starts with a player id in double quotes");
      const std::string& player = t[i++].text;
      const std::string& alias = i < n && t[i].quoted ? t[i++].text : player;
      int64_t value = 0;
      if (i >= n || !toInteger(t[i++], INT64_MIN, INT64_MAX, value)) return bad("an entry ends with its score");
      // Three more lines per entry after the category line. The score is written back in decimal,
      // so one given as 0x10 is stored as 16.
      step.text += '\n' + player + '\n' + alias + '\n' + std::to_string(value);
    }
    return true;
  }
  if (cmd == "gamekit") {
    if (!want(2, 3)) return false;
    constexpr const char* kForms = "answer <ms>, packet \"<player>\" \"<text>\", refuse or leaderboard";
    const int64_t form = wordIndex(t[1], {"answer", "packet"});
    if (form < 0) {
      // The word as it was written: a string in its quotes, which are no word.
      const std::string word = t[1].quoted ? '"' + t[1].text + '"' : t[1].text;
      why = logQuoted(cmd) + ": " + logQuoted(word) + " is not " + kForms;
      return false;
    }
    // want let through two or three arguments for either form; the exact count is settled here,
    // two for an answer and three for a packet.
    if (form == 0 && n == 3) {
      step.op = kOpGameKitAnswer;
      return toInteger(t[2], 0, kMaxMs, step.a) || bad("needs a number of milliseconds");
    }
    if (form == 1 && n == 4 && t[2].quoted && t[3].quoted) {
      step.op = kOpGameKitPacket;
      // The first line feed separates the player from the text, as neither can contain one.
      step.text = t[2].text + '\n' + t[3].text;
      return true;
    }
    // The second word was right but the rest doesn't fit it, so the accepted forms are shown.
    why = logQuoted(cmd) + ": is " + kForms;
    return false;
  }
  if (cmd == "touch") {
    if (!want(4, 5)) return false;
    step.op = kOpTouch;
    if (!toInteger(t[1], INT64_MIN + 1, INT64_MAX, step.a)) return bad("the touch id is no number");
    step.b = wordIndex(t[2], {"began", "moved", "stationary", "ended", "cancelled"});
    if (step.b < 0) return bad("the phase is one of began, moved, stationary, ended, cancelled");
    if (!toNumber(t[3], -kMaxCoordinate, kMaxCoordinate, step.x) || !toNumber(t[4], -kMaxCoordinate, kMaxCoordinate, step.y))
      return bad("the point is two numbers");
    step.z = 0;
    // Six tokens mean that the optional force was given; otherwise z stays 0.
    if (n == 6 && !toNumber(t[5], 0, 1000, step.z)) return bad("the force is a number from 0");
    return true;
  }
  if (cmd == "key") {
    if (!want(2, 2)) return false;
    step.op = kOpKey;
    if (!toInteger(t[1], 0, INT32_MAX, step.a)) return bad("the key code is a number");
    // "up" comes first so that b is 1 for a key going down and 0 for one going up.
    step.b = wordIndex(t[2], {"up", "down"});
    return step.b >= 0 || bad("a key goes down or up");
  }
  if (cmd == "text" || cmd == "url" || cmd == "social") {
    if (!want(1, 1)) return false;
    step.op = cmd == "text" ? kOpText : cmd == "url" ? kOpURL : kOpSocial;
    if (!t[1].quoted) return bad("needs a string in double quotes");
    step.text = t[1].text;
    // A social answer is checked while reading, so a bad one is reported before any step runs.
    // Text and URLs are taken as written.
    return step.op != kOpSocial || social::Client::isScriptAnswer(step.text) ||
           bad("the answer is login open <token>, login cancel, graph <json>, grapherror <code> <text> or "
               "dialog <result> [<url>]");
  }
  if (cmd == "push") {
    if (!want(1, 1)) return false;
    step.op = kOpPush;
    if (!t[1].quoted) return bad("needs the payload in double quotes");
    // Read as the system reads a payload: one that is no JSON table or nests too deeply
    // is malformed here, before anything runs.
    const std::optional<nlohmann::json> payload = parseJSON(t[1].text);
    // Valid JSON isn't enough: an array or a bare number is refused too.
    if (!payload || !payload->is_object()) return bad("the payload is no JSON table, or nests too deeply");
    // The step keeps the text; the parsed value served only for the check.
    step.text = t[1].text;
    return true;
  }
  if (cmd == "notifysettings") {
    if (!want(1, 1)) return false;
    step.op = kOpNotifySettings;
    // Gives 0 for grant and 1 for refuse, as kOpNotifySettings expects.
    step.a = wordIndex(t[1], {"grant", "refuse"});
    return step.a >= 0 || bad("the answer is grant or refuse");
  }
  if (cmd == "return") {
    step.op = kOpReturn;
    return want(0, 0);
  }
  if (cmd == "button") {
    if (!want(1, 1)) return false;
    // The quotes alone decide between title and index, so a title made of digits can still be
    // named.
    if (t[1].quoted) {
      step.op = kOpButtonTitled;
      step.text = t[1].text;
      return true;
    }
    step.op = kOpButton;
    return toInteger(t[1], 0, INT32_MAX, step.a) || bad("needs a button index or a title in double quotes");
  }
  if (cmd == "prompt") {
    if (!want(1, 2)) return false;
    step.op = kOpPrompt;
    if (!t[1].quoted) return bad("needs a string in double quotes");
    step.text = t[1].text;
    step.a = 0;
    if (n == 3) {
      // The list has one word, so 0 is the only match; a quoted "return" is refused.
      if (wordIndex(t[2], {"return"}) != 0) return bad("only \"return\" may follow the text");
      step.a = 1;
    }
    return true;
  }
  if (cmd == "lifecycle") {
    if (!want(1, 1)) return false;
    step.op = kOpLifeCycle;
    // In the order of the kEvent... numbers of platform/app.
    step.a = wordIndex(t[1], {"resign", "active", "background", "foreground", "terminate", "memory"});
    return step.a >= 0 || bad("the event is one of resign, active, background, foreground, terminate, memory");
  }
  if (cmd == "reach") {
    if (!want(1, 1)) return false;
    step.op = kOpReach;
    // step.a has 64 bits, so the full unsigned 32-bit range fits without turning negative.
    return toInteger(t[1], 0, UINT32_MAX, step.a) || bad("the flags are a number");
  }
  if (cmd == "orientation") {
    if (!want(1, 1)) return false;
    step.op = kOpOrientation;
    return toInteger(t[1], kOrientationUnknown, kOrientationFaceDown, step.a) || bad("the orientation is 0 to 6");
  }
  if (cmd == "battery") {
    if (!want(2, 2)) return false;
    step.op = kOpBattery;
    step.a = wordIndex(t[1], {"unknown", "unplugged", "charging", "full"});
    if (step.a < 0) return bad("the state is one of unknown, unplugged, charging, full");
    // The level is kept as a whole percentage, so 50 means half full.
    return toInteger(t[2], 0, 100, step.b) || bad("the level is a percentage");
  }
  if (cmd == "backspace" || cmd == "dismisskeyboard" || cmd == "locationfail" || cmd == "notifyopen") {
    if (!want(0, 0)) return false;
    step.op = cmd == "backspace"         ? kOpBackspace
              : cmd == "dismisskeyboard" ? kOpDismissKeyboard
              : cmd == "notifyopen"      ? kOpNotifyOpen
                                         : kOpLocationFail;
    return true;
  }
  if (cmd == "dictation") {
    if (!want(1, 1)) return false;
    step.op = kOpDictation;
    // "fail" is 0 and "end" is 1, in line with the `ended` flag of inputDictation.
    step.a = wordIndex(t[1], {"fail", "end"});
    return step.a >= 0 || bad("a dictation may end or fail");
  }
  if (cmd == "locauth") {
    if (!want(1, 1)) return false;
    step.op = kOpLocationAuth;
    return toInteger(t[1], 0, 4, step.a) || bad("the status is 0 to 4");
  }
  if (cmd == "accel" || cmd == "heading" || cmd == "location") {
    // A heading has three axes and the degrees; a location has the seven numbers from latitude to
    // course.
    const size_t count = cmd == "accel" ? 3 : cmd == "heading" ? 4 : 7;
    if (!want(count, count)) return false;
    step.op = cmd == "accel" ? kOpAccel : cmd == "heading" ? kOpHeading : kOpLocation;
    for (size_t i = 1; i <= count; ++i) {
      double v = 0;
      if (!toNumber(t[i], -kMaxCoordinate, kMaxCoordinate, v)) return bad("the values are numbers");
      // The values keep the order of the line, which is their only label.
      step.values.push_back(v);
    }
    return true;
  }
  if (cmd == "picker") {
    if (!want(1, 1)) return false;
    step.op = kOpPicker;
    // The two words are tried before the number. As numbers start at 0, a script can't reach the
    // negative values of kPickerCancel and kPickerDismiss by writing them.
    const int64_t word = wordIndex(t[1], {"cancel", "dismiss"});
    if (word >= 0) {
      step.a = word == 0 ? Script::kPickerCancel : Script::kPickerDismiss;
      return true;
    }
    return toInteger(t[1], 0, INT32_MAX, step.a) || bad("needs an item number, cancel or dismiss");
  }
  // Every branch above returns, so only a word that matched none of them arrives here.
  return bad("unknown command");
}

}  // namespace

// Steps gather in a local list and replace steps_ only once the whole text is good, so a failed
// parse leaves the earlier script as it was. An empty text succeeds with no steps.
bool Script::parse(const std::string& text, ScriptError* error) {
  std::vector<Step> steps;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line needs no line feed; pos then lies past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++lineNo;
    // A NUL would end the line early for the number readers: "wait 10<NUL>junk" is no "wait 10".
    if (line.find('\0') != std::string::npos) {
      if (error != nullptr) *error = {lineNo, "a NUL byte in the line"};
      return false;
    }
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<Token> tokens;
    std::string why;
    // The fields parseLine doesn't set stay zero or empty.
    Step step{lineNo, 0, 0, 0, 0, 0, 0, {}, {}};
    if (tokenize(line, tokens, why) && parseLine(tokens, step, why)) {
      steps.push_back(std::move(step));
      continue;
    }
    // "wait 10 # later": the author meant a comment, which only a line can be.
    for (size_t i = 1; i < tokens.size(); ++i)
      if (!tokens[i].quoted && tokens[i].text.starts_with('#')) {
        // Added only to a line that has already failed, after its own reason. A "#" inside quotes,
        // as in text "#1", doesn't bring it up.
        why += "; a \"#\" begins a comment only at the start of a line";
        break;
      }
    if (error != nullptr) *error = {lineNo, why};
    return false;
  }
  steps_ = std::move(steps);
  return true;
}

bool Script::load(const std::string& path, ScriptError* error) {
  std::string text;
  // Cleared so that a failure which sets no errno isn't explained by an older error.
  errno = 0;
  std::string why;
  // The detailed result is needed here: readWholeFile would pass a file cut at the limit as good,
  // and half a script could run.
  switch (readRegularFile(path, text, kMostBytes)) {
    case FileRead::kRead:
      return parse(text, error);
    case FileRead::kNotRegular:
      why = "not a regular file";
      break;
    case FileRead::kTooLarge:
      // Breaks the build if the limit changes while the message below still says 1 MiB.
      static_assert(kMostBytes == 1024 * 1024);
      why = "larger than 1 MiB, the most a script may hold";
      break;
    case FileRead::kFailed:
      why = errno != 0 ? std::strerror(errno) : "the file cannot be read";
      break;
  }
  if (error != nullptr) *error = {0, std::move(why)};
  return false;
}

std::string describeScriptError(const std::string& path, const ScriptError& error) {
  // The path is escaped before it goes into the message; the message text is added as it is.
  const std::string shown = logEscaped(path);
  return error.line > 0 ? shown + ": line " + std::to_string(error.line) + ": " + error.message
                        : shown + ": " + error.message;
}

}  // namespace quillon::platform
