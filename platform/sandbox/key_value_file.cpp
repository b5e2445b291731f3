// The key-value text files of the bundle: "key = value" lines whose value is plain,
// quoted or a list, with blank and "#" lines between them.
#include "platform/sandbox/sandbox.h"
#include "platform/text/text.h"

namespace quillon::platform {
namespace {

// Moves i (at most s.size()) past the blanks there.
void skipBlanksAt(const std::string& s, size_t& i) { i = size_t(skipBlanks(s.c_str() + i) - s.c_str()); }

// A quoted string starting at s[i] == '"'; false when it is not closed.
bool readQuoted(const std::string& s, size_t& i, std::string& out) {
  ++i;
  while (i < s.size()) {
    const char c = s[i++];
    if (c == '"') return true;
    if (c == '\\') {
      if (i >= s.size()) return false;
      out.push_back(s[i++]);
    } else {
      out.push_back(c);
    }
  }
  return false;
}

std::string trimmed(const std::string& s, size_t from, size_t to) {
  while (from < to && isBlank(s[from])) ++from;
  while (to > from && isBlank(s[to - 1])) --to;
  return s.substr(from, to - from);
}

// One value (plain, quoted or list) from s[i] to the end of the line.
bool readValue(const std::string& s, size_t i, std::string& out) {
  skipBlanksAt(s, i);
  if (i < s.size() && s[i] == '"') {
    if (!readQuoted(s, i, out)) return false;
    skipBlanksAt(s, i);
    return i == s.size();
  }
  if (i < s.size() && s[i] == '[') {
    ++i;
    bool first = true;
    for (;;) {
      skipBlanksAt(s, i);
      if (i < s.size() && s[i] == ']' && first) {
        ++i;
        break;
      }
      std::string item;
      if (i < s.size() && s[i] == '"') {
        if (!readQuoted(s, i, item)) return false;
      } else {
        const size_t start = i;
        while (i < s.size() && s[i] != ',' && s[i] != ']') ++i;
        item = trimmed(s, start, i);
        if (item.empty()) return false;
      }
      if (!first) out.push_back('\n');
      out += item;
      first = false;
      skipBlanksAt(s, i);
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == ']') {
        ++i;
        break;
      }
      return false;
    }
    skipBlanksAt(s, i);
    return i == s.size();
  }
  out = trimmed(s, i, s.size());
  return true;
}

}  // namespace

bool parseKeyValueText(const std::string& text, std::map<std::string, std::string>& out, int* badLine) {
  int lineNo = 0;
  int firstBad = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    size_t i = 0;
    skipBlanksAt(line, i);
    if (i == line.size() || line[i] == '#') {
      if (end == text.size()) break;
      continue;
    }
    const size_t eq = line.find('=', i);
    std::string key = eq == std::string::npos ? std::string() : trimmed(line, i, eq);
    std::string value;
    if (key.empty() || !readValue(line, eq + 1, value)) {
      if (firstBad == 0) firstBad = lineNo;
    } else {
      out[std::move(key)] = std::move(value);
    }
    if (end == text.size()) break;
  }
  if (badLine != nullptr) *badLine = firstBad;
  return firstBad == 0;
}

}  // namespace quillon::platform
