// The reader of configuration texts: sections, key/value lines, quoted values,
// expressions and condition lines.
#include <cstring>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/error/error.h"
#include "core/file/file.h"
#include "core/format/format.h"

namespace {

constexpr size_t kLine = 1023;
using quillon::config::kName;
constexpr size_t kKeyScan = 129;
constexpr size_t kValue = 887;

struct Reader {
  uint32_t section;
  uint8_t active;
  quillon::config::ReadContext context;
};

void trimRight(char* text) noexcept {
  size_t n = std::strlen(text);
  while (n > 0 && NyIsBlank(text[n - 1])) text[--n] = '\0';
}

// Copies [from, to) into out (which holds max + 1).
void copySpan(char* out, const char* from, const char* to) noexcept {
  const size_t n = size_t(to - from);
  std::memcpy(out, from, n);
  out[n] = '\0';
}

// Optional blanks, a key (1 to 129 characters, no "=" or space), optional blanks, "=",
// optional blanks. Returns the text after them, or null.
const char* readKey(const char* p, char* key, size_t& keyLength) noexcept {
  p = NySkipBlanks(p);
  const char* start = p;
  while (*p != '\0' && *p != '=' && *p != ' ') ++p;
  keyLength = size_t(p - start);
  if (keyLength == 0 || keyLength > kKeyScan) return nullptr;
  copySpan(key, start, p);
  p = NySkipBlanks(p);
  if (*p != '=') return nullptr;
  return NySkipBlanks(p + 1);
}

// A "%i" number; null when there is none.
const char* readNumber(const char* p, int32_t& value) noexcept {
  p = NySkipBlanks(p);
  char* end = nullptr;
  const int64_t n = NyStrtol(p, &end, 0);
  if (end == nullptr || end == p) return nullptr;
  value = int32_t(n);
  return end;
}

// "[" section "]" key, the key ending at a blank, a tab or stop.
const char* readReference(const char* p, char* section, char* key, char stop) noexcept {
  p = NySkipBlanks(p);
  if (*p != '[') return nullptr;
  const char* start = ++p;
  while (*p != '\0' && *p != ']') ++p;
  if (*p != ']' || p == start || size_t(p - start) > kName) return nullptr;
  copySpan(section, start, p);
  p = NySkipBlanks(p + 1);
  start = p;
  while (*p != '\0' && *p != stop && *p != ' ' && *p != '\t') ++p;
  if (p == start || size_t(p - start) > kName) return nullptr;
  copySpan(key, start, p);
  return p;
}

const char* expect(const char* p, char c) noexcept {
  p = NySkipBlanks(p);
  return *p == c ? p + 1 : nullptr;
}

// The three expression forms after "key =". Returns the end of the matched text, or
// null when none matched.
const char* readExpression(const char* p, char* section, char* key, int32_t& m, int32_t& n) noexcept {
  m = 1;
  n = 0;
  const char* q;
  // A: reference "+" N
  if ((q = readReference(p, section, key, '+')) && (q = expect(q, '+')) && (q = readNumber(q, n))) return q;
  // B: reference "*" M ["+" N]
  if ((q = readReference(p, section, key, '*')) && (q = expect(q, '*')) && (q = readNumber(q, m))) {
    const char* r;
    if ((r = expect(q, '+')) && (r = readNumber(r, n))) return r;
    return q;
  }
  m = 1;
  n = 0;
  // C: N "+" reference ["*" M]
  if ((q = readNumber(p, n)) && (q = expect(q, '+')) && (q = readReference(q, section, key, '*'))) {
    const char* r;
    if ((r = expect(q, '*')) && (r = readNumber(r, m))) return r;
    return q;
  }
  return nullptr;
}

// "\n" and "\t" become a line feed and a tab; other backslashes stay.
void unescape(char* text) noexcept {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (in[0] == '\\' && (in[1] == 'n' || in[1] == 't')) {
      *out++ = in[1] == 'n' ? '\n' : '\t';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

void store(Reader& r, char* key, char* value) noexcept {
  trimRight(key);
  trimRight(value);
  unescape(value);
  if (r.active == 0 || r.section == 0) return;
  quillon::config::setValue(key, qmoNameHashContinue(r.section, key), value, true);
}

void readKeyValue(Reader& r, char* line) noexcept {
  char key[kKeyScan + 1];
  char value[kLine + 1];
  size_t keyLength = 0;
  // A quoted value keeps "#" and "//".
  if (const char* p = readKey(line, key, keyLength); p != nullptr && *p == '"') {
    const char* start = p + 1;
    const char* end = start;
    while (*end != '\0' && *end != '"') ++end;
    if (end != start && keyLength <= kName && size_t(end - start) <= kValue) {
      copySpan(value, start, end);
      store(r, key, value);
      return;
    }
  }
  if (char* hash = std::strchr(line, '#')) *hash = '\0';
  if (char* slashes = std::strstr(line, "//")) *slashes = '\0';
  const char* p = readKey(line, key, keyLength);
  if (p == nullptr) return;

  char refSection[kName + 1], refKey[kName + 1];
  int32_t m = 1, n = 0;
  if (const char* end = readExpression(p, refSection, refKey, m, n)) {
    if (*NySkipBlanks(end) != '\0') return;
    char text[QMO_CONFIG_STRING_MAX];
    if (qmoConfigGetString(refSection, refKey, text) != QMO_SUCCESS) return;
    int32_t referenced = 0;
    if (qmoConfigGetIntFromString(text, &referenced) != QMO_SUCCESS) {
      qmoErrorSet_internal(QMO_DEVICE_CONFIG, 6, 2);
      return;
    }
    // Unsigned, so that it wraps.
    const uint32_t result = uint32_t(m) * uint32_t(referenced) + uint32_t(n);
    if (keyLength > kName) return;
    NySprintf(value, "%d", int32_t(result));
    store(r, key, value);
    return;
  }
  const size_t valueLength = std::strlen(p);
  if (valueLength == 0 || keyLength > kName || valueLength > kValue) return;
  std::memcpy(value, p, valueLength + 1);
  store(r, key, value);
}

void readSection(Reader& r, char* line, const char* afterBracket) noexcept {
  const char* end = afterBracket;
  while (*end != '\0' && *end != ']') ++end;
  const size_t length = size_t(end - afterBracket);
  if (length >= 1 && length <= kName) {
    char name[kName + 1];
    copySpan(name, afterBracket, end);
    r.section = qmoNameHash(name);
    return;
  }
  r.section = 0;
  readKeyValue(r, line);  // stores nothing without a section
}

void readLine(Reader& r, char* line) noexcept {
  const char* p = NySkipBlanks(line);
  if (*p == '\0' || *p == '#' || (p[0] == '/' && p[1] == '/')) return;
  if (*p == '[') return readSection(r, line, p + 1);
  if (*p == '{') {
    r.active = quillon::config::readCondition(p + 1, r.context);
    return;
  }
  readKeyValue(r, line);
}

}  // namespace

extern "C" {

qmoResult qmoConfigReadFile(qmoFile* file, const char* os, const char* deviceClass, uint32_t deviceId,
                            const char* runtime, const char* arch, const char* label) noexcept {
  qmoConfigSetupScreenSize();
  if (file == nullptr) {
    qmoErrorSet_internal(QMO_DEVICE_CONFIG, 1, 2);
    return QMO_FAILURE;
  }
  Reader r{0, 1, {os ? os : "", deviceClass ? deviceClass : "", runtime ? runtime : "", arch ? arch : "",
                  label ? label : "", deviceId}};
  char line[kLine + 1];
  bool more = qmoFileEOF(file) == 0;
  while (more) {
    size_t n = 0;
    for (;;) {
      const int32_t c = qmoFileGetChar(file);
      if (c < 0) {
        // A failed read ends the text even when the file does not report its end, and
        // fails it: a file that cannot be read is no empty text.
        if (qmoFileEOF(file) == 0) {
          qmoErrorSet_internal(QMO_DEVICE_CONFIG, QMO_ERR_SYSTEM, 1);
          return QMO_FAILURE;
        }
        more = false;
        break;
      }
      if (c == '\r') continue;
      if (c == '\n') break;
      line[n++] = char(c);
      if (n == kLine) break;
    }
    line[n] = '\0';
    readLine(r, line);
    if (qmoFileEOF(file) != 0) more = false;
  }
  return QMO_SUCCESS;
}

}  // extern "C"
