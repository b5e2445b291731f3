// The platform half's device properties: the hardware model and density tables, the
// string properties (answered in one shared 64-byte field) and the integer properties.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <iterator>
#include <string>

#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/format/format.h"
#include "core/seam/seams.h"
#include "platform/system/system.h"
#include "platform/view/view.h"

namespace {

namespace pf = quillon::platform;

// One row of the model table: an exact hardware name and the id reported for it. Several names may
// share an id, as "iPad2,1" to "iPad2,4" all give 14.
struct ModelEntry {
  const char* hardware;
  int32_t id;
};

// Matched exactly, in this order.
constexpr ModelEntry qmoIOSModel[] = {
    {"iPhone1,1", 0},  {"iPhone1,2", 1},  {"iPhone2,1", 2},  {"iPhone3,1", 3},  {"iPhone3,3", 4},  {"iPhone4,1", 4},
    {"iPhone5,1", 5},  {"iPhone5,2", 5},  {"iPhone5,3", 6},  {"iPhone5,4", 6},  {"iPhone6,1", 7},  {"iPhone6,2", 7},
    {"iPhone7,2", 8},  {"iPhone7,1", 9},  {"iPhone8,1", 10}, {"iPhone8,2", 11}, {"iPod1,1", 25},   {"iPod2,1", 26},
    {"iPod3,1", 27},   {"iPod4,1", 28},   {"iPod5,1", 29},   {"iPod7,1", 30},   {"iPad1,1", 13},   {"iPad2,1", 14},
    {"iPad2,2", 14},   {"iPad2,3", 14},   {"iPad2,4", 14},   {"iPad2,5", 15},   {"iPad2,6", 15},   {"iPad2,7", 15},
    {"iPad3,1", 16},   {"iPad3,2", 16},   {"iPad3,3", 16},   {"iPad3,4", 17},   {"iPad3,5", 17},   {"iPad3,6", 17},
    {"iPad4,1", 18},   {"iPad4,2", 18},   {"iPad4,4", 20},   {"iPad4,5", 20},   {"iPad4,7", 21},   {"iPad4,8", 21},
    {"iPad4,9", 21},   {"iPad5,1", 22},   {"iPad5,2", 22},   {"iPad5,3", 19},   {"iPad5,4", 19},   {"iPad6,7", 23},
    {"iPad6,8", 23},   {"i386", 32},      {"x86_64", 32},
};
// Pins the row count, so that a row lost or added by an edit stops the build.
static_assert(std::size(qmoIOSModel) == 51);

// These four ids answer for hardware that has no row in the table. Only 12 and 24 lie inside the
// range of the density table.
constexpr int32_t kModelUnknownIPod = 31;
constexpr int32_t kModelUnknownIPad = 24;
constexpr int32_t kModelAppleTV = 34;
constexpr int32_t kModelUnknownPhone = 12;

// Pixels per inch by model id 0-30.
constexpr uint32_t kDensity[] = {163, 163, 163, 326, 326, 326, 326, 326, 326, 401, 326, 401, 401, 132, 132, 163,
                                 264, 264, 264, 264, 326, 326, 326, 264, 163, 163, 163, 163, 326, 326, 326};
// The table is indexed by model id, so its length and order must follow the ids. Entry 24 only
// holds the place: screenDensity passes over it.
static_assert(std::size(kDensity) == 31);

// The first-generation devices and the simulator lack the later FPU.
constexpr const char* kVfp1Hardware[] = {"iPhone1,1", "iPhone1,2", "iPod1,1", "iPod2,1", "i386", "x86_64"};

// The size comes from the global field itself, so the cuts below follow it if it changes.
constexpr size_t kField = sizeof g_qmoDeviceGlobals.platformString;
constexpr size_t kFormattedMax = kField - 2;  // "%s" answers keep at most 62 bytes

// Every string built here lands in this one buffer, so a new answer overwrites the one before. A
// caller that needs to keep an answer must copy it.
char* field() noexcept { return g_qmoDeviceGlobals.platformString; }

// "hw.machine" into the field: cut to 63 bytes when longer; empty when the query fails.
const char* readHardwareString() noexcept {
  size_t length = kField;
  if (pf::sysctlByName("hw.machine", field(), &length) != 0) {
    // ENOMEM means the name was longer than the buffer and its beginning was copied, so that part
    // is kept. After any other error the contents can't be relied on and the answer becomes empty.
    if (errno == ENOMEM)
      field()[kField - 1] = '\0';
    else
      field()[0] = '\0';
  }
  field()[kField - 1] = '\0';
  return field();
}

// djb2 over the bytes as they are; 0 is kept for "none", so it reads 1.
int32_t hashText(const char* text) noexcept {
  // The arithmetic is unsigned, so overflow wraps. "a" gives 5381 * 33 + 97 = 177670, and an empty
  // text gives 5381. Reading the bytes as unsigned keeps those above 127 from being sign-extended.
  uint32_t hash = 5381;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) hash = hash * 33 + *p;
  return hash == 0 ? 1 : int32_t(hash);
}

// Copies a whole answer into the field, cut to 63 bytes when it does not fit.
const char* answerWhole(const std::string& text) noexcept {
  NyStrlcpy(field(), text.c_str(), kField);
  return field();
}

// Records the error and still returns a valid empty string, so the caller of a string query gets
// no null pointer from here.
const char* answerError(int32_t code) noexcept {
  qmoErrorSet_internal(QMO_DEVICE_DEVICE, code, 1);
  field()[0] = '\0';
  return field();
}

const char* deviceIdentifier() noexcept {
  const char* identifier = qmoDeviceIdentifier_GetValue();
  // The result goes to a "%s" format, which must not be given null.
  return identifier != nullptr ? identifier : "";
}

// The main screen's scale, the native one where the screen has it; below 1 counts as 1.
double screenScale() noexcept {
  // The lower bound also keeps the division in scaledScreenDensity away from zero.
  const double scale = pf::UIScreen::mainScreen().nativeScale();
  return scale >= 1.0 ? scale : 1.0;
}

int32_t screenDensity() noexcept {
  const int32_t model = qmoDeviceGetIOSModel();
  // Ids 31, 32 and 34 lie past the table and 24 stands for an unknown iPad, so these are computed
  // from the screen instead: an unknown iPad at scale 2 gives 2 * 132 = 264. An unknown phone, id
  // 12, does take its table value, 401.
  if (model >= 0 && model < int32_t(std::size(kDensity)) && model != kModelUnknownIPad) return int32_t(kDensity[model]);
  return int32_t(screenScale() * (qmoDeviceIsAnIPad() != 0 ? 132 : 163));
}

int32_t scaledScreenDensity() noexcept {
  // Converts the physical density to the display scale in use: 326 on a screen of scale 2, with a
  // display scale of 1, gives 163. While the display scale is still 0 the answer is 0.
  const double density = double(screenDensity()) * qmoDeviceGetDisplayScaleFactor() / screenScale();
  // Written as a negation so that NaN, which fails every comparison, also gives 0. Both bounds
  // come before the cast, because converting an out-of-range double to an integer is undefined.
  if (!(density >= 0.0)) return 0;
  return density >= double(INT32_MAX) ? INT32_MAX : int32_t(density);
}

// The OS version read at launch: major in the high 16 bits, minor in the low 16.
int32_t osVersion() noexcept {
  int32_t major = 0, minor = 0;
  qmoDeviceShellSystemVersion_platform(&major, &minor);
  // Version 9.3 becomes 9 * 65536 + 3 = 589827. The mask keeps a large or negative minor from
  // spilling into the major half.
  return int32_t(uint32_t(major) << 16 | (uint32_t(minor) & 0xFFFFu));
}

int32_t architectureOfCpu() noexcept {
  int32_t type = 0;
  size_t length = sizeof type;
  if (pf::sysctlByName("hw.cputype", &type, &length) != 0) return QMO_ARCH_UNKNOWN;
  if (type == pf::kCpuTypeArm64) return QMO_ARCH_ARMV8A_AARCH64;
  if (type == pf::kCpuTypeX86_64) return QMO_ARCH_AMD64;
  return QMO_ARCH_UNKNOWN;
}

// The physical processors the system reports; -1 when the query fails.
int32_t physicalProcessors() noexcept {
  int32_t count = 0;
  size_t length = sizeof count;
  return pf::sysctlByName("hw.physicalcpu", &count, &length) == 0 ? count : -1;
}

int32_t physicalMemoryKiB() noexcept {
  uint64_t bytes = 0;
  size_t length = sizeof bytes;
  if (pf::sysctlByName("hw.memsize", &bytes, &length) != 0) return -1;
  // The division comes before the narrowing: 2 GiB is 2147483648 bytes, too many for an int32_t,
  // but 2097152 KiB fits.
  return NyClamp<int32_t>(bytes / 1024);
}

int32_t freeMemoryKiB() noexcept {
  uint64_t pages = 0, pageSize = 0;
  if (!pf::hostFreePages(&pages, &pageSize)) return -1;
  // Page counts times page sizes fit 64 bits on any real machine; saturate anyway.
  if (pageSize != 0 && pages > UINT64_MAX / pageSize) return INT32_MAX;
  // For example, 10000 free pages of 16384 bytes give 160000 KiB.
  return NyClamp<int32_t>(pages * pageSize / 1024);
}

int32_t preferredLanguageId() noexcept {
  char language[33];
  try {
    NyStrlcpy(language, pf::firstPreferredLanguage().c_str(), sizeof language);
  } catch (...) {
    // The function is noexcept, so an exception from fetching the language must end here; 0 is the
    // answer then.
    return 0;
  }
  return qmoDeviceLocaleToLang(language);
}

// The time-zone names of the C library: 0 standard, 1 daylight saving, -1 the one in force.
const char* timeZoneName(int32_t which) noexcept {
  // Fills tzname from the current time zone setting, and must come before the names are read.
  tzset();
  if (which < 0) {
    const time_t now = time(nullptr);
    struct tm local {};
    // A negative tm_isdst means unknown and counts as standard time, as does a failed conversion.
    which = localtime_r(&now, &local) != nullptr && local.tm_isdst > 0 ? 1 : 0;
  }
  return tzname[which] != nullptr ? tzname[which] : "";
}

}  // namespace

extern "C" {

int32_t qmoDeviceGetIOSModel() noexcept {
  // Reads the name into the shared field, replacing the string answer held there. Exact rows are
  // tried first, then the family by substring: "iPad7,1" has no row and gives 24. A name that
  // matches nothing, the empty one of a failed query included, gives 12.
  const char* hardware = readHardwareString();
  for (const ModelEntry& e : qmoIOSModel)
    if (NyStrcmp(hardware, e.hardware) == 0) return e.id;
  if (NyStrstr(hardware, "iPod") != nullptr) return kModelUnknownIPod;
  if (NyStrstr(hardware, "iPad") != nullptr) return kModelUnknownIPad;
  if (NyStrstr(hardware, "AppleTV") != nullptr) return kModelAppleTV;
  return kModelUnknownPhone;
}

int32_t qmoDeviceIsAnIPad() noexcept {
  // Asks for the interface idiom, not the hardware name, so it needs no table row.
  return pf::UIDevice::currentDevice().userInterfaceIdiom() == pf::kIdiomPad ? 1 : 0;
}

const char* qmoDeviceGetString_platform(int32_t property) noexcept {
  try {
    switch (property) {
      case 0: return answerWhole("IPHONE");
      case 1: return answerWhole("iPhone");
      case 2: return readHardwareString();
      case 3:
      case 26: return answerError(QMO_ERR_UNSUPPORTED);
      case 13: {
        const pf::UIDevice& device = pf::UIDevice::currentDevice();
        // The size passed counts the terminator, which leaves 62 bytes of text, one fewer than
        // answerWhole keeps.
        NySnprintf(field(), kFormattedMax + 1, "%s %s", device.systemName().c_str(), device.systemVersion().c_str());
        return field();
      }
      case 14: return answerWhole("");
      case 20: return answerWhole(pf::currentLocaleIdentifier());
      case 21:
        // The device name is passed as an argument, not as the format, so a '%' in it is copied
        // literally.
        NySnprintf(field(), kFormattedMax + 1, "%s", pf::UIDevice::currentDevice().name().c_str());
        return field();
      case 25:
        NySnprintf(field(), kFormattedMax + 1, "%s", deviceIdentifier());
        return field();
      case 31: return answerWhole(timeZoneName(-1));
      case 36: return answerWhole(timeZoneName(0));
      case 37: return answerWhole(timeZoneName(1));
      default: return answerError(QMO_ERR_PARAM);
    }
  } catch (...) {
    // Building the strings can throw, for instance when memory runs out. The query then answers
    // with an empty string and sets no error here.
    field()[0] = '\0';
    return field();
  }
}

int32_t qmoDeviceGetInt_platform(int32_t property) noexcept {
  const pf::UIDevice& device = pf::UIDevice::currentDevice();
  switch (property) {
    case 0: return 14;
    case 1: return 12000;
    case 2: return hashText(readHardwareString());
    case 4: return preferredLanguageId();
    case 8: return architectureOfCpu();
    // The fraction is cut off, so a level of 0.5 gives 50. A negative level stays negative: -1
    // gives -100.
    case 10: return int32_t(device.batteryLevel() * 100.0f);  // in float, as the level is
    case 11: return qmoKeyboardGetAbstractGameKeyMapping(210) == 73 ? 1 : 0;
    case 12: {
      const int32_t state = device.batteryState();
      // A full battery counts as charging too.
      return state == pf::kBatteryCharging || state == pf::kBatteryFull ? 1 : 0;
    }
    case 13: return osVersion();
    case 16: {
      const char* hardware = readHardwareString();
      for (const char* h : kVfp1Hardware)
        if (NyStrcmp(hardware, h) == 0) return 1;
      return 3;
    }
    // Three answers: -1 when monitoring was off at launch, otherwise 1 or 0 for the current
    // proximity state.
    case 24: return qmoDeviceShellProximityMonitored_platform() ? (device.proximityState() ? 1 : 0) : -1;
    case 25: {
      // The local buffer leaves the shared field alone. It cuts at 62 bytes as string property 25
      // does, so the hash covers the same text that query returns.
      char identifier[kFormattedMax + 1];
      NySnprintf(identifier, sizeof identifier, "%s", deviceIdentifier());
      return hashText(identifier);
    }
    case 28: return physicalProcessors();
    case 29: return physicalMemoryKiB();
    case 30: return freeMemoryKiB();
    case 33: return int32_t(getpid());
    case 34: return 1;
    case 39: return screenDensity();
    case 40: return scaledScreenDensity();
    default:
      qmoErrorSet_internal(QMO_DEVICE_DEVICE, QMO_ERR_PARAM, 1);
      // Some properties above also give -1 as an ordinary answer; an unknown property sets
      // QMO_ERR_PARAM as well.
      return -1;
  }
}

}  // extern "C"
