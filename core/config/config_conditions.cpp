// Condition lines: setting comparisons and the named conditions on OS, device class and
// ID, architecture, runtime and screen size.
#include <cstring>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/format/format.h"

namespace {

using quillon::config::ReadContext;

using quillon::config::kName;
// Decides whether the configuration lines after a condition line are stored. A condition starting
// with "[" is split into section, key, operator and literal and tested against the store, so it
// sees the settings present at that moment. Other conditions are a name and a value, compared with
// the caller's ReadContext or with facts from the platform. Pieces are copied into fixed stack
// buffers after a length check, and text that does not scan as a condition gives 0.
constexpr size_t kLiteral = 129;
constexpr size_t kNamedValue = 893;
using quillon::config::kNumberText;
constexpr int32_t kPropertyOsVersion = 13;
constexpr int32_t kPropertyModel = 2;

void upper(char* text) noexcept {
  for (; *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

bool isOperatorChar(char c) noexcept { return c == '=' || c == '<' || c == '>' || c == '!'; }

bool compareInts(const char* op, int32_t a, int32_t b) noexcept {
  if (std::strcmp(op, "<") == 0) return a < b;
  if (std::strcmp(op, "<=") == 0) return a <= b;
  if (std::strcmp(op, ">") == 0) return a > b;
  if (std::strcmp(op, ">=") == 0) return a >= b;
  if (std::strcmp(op, "==") == 0) return a == b;
  // An operator outside these five, such as "=>" or a single "=", makes the condition fail.
  return false;
}

uint8_t readConditional(const char* section, const char* key, const char* op, const char* literal) noexcept {
  char value[QMO_CONFIG_STRING_MAX];
  qmoInternalCallBegin();
  const bool found = qmoConfigGetString(section, key, value) == QMO_SUCCESS;
  qmoInternalCallEnd();
  // Equality compares text, ordering compares numbers: for a setting "true" and the literal 1,
  // "==" gives 0 but ">=" reads both as 1 and gives 1.
  if (std::strcmp(op, "==") == 0 || std::strcmp(op, "!=") == 0) {
    // A missing setting fails "!=" as well as "==".
    if (!found) return 0;
    const bool equal = NyStrcmpi(literal, value) == 0;
    return (op[0] == '=') == equal ? 1 : 0;
  }
  if (!found) return 0;
  // Only the first 127 characters are read as a number; the text comparison above used the whole
  // value.
  value[kNumberText - 1] = '\0';
  int32_t setting = 0, number = 0;
  if (qmoConfigGetIntFromString(value, &setting) != QMO_SUCCESS) {
    qmoErrorSet_internal(QMO_DEVICE_CONFIG, 6, 2);
    return 0;
  }
  if (qmoConfigGetIntFromString(literal, &number) != QMO_SUCCESS) return 0;
  if (std::strcmp(op, "==") == 0) return 0;
  return compareInts(op, setting, number) ? 1 : 0;
}

// "[" section "]" key operator literal; -1 when the text does not scan.
int32_t readSettingCondition(const char* p) noexcept {
  char section[kName + 1], key[kName + 1], op[3], literal[kLiteral + 1];
  const char* start = ++p;
  while (*p != '\0' && *p != ']') ++p;
  if (*p != ']' || p == start || size_t(p - start) > kName) return -1;
  std::memcpy(section, start, size_t(p - start));
  section[p - start] = '\0';
  p = NySkipBlanks(p + 1);
  // The key ends at a blank or "=", so "key==1" scans, while "<", ">" and "!" need a blank before
  // them.
  start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '=') ++p;
  if (p == start || size_t(p - start) > kName) return -1;
  std::memcpy(key, start, size_t(p - start));
  key[p - start] = '\0';
  p = NySkipBlanks(p);
  size_t n = 0;
  while (n < 2 && isOperatorChar(p[n])) ++n;
  if (n == 0) return -1;
  std::memcpy(op, p, n);
  op[n] = '\0';
  p = NySkipBlanks(p + n);
  // Quoted first, then bare.
  if (*p == '"') {
    const char* q = p + 1;
    const char* end = q;
    while (*end != '\0' && *end != '"') ++end;
    // An empty, unclosed or overlong quoted literal falls through to the bare reading, where the
    // quote is an ordinary character.
    if (*end == '"' && end != q && size_t(end - q) <= kLiteral) {
      std::memcpy(literal, q, size_t(end - q));
      literal[end - q] = '\0';
      return readConditional(section, key, op, literal);
    }
  }
  start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '}') ++p;
  if (p == start || size_t(p - start) > kLiteral) return -1;
  std::memcpy(literal, start, size_t(p - start));
  literal[p - start] = '\0';
  return readConditional(section, key, op, literal);
}

uint8_t readOS(const char* value, const ReadContext& context) noexcept {
  if (std::strcmp(value, "ANY") == 0) return 1;
  const int32_t version = qmoDeviceGetInt_platform(kPropertyOsVersion);
  // The version packs the major number in the upper 16 bits: 0x00090001 is 9.1.
  const int32_t major = version >> 16;
  const int32_t minor = version & 0xFFFF;
  static constexpr const char* kPatterns[][2] = {{"%32s == %d.%d", "=="}, {"%32s >= %d.%d", ">="},
                                                 {"%32s <= %d.%d", "<="}, {"%32s > %d.%d", ">"},
                                                 {"%32s < %d.%d", "<"}};
  char name[33];  // 32 characters and the terminator
  for (const auto& pattern : kPatterns) {
    int32_t wantMajor = 0, wantMinor = 0;
    if (NySscanf(value, pattern[0], name, &wantMajor, &wantMinor) != 3) continue;
    // The minor numbers count only when the majors are equal. On 9.1, ">= 8.5" passes because 9 >=
    // 8, while "<= 9.0" fails because 1 <= 0 is false.
    const bool passed = major == wantMajor ? compareInts(pattern[1], minor, wantMinor)
                                           : std::strcmp(pattern[1], "==") != 0 && compareInts(pattern[1], major, wantMajor);
    return passed && NyStrcmpi(name, context.os) == 0 ? 1 : 0;
  }
  return NyStrcmpi(value, context.os) == 0 ? 1 : 0;
}

uint8_t readID(const char* value, const ReadContext& context) noexcept {
  if (std::strcmp(value, "ANY") == 0) return 1;
  const char* space = std::strchr(value, ' ');
  const size_t wordLength = space ? size_t(space - value) : std::strlen(value);
  // The comparison covers only the word's length, so without the length test "AND" would match an
  // OS called "android".
  const bool osMatches = NyStrncmpi(value, context.os, wordLength) == 0 && std::strlen(context.os) == wordLength;
  const char* rest = value + wordLength;
  uint32_t low = 0, high = 0;
  // The range is tried before the list, which would read "10 - 20" as 10 and stop at the dash.
  // Both ends are included.
  if (NySscanf(rest, "%u - %u", &low, &high) == 2)
    return osMatches && low <= context.deviceId && context.deviceId <= high ? 1 : 0;

  // A malformed item ends the list but keeps the result so far, so "5, ?" still matches device 5.
  uint8_t flag = 0;
  const char* p = rest;
  for (;;) {
    p = NySkipBlanks(p);
    bool match = false;
    if (*p == '"') {
      const char* start = p + 1;
      const char* end = start;
      while (*end != '\0' && *end != '"') ++end;
      if (*end != '"' || end == start || size_t(end - start) > kName) break;
      char item[kName + 1];
      std::memcpy(item, start, size_t(end - start));
      item[end - start] = '\0';
      const char* model = qmoDeviceGetString_platform(kPropertyModel);
      // The item was turned to upper case with the rest of the value, so the model name has to be
      // compared without case.
      match = model != nullptr && NyStrcmpi(item, model) == 0;
      p = end + 1;
    } else {
      // The list was turned to upper case: its hexadecimal prefix reads "0X", which the
      // number parse would take as an octal 0 followed by junk.
      const bool hex = p[0] == '0' && p[1] == 'X';
      char* end = nullptr;
      const int64_t n = hex ? NyStrtol(p + 2, &end, 16) : NyStrtol(p, &end, 0);
      // No digits were read. After a hexadecimal prefix the parse starts two characters in, hence
      // the separate test.
      if (end == nullptr || end == p || (hex && end == p + 2)) break;
      match = uint32_t(n) == context.deviceId;
      p = end;
    }
    if (match && osMatches) flag = 1;
    p = NySkipBlanks(p);
    if (*p != ',') break;
    ++p;
  }
  return flag;
}

uint8_t readScreenSize(const char* value) noexcept {
  if (std::strcmp(value, "ANY") == 0) return 1;
  int32_t width = 0, height = 0;
  qmoConfigGetScreenSize_platform(&width, &height);
  // Multiplied in 64 bits so that large sizes cannot overflow.
  const int64_t area = int64_t(width) * height;
  // Each limit belongs to its class: 320x240 is 76800 and still QVGA, and 480x800 is 384000 and so
  // SVGA. Above 1310720 there is no class and only ANY passes.
  const char* cls = area <= 38720     ? "QCIF"
                    : area <= 76800   ? "QVGA"
                    : area <= 146432  ? "CIF"
                    : area <= 307200  ? "VGA"
                    : area <= 786432  ? "SVGA"
                    : area <= 1310720 ? "XGA"
                                      : nullptr;
  return cls != nullptr && std::strcmp(value, cls) == 0 ? 1 : 0;
}

uint8_t matchAnyOr(const char* value, const char* fact) noexcept {
  if (std::strcmp(value, "ANY") == 0) return 1;
  return NyStrcmpi(value, fact) == 0 ? 1 : 0;
}

uint8_t readNamedCondition(const char* p, const ReadContext& context) noexcept {
  char name[kName + 1], value[kNamedValue + 1];
  const char* start = p;
  while (*p != '\0' && *p != '=' && *p != ' ') ++p;
  if (p == start || size_t(p - start) > kName) return 0;
  std::memcpy(name, start, size_t(p - start));
  name[p - start] = '\0';
  p = NySkipBlanks(p);
  if (*p != '=') return 0;
  p = NySkipBlanks(p + 1);
  start = p;
  while (*p != '\0' && *p != '}') ++p;
  if (p == start || size_t(p - start) > kNamedValue) return 0;
  std::memcpy(value, start, size_t(p - start));
  value[p - start] = '\0';
  upper(name);
  // The readers depend on this: they compare ANY and the screen classes with strcmp, and the ID
  // list looks for "0X".
  upper(value);
  // The name stops at "=" or a space but not at a tab, so a tab before the "=" is still attached
  // here.
  for (size_t n = std::strlen(name); n > 0 && NyIsBlank(name[n - 1]); --n) name[n - 1] = '\0';

  if (std::strcmp(name, "OS") == 0) return readOS(value, context);
  if (std::strcmp(name, "CLASS") == 0) return matchAnyOr(value, context.deviceClass);
  if (std::strcmp(name, "ID") == 0) return readID(value, context);
  if (std::strcmp(name, "ARCH") == 0) return matchAnyOr(value, context.arch);
  if (std::strcmp(name, "RUNTIME") == 0) return matchAnyOr(value, context.runtime);
  if (std::strcmp(name, "SCREENSIZE") == 0 || std::strcmp(name, "DISPAREAQ") == 0) return readScreenSize(value);
  // An unknown condition name fails, so the lines under it are not stored.
  return 0;
}

}  // namespace

namespace quillon::config {

uint8_t readCondition(const char* text, const ReadContext& context) noexcept {
  const char* p = NySkipBlanks(text);
  // Empty braces switch storing on again after an earlier condition.
  if (*p == '}') return 1;
  if (*p == '[') {
    const int32_t result = readSettingCondition(p);
    // The -1 of an unreadable condition must become 0 first; cast directly it would be 255 and
    // count as true.
    return result < 0 ? 0 : uint8_t(result);
  }
  return readNamedCondition(p, context);
}

}  // namespace quillon::config
