// The device properties of every platform: integers and strings, architectures and their names, locales.
#include <climits>

#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/seam/seams.h"

namespace {

// Answers property queries by number: a switch handles values fixed here or kept in
// g_qmoDeviceGlobals, and other numbers go to the platform's getter. Architecture ids pass through
// an override first, then index one table that holds both name and family. Locale text is reduced
// to a language id by its first two letters, with Chinese split further by script or region.
// Property 15, the exit value, is the one number that can be set.
struct ArchEntry {
  const char* name;
  const char* family;
};

// Ids 0 to 16; -1 is "UNKNOWN" with no family of its own.
constexpr ArchEntry kArchitectures[] = {
    {"ARMv4T", "ARM"},   {"ARMv4", "UNKNOWN"},  {"ARMv5T", "ARM"},   {"ARMv5TE", "ARM"},     {"ARMv5TEJ", "ARM"},
    {"ARMv6", "ARM"},    {"ARMv6K", "ARM"},     {"ARMv6T2", "ARM"},  {"ARMv6Z", "ARM"},      {"X86", "X86"},
    {"PPC", "POWERPC"},  {"AMD64", "X86_64"},   {"ARMv7-A", "ARM"},  {"", "UNKNOWN"},        {"ARMv8-A", "ARM"},
    {"ARMv8-A_AARCH64", "AARCH64"},             {"NACLX86_64", "NACLX86_64"},
};
// The position in the table is the id, so a dropped or added row shifts the ids after it. This
// checks the count, not the order.
static_assert(std::size(kArchitectures) == 17);

struct LocaleEntry {
  char code[3];
  int32_t id;
};

constexpr LocaleEntry gCode2ID[] = {
    {"en", 1},  {"fr", 2},  {"de", 3},  {"es", 4},  {"it", 5},  {"pt", 6},  {"nl", 7},  {"tr", 8},  {"hr", 9},
    {"cs", 10}, {"da", 11}, {"fi", 12}, {"hu", 13}, {"no", 14}, {"pl", 15}, {"ru", 16}, {"sr", 17}, {"sk", 18},
    {"sl", 19}, {"sv", 20}, {"uk", 21}, {"el", 22}, {"ja", 23}, {"zn", 25}, {"ko", 26}, {"is", 27}, {"th", 29},
    {"af", 30}, {"sq", 31}, {"am", 32}, {"ar", 33}, {"hy", 34}, {"az", 35}, {"tl", 36}, {"be", 37}, {"bn", 38},
    {"bg", 39}, {"my", 40}, {"ca", 41}, {"et", 42}, {"gd", 44}, {"ka", 45}, {"gu", 46}, {"iw", 47}, {"he", 47},
    {"hi", 48}, {"in", 49}, {"ga", 50}, {"kn", 51}, {"kk", 52}, {"lo", 54}, {"lv", 55}, {"lt", 56}, {"mk", 57},
    {"ms", 58}, {"ml", 59}, {"mr", 60}, {"mo", 61}, {"mn", 62}, {"pa", 63}, {"ro", 64}, {"so", 66}, {"sw", 67},
    {"tg", 68}, {"ta", 69}, {"bo", 71}, {"tk", 73}, {"ur", 74}, {"uz", 75}, {"vi", 76}, {"cy", 77}, {"zu", 78},
};
static_assert(std::size(gCode2ID) == 72);

constexpr int32_t kLangChineseSimplified = 24;
constexpr int32_t kLangChineseTraditional = 25;

// Kilobytes from the platform as bytes, saturated to the 32-bit range.
int32_t kilobytesToBytes(int32_t kilobytes) noexcept { return NyClamp<int32_t>(int64_t(kilobytes) * 1024); }

// An override of -1 means none is set. Property 8 reads through here both as an integer and as a
// string, so the two answers agree.
int32_t architecture() noexcept {
  const int32_t o = g_qmoDeviceGlobals.archOverride;
  return o != -1 ? o : qmoDeviceGetInt_platform(8);
}

// Accepts only 17 and 18, which become indexes 0 and 1 of the stored layouts; -1 there defers to
// the platform. Orientations 1 to 3 then turn the value in steps modulo 4, stored layouts
// included: value 3 with orientation 2 gives 1. With another orientation the value passes through
// unreduced.
int32_t rotatedKeyboardLayout(int32_t property) noexcept {
  int32_t value = g_qmoDeviceGlobals.keyboardLayout[property - 17];
  if (value == -1) value = qmoDeviceGetInt_platform(property);
  const int32_t orientation = qmoDeviceGetUserOrientation();
  if (orientation >= 1 && orientation <= 3) value = (value + orientation) % 4;
  return value;
}

}  // namespace

int32_t qmoDeviceHostArchitecture() noexcept {
#if defined(__aarch64__)
  return QMO_ARCH_ARMV8A_AARCH64;
#elif defined(__x86_64__)
  return QMO_ARCH_AMD64;
#else
  return QMO_ARCH_UNKNOWN;
#endif
}

extern "C" {

int32_t qmoDeviceGetInt(int32_t property) noexcept {
  switch (property) {
    case 5: return int32_t(g_qmoDeviceGlobals.appState.load());
    // Large readings saturate: 4194304 kilobytes would be 2^32 bytes, so the caller gets
    // 2147483647.
    case 6: return kilobytesToBytes(qmoDeviceGetInt_platform(30));
    case 7: return kilobytesToBytes(qmoDeviceGetInt_platform(29));
    case 8: return architecture();
    // One byte per version part: 0x04, 0x28 and 0x00 are 4, 40 and 0, matching the string for
    // property 9. Property 19 pairs with its string the same way, so change both together.
    case 9: return 0x042800;
    case 15: return g_qmoDeviceGlobals.previousExitValue;
    case 16: {
      const int32_t o = g_qmoDeviceGlobals.fpuOverride;
      return o != -1 ? o : qmoDeviceGetInt_platform(16);
    }
    case 17:
    case 18: return rotatedKeyboardLayout(property);
    case 19: return 0x080400;
    case 22: return 1;
    case 23: return g_qmoDeviceGlobals.handedOnStatus;
    case 27: return 0;
    case 35:
    case 41: return -1;
    default: return qmoDeviceGetInt_platform(property);
  }
}

qmoResult qmoDeviceSetInt(int32_t property, int32_t value) noexcept {
  if (property == 15) {
    // Only the low byte is kept, so 256 is stored as 0 and -1 as 255. Reading property 15 returns
    // previousExitValue, a different field, and so does not show this value.
    g_qmoDeviceGlobals.exitValue = uint8_t(value);
    return QMO_SUCCESS;
  }
  qmoErrorSet_internal(QMO_DEVICE_DEVICE, QMO_ERR_PARAM, 1);
  return QMO_FAILURE;
}

const char* qmoDeviceGetString(int32_t property) noexcept {
  switch (property) {
    case 8: return qmoDeviceArchitectureToString(architecture());
    case 9: return "4.40.0";
    case 19: return "8.4.0 [475431]";
    default: return qmoDeviceGetString_platform(property);
  }
}

const char* qmoDeviceGetArchFamily(int32_t architecture) noexcept {
  if (architecture < 0 || architecture >= int32_t(std::size(kArchitectures))) return "UNKNOWN";
  return kArchitectures[architecture].family;
}

// An empty result does not prove the id out of range, since id 13 has an empty name in the table.
// Only -1 is named "UNKNOWN" here, whereas the family lookup gives that for every id outside the
// table.
const char* qmoDeviceArchitectureToString(int32_t architecture) noexcept {
  if (architecture == -1) return "UNKNOWN";
  if (architecture < 0 || architecture >= int32_t(std::size(kArchitectures))) return "";
  return kArchitectures[architecture].name;
}

int32_t qmoDeviceLocaleToLang(const char* locale) noexcept {
  if (locale == nullptr) return 0;
  char buffer[16];
  NyStrlcpy(buffer, locale, sizeof buffer);
  if (NyStrncmpi(buffer, "zh", 2) == 0) {
    // For a bare "zh" the terminator sits at buffer[2], so buffer + 3 would point at bytes never
    // written. From five characters on, as in "zh-TW", the text after the separator can be
    // compared.
    if (NyStrlen(locale) < 5) return kLangChineseSimplified;
    const char* script = buffer + 3;
    if (NyStrncmpi(script, "tw", 2) == 0 || NyStrncmpi(script, "cht", 3) == 0 || NyStrncmpi(script, "hant", 4) == 0)
      return kLangChineseTraditional;
    return kLangChineseSimplified;
  }
  // Region and letter case play no part: "en-US" and "EN" both give 1.
  for (const LocaleEntry& e : gCode2ID)
    if (NyStrncmpi(buffer, e.code, 2) == 0) return e.id;
  return 0;
}

}  // extern "C"
