// The check of the runtime's formatting and scanning calls: each call's literal format read from the sources.
#include "tests/format/format_callsite_check.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace quillon::test {
namespace {

// Scans C and C++ sources as text, without parsing them, and reports printf- and scanf-style calls
// whose literal format breaks the rules kept here. checkCallSites gathers the files below the
// roots and hands each one's text to checkCallSitesInText, which blanks comments, finds known
// function names, splits their arguments and decodes the format literal. The format then goes to
// checkFormat or checkScan, depending on the function's Language. Findings and the count of
// checked calls gather in one CallSiteReport passed along by reference.
enum class Language { kFormat, kScan };

struct Function {
  Language language;
  int formatIndex;  // -1: the first argument that is a string literal
};

// The runtime's own formatting and scanning functions; any other Ny...printf or
// Ny...scanf that joins later is checked with its first literal argument as the format.
std::optional<Function> lookUp(const std::string& name) {
  // Indexes count from 0: in NySnprintf(buf, 64, "...") the format is argument 2.
  static const std::map<std::string, Function> known = {
      {"NySprintf", {Language::kFormat, 1}},   {"NySnprintf", {Language::kFormat, 2}},
      {"NyVsnprintf", {Language::kFormat, 2}}, {"NyVfprintf_internal", {Language::kFormat, 1}},
      {"NyDebugErrorShow", {Language::kFormat, 0}}, {"NySscanf", {Language::kScan, 1}},
      {"NyVfscanf_internal", {Language::kScan, 1}},
  };
  if (auto it = known.find(name); it != known.end()) return it->second;
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The prefix must match in case, while the ending is compared in lower case: NyFilePrintf is
  // taken, qmoDebugOutputPrintf is not.
  const bool ny = name.rfind("Ny", 0) == 0;
  if (ny && lower.size() >= 6 && lower.compare(lower.size() - 6, 6, "printf") == 0) return Function{Language::kFormat, -1};
  if (ny && lower.size() >= 5 && lower.compare(lower.size() - 5, 5, "scanf") == 0) return Function{Language::kScan, -1};
  return std::nullopt;
}

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Skips a string or character literal starting at i (at its quote, or at the R of a raw
// string); returns the index after it.
size_t skipLiteral(const std::string& t, size_t i) {
  if (t[i] == 'R' && i + 1 < t.size() && t[i + 1] == '"') {
    const size_t open = t.find('(', i + 2);
    if (open == std::string::npos) return t.size();
    // The text between the quote and "(" is the delimiter, and only ")" plus that delimiter plus a
    // quote ends the literal. For R"x(a)"b)x" the terminator is )x", so the inner )" is passed
    // over.
    const std::string close = ")" + t.substr(i + 2, open - i - 2) + "\"";
    const size_t end = t.find(close, open);
    return end == std::string::npos ? t.size() : end + close.size();
  }
  // A backslash passes two characters, so an escaped quote does not end the literal. A bare
  // newline does end it, which keeps an unpaired quote from swallowing the lines after it.
  const char quote = t[i++];
  while (i < t.size() && t[i] != quote && t[i] != '\n') i += t[i] == '\\' ? 2 : 1;
  // A backslash as the last character moves i beyond the text; the clamp keeps the result a valid
  // end index for callers.
  return std::min(i + 1, t.size());
}

// An R that ends a longer identifier does not count as the start of a raw string.
bool rawStringAt(const std::string& t, size_t i) {
  return t[i] == 'R' && i + 1 < t.size() && t[i + 1] == '"' && (i == 0 || !isIdent(t[i - 1]));
}

// Comments become spaces (newlines kept, so line numbers stay); literals stay.
std::string stripComments(const std::string& t) {
  // The copy keeps its length, so an offset in the result is the same offset in the source. Tests
  // read `t` and only blanks are written to `out`.
  std::string out = t;
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '"' || t[i] == '\'' || rawStringAt(t, i)) {
      i = skipLiteral(t, i);
    } else if (t.compare(i, 2, "//") == 0) {
      while (i < t.size() && t[i] != '\n') out[i++] = ' ';
    } else if (t.compare(i, 2, "/*") == 0) {
      const size_t end = t.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? t.size() : end + 2;
      for (; i < stop; ++i) {
        if (out[i] != '\n') out[i] = ' ';
      }
    } else {
      ++i;
    }
  }
  return out;
}

// The arguments of the call whose "(" is at `open`, split at top-level commas.
std::vector<std::string> arguments(const std::string& t, size_t open) {
  // One depth counter serves all three bracket kinds. The call's own "(" takes it from 0 to 1 and
  // is not copied; only commas at depth 1 split. f(a, g(b, c)) gives "a" and " g(b, c)", and f()
  // gives one empty argument.
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  size_t i = open;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"' || c == '\'' || rawStringAt(t, i)) {
      const size_t end = skipLiteral(t, i);
      // Literals are copied whole, so commas and brackets within a format neither split arguments
      // nor change the depth.
      if (depth >= 1) current += t.substr(i, end - i);
      i = end;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      if (depth++ >= 1) current += c;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) {
        args.push_back(current);
        return args;
      }
      current += c;
    } else if (c == ',' && depth == 1) {
      args.push_back(current);
      current.clear();
    } else if (depth >= 1) {
      current += c;
    }
    ++i;
  }
  return args;  // unbalanced: what was read
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// An argument made of adjacent string literals, decoded; otherwise nothing. `macro`
// receives the first identifier found among the literals (a PRI or SCN macro, say).
std::optional<std::string> literalText(const std::string& arg, std::string& macro) {
  std::string text;
  bool any = false;
  size_t i = 0;
  const std::string a = trim(arg);
  while (i < a.size()) {
    const char c = a[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    size_t q = i;
    if (a.compare(q, 2, "u8") == 0) q += 2;
    if (q < a.size() && a[q] == '"') {
      any = true;
      ++q;
      while (q < a.size() && a[q] != '"') {
        if (a[q] != '\\') {
          text += a[q++];
          continue;
        }
        const char e = q + 1 < a.size() ? a[q + 1] : '\\';
        q += 2;
        switch (e) {
          case 'n': text += '\n'; break;
          case 't': text += '\t'; break;
          case 'r': text += '\r'; break;
          case 'x': {
            int v = 0;
            while (q < a.size() && std::isxdigit(static_cast<unsigned char>(a[q]))) {
              // Hex digits add up from the left: \x41 gives 4, then 4 * 16 + 1 = 65.
              v = v * 16 + (std::isdigit(static_cast<unsigned char>(a[q])) ? a[q] - '0' : (std::tolower(a[q]) - 'a' + 10));
              ++q;
            }
            text += char(v);
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              // At most two more digits follow the first, as an octal escape has three at most:
              // \101 gives 1, 8, then 65.
              for (int k = 0; k < 2 && q < a.size() && a[q] >= '0' && a[q] <= '7'; ++k) v = v * 8 + (a[q++] - '0');
              text += char(v);
            } else {
              text += e;
            }
            break;
        }
      }
      i = q + 1;
      continue;
    }
    if (isIdentStart(c)) {
      size_t e = i;
      while (e < a.size() && isIdent(a[e])) ++e;
      // Identifiers add nothing to the text: "%" PRId64 yields the text "%" and the macro PRId64,
      // which the caller judges by its prefix.
      if (macro.empty()) macro = a.substr(i, e - i);
      i = e;
      continue;
    }
    return std::nullopt;  // an expression: not checkable
  }
  // A lone identifier such as `fmt` gets here without a literal and counts as no format.
  if (!any) return std::nullopt;
  return text;
}

// strchr also finds the terminating zero of its list, hence the separate test for c != 0.
bool isIntegerConversion(char c) { return std::strchr("diouxXb", c) != nullptr && c != 0; }

void checkFormat(const std::string& f, std::vector<std::string>& problems) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    // From here i moves over flags, width, precision and length to the conversion character, and
    // the loop's own ++i then passes that. So "%%" is consumed as a pair, and the "ld" in "%%ld"
    // is plain text.
    const size_t start = i++;
    while (i < f.size() && std::strchr("-0+ #", f[i]) && f[i]) ++i;
    if (i < f.size() && f[i] == '*') {
      ++i;
    } else {
      while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
      } else {
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
      }
    }
    bool singleL = false;
    if (i < f.size() && std::tolower(static_cast<unsigned char>(f[i])) == 'z') {
      // The z is a length only before an integer conversion; otherwise i stays on it and it is
      // taken as the conversion itself.
      if (i + 1 < f.size() && isIntegerConversion(f[i + 1])) ++i;
    } else if (i < f.size() && std::strchr("hlLw", f[i]) && f[i]) {
      // Only a lone l is kept as singleL: "%ld" sets it, the second l of "%lld" clears it, and in
      // "%hld" the h comes first, so it is never set.
      singleL = f[i] == 'l';
      ++i;
      if (i < f.size() && f[i] == 'l') {
        singleL = false;
        ++i;
      }
    } else if (f.compare(i, 3, "I64") == 0) {
      i += 3;
      if (i < f.size() && f[i] == 'l') ++i;
    }
    if (i >= f.size()) break;
    // "%ls" and "%lc" pass, since s and c are not integer conversions.
    if (singleL && isIntegerConversion(f[i])) {
      problems.push_back("\"" + f.substr(start, i - start + 1) +
                         "\" reads 32 bits in the runtime's language: use \"ll\", \"z\" or \"I64\" for a 64-bit value");
    }
  }
}

void checkScan(const std::string& f, std::vector<std::string>& problems) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    const size_t start = i++;
    size_t d = i;
    while (d < f.size() && std::isdigit(static_cast<unsigned char>(f[d]))) ++d;
    bool width = false;
    bool suppressed = false;
    // Tells whether the digits in [from, to) hold anything but zeros. An empty range gives false,
    // so a missing width and the "0" of "%0s" are treated alike.
    auto nonZero = [&f](size_t from, size_t to) { return f.find_first_not_of('0', from) < to; };
    // Digits followed by "$" are a position, otherwise a width. "%127s" takes 127 as the width at
    // once; "%2$31s" steps past "2$" and reads 31 below.
    if (d > i && (d >= f.size() || f[d] != '$')) {  // digits right after "%": the width, no flags
      width = nonZero(i, d);
      i = d;
    } else {
      if (d > i) i = d + 1;  // a position index
      while (i < f.size() && (f[i] == '*' || f[i] == '\'')) suppressed |= f[i++] == '*';
      const size_t w = i;
      while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
      width = nonZero(w, i);
    }
    bool allocated = false;
    int ls = 0;
    bool otherLength = false;
    while (i < f.size() && std::strchr("hlLqa", f[i]) && f[i]) {
      if (f[i] == 'a') {
        allocated = true;
      } else if (f[i] == 'l') {
        ++ls;
      } else {
        otherLength = true;
      }
      ++i;
    }
    if (i >= f.size()) break;
    const char conversion = f[i];
    const bool text = conversion == 's' || conversion == 'S' || conversion == '[';
    // Text conversions need a bound unless "*" stores nothing or the "a" modifier was seen.
    if (text && !width && !suppressed && !allocated) {
      problems.push_back("\"" + f.substr(start, i - start + 1) + "\" has no width: give the target's size minus one");
    }
    if (ls == 1 && !otherLength && isIntegerConversion(conversion)) {
      problems.push_back("\"" + f.substr(start, i - start + 1) +
                         "\" parses 32 bits and stores 64: use \"ll\" for a 64-bit value");
    }
    if (conversion == '[') {  // pass over the set
      size_t j = i + 1;
      if (j < f.size() && f[j] == '^') ++j;
      // A "]" right after "[" or "[^" belongs to the set. In "%15[]%s]x%15s" the set ends at the
      // second "]", so the "%s" inside it is not read as a conversion.
      if (j < f.size() && f[j] == ']') ++j;
      while (j < f.size() && f[j] != ']') ++j;
      i = j;
    }
  }
}

int lineOf(const std::string& t, size_t pos) { return 1 + int(std::count(t.begin(), t.begin() + ptrdiff_t(pos), '\n')); }

}  // namespace

void checkCallSitesInText(const std::string& name, const std::string& raw, CallSiteReport& report) {
  const std::string t = stripComments(raw);
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '"' || t[i] == '\'' || rawStringAt(t, i)) {
      i = skipLiteral(t, i);
      continue;
    }
    if (!isIdentStart(t[i]) || (i > 0 && isIdent(t[i - 1]))) {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < t.size() && isIdent(t[e])) ++e;
    const std::string ident = t.substr(i, e - i);
    const size_t at = i;
    // Scanning resumes right after the name, not after the call, so a call nested in the arguments
    // is examined too.
    i = e;
    const std::optional<Function> fn = lookUp(ident);
    if (!fn) continue;
    size_t open = e;
    while (open < t.size() && std::isspace(static_cast<unsigned char>(t[open]))) ++open;
    if (open >= t.size() || t[open] != '(') continue;
    const std::vector<std::string> args = arguments(t, open);

    std::optional<std::string> format;
    std::string macro;
    if (fn->formatIndex >= 0) {
      if (size_t(fn->formatIndex) < args.size()) format = literalText(args[size_t(fn->formatIndex)], macro);
    } else {
      for (const std::string& a : args) {
        // Each argument starts afresh; otherwise `file` in NyFilePrintf(file, "%lu", n) would stay
        // recorded as the macro.
        macro.clear();
        if ((format = literalText(a, macro))) break;
      }
    }
    if (!format) continue;  // a declaration, or a format that is not a literal
    ++report.callsChecked;
    std::vector<std::string> problems;
    if (macro.rfind("PRI", 0) == 0 || macro.rfind("SCN", 0) == 0) {
      problems.push_back(macro + " is the C library's language, not the runtime's");
    }
    if (fn->language == Language::kFormat) {
      checkFormat(*format, problems);
    } else {
      checkScan(*format, problems);
    }
    // The line is that of the function's name, even when the format stands on a later line of the
    // call.
    for (const std::string& p : problems) report.findings.push_back({name, lineOf(t, at), ident, p});
  }
}

CallSiteReport checkCallSites(const std::vector<std::filesystem::path>& roots) {
  CallSiteReport report;
  static const char* const kExtensions[] = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".m", ".mm", ".inc"};
  for (const auto& root : roots) {
    // A root that is missing or is a single file is passed over without a finding.
    if (!std::filesystem::is_directory(root)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions)) {
        files.push_back(entry.path());
      }
    }
    // Directory iteration has no set order; sorting makes the findings come out the same on each
    // run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      checkCallSitesInText(file.string(), text.str(), report);
    }
  }
  return report;
}

}  // namespace quillon::test
