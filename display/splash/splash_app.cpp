// The application's splash: the image file chosen by screen size from its list, over an optional colour.
#include <cstdint>
#include <new>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/file/file.h"
#include "core/loader/loader.h"
#include "core/memory/memory.h"
#include "core/surface/surface.h"
#include "display/splash/splash.h"
#include "display/splash/splash_platform.h"
#include "media/video/video.h"

namespace {

// Makes the application's splash from the configuration and draws it. The factory reads the file
// list, colour and minimum time once, while a show reads the width and height lists afresh. The
// show walks the three lists in step, picks the file whose size is nearest the surface's, prepares
// the background and then plays the image over it.
constexpr int32_t kDefaultMinTimeMs = 2000;

// One ";"-separated entry of a list: [begin, end). A list that has run out gives empty
// entries; `rest` moves past the separator.
struct ListCursor {
  const char* rest;  // null: the list has run out
  const char* begin = nullptr;
  const char* end = nullptr;

  void advance() noexcept {
    if (rest == nullptr) {
      begin = end = nullptr;
      return;
    }
    begin = rest;
    end = rest;
    while (*end != '\0' && *end != ';') ++end;
    // For "a;b" the first call gives "a" and leaves rest at "b"; the second gives "b" and sets
    // rest to null. After a final ";" rest points at the terminator, not null, so one more, empty
    // entry follows.
    rest = *end == ';' ? end + 1 : nullptr;
  }
  bool empty() const noexcept { return begin == end; }
};

void copyEntry(char* out, size_t size, const ListCursor& c) noexcept {
  const size_t n = c.begin == nullptr ? 0 : size_t(c.end - c.begin);
  // One byte is kept for the terminator, so a longer entry is cut. The size must be at least 1.
  const size_t take = n < size - 1 ? n : size - 1;
  if (take != 0) NyMemcpy(out, c.begin, int64_t(take));
  out[take] = '\0';
}

// A decimal integer: leading blanks and a sign allowed, digits up to the first other
// character; saturates instead of overflowing.
int64_t decimal(const char* begin, const char* end) noexcept {
  const char* p = begin;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t value = 0;
  // A digit is added only while the value is below 2^40, so the result stays under about 1.1e13
  // and cannot overflow; further digits are read but dropped. Text without digits gives 0.
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    if (value < (int64_t(1) << 40)) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

int64_t distance(int64_t a, int64_t b) noexcept { return a > b ? a - b : b - a; }

// Fills every pixel of the application surface with value, never past pitch * height.
void fillSurface(uint32_t value) noexcept {
  auto* pixels = static_cast<uint8_t*>(qmoSurfacePtr());
  const int32_t width = qmoSurfaceGetInt(0);
  const int32_t height = qmoSurfaceGetInt(1);
  const int32_t pitch = qmoSurfaceGetInt(2);
  const uint32_t bytes = qmoSurfaceBytesPerPixel(uint32_t(qmoSurfaceGetInt(3)));
  if (pixels == nullptr || width <= 0 || height <= 0 || pitch <= 0 || bytes == 0) return;
  const uint64_t rowBytes = uint64_t(width) * bytes;
  // The row is limited to the pitch, then to whole pixels. With width 100, 4 bytes a pixel and
  // pitch 256, used is 256 and perRow 64, so no write reaches the next row.
  const uint64_t used = rowBytes < uint64_t(pitch) ? rowBytes : uint64_t(pitch);
  const uint64_t perRow = used / bytes;
  uint8_t sample[4];
  // Lowest byte first whatever the machine's byte order; a 2-byte pixel takes the low 16 bits.
  for (uint32_t i = 0; i < 4; ++i) sample[i] = uint8_t(value >> (8 * i));
  for (uint64_t y = 0; y < uint64_t(height); ++y) {
    uint8_t* row = pixels + y * uint64_t(pitch);
    for (uint64_t x = 0; x < perRow; ++x) NyMemcpy(row + x * bytes, sample, bytes);
  }
}

}  // namespace

qmoSplashScreenApp::qmoSplashScreenApp(const char* fileList, bool colourGiven, uint32_t red, uint32_t green,
                                       uint32_t blue, int64_t durationMs) noexcept
    : qmoISplashScreen(durationMs),
      m_FileList(nullptr),
      m_ColourGiven(colourGiven ? 1 : 0),
      m_Red(red),
      m_Green(green),
      m_Blue(blue) {
  if (fileList != nullptr) {
    const uint64_t n = NyStrlen(fileList);
    // The splash needs its own copy because the factory frees its buffer right after construction.
    // If this allocation fails, the list stays null and a show returns at once.
    m_FileList = new (std::nothrow) char[n + 1];
    if (m_FileList != nullptr) NyMemcpy(m_FileList, fileList, int64_t(n + 1));
  }
}

qmoSplashScreenApp::~qmoSplashScreenApp() { delete[] m_FileList; }

void qmoSplashScreenApp::show_impl() noexcept {
  if (m_FileList == nullptr || m_FileList[0] == '\0') return;

  // A show runs on the loader thread or the UI thread: the lists are its own.
  char* widthList = new (std::nothrow) char[QMO_CONFIG_STRING_MAX * 2];
  if (widthList == nullptr) return;
  // Both lists share one allocation, so deleting widthList frees the two.
  char* heightList = widthList + QMO_CONFIG_STRING_MAX;
  if (qmoConfigGetStringQMO("SplashScreenWidth", widthList) != QMO_SUCCESS) widthList[0] = '\0';
  if (qmoConfigGetStringQMO("SplashScreenHeight", heightList) != QMO_SUCCESS) heightList[0] = '\0';

  const int64_t W = qmoSurfaceGetInt(0);
  const int64_t H = qmoSurfaceGetInt(1);
  ListCursor files{m_FileList}, ws{widthList}, hs{heightList};
  char file[QMO_CONFIG_STRING_MAX] = {};
  int64_t chosenWidth = 0, chosenHeight = 0, best = -1;
  // The file list sets the number of rounds; surplus widths or heights are ignored.
  while (files.rest != nullptr) {
    files.advance();
    ws.advance();
    hs.advance();
    if (files.rest == nullptr && files.empty()) break;  // after a final ";"
    // A list that ran out early counts as empty here too. All three cursors have already moved, so
    // skipping this entry keeps the later ones matched.
    if (files.empty() || ws.empty() || hs.empty()) {
      char f[QMO_CONFIG_STRING_MAX], w[QMO_CONFIG_STRING_MAX], h[QMO_CONFIG_STRING_MAX];
      copyEntry(f, sizeof f, files);
      copyEntry(w, sizeof w, ws);
      copyEntry(h, sizeof h, hs);
      NyDebugErrorShow(
          "Mismatch in specified splash screen triple (file, width, height) = (%s, %s, %s).  Check your cnx "
          "settings.",
          f, w, h);
      continue;
    }
    const int64_t width = decimal(ws.begin, ws.end);
    const int64_t height = decimal(hs.begin, hs.end);
    // On a 1080 x 1920 surface, 768 x 1280 scores 312 + 640 = 952 and 1080 x 1800 scores 0 + 120 =
    // 120, so the second is chosen.
    const int64_t score = distance(W, width) + distance(H, height);
    // A best of -1 means nothing chosen yet. The strict comparison keeps the earlier entry on a
    // tie.
    if (best < 0 || score < best) {
      best = score;
      copyEntry(file, sizeof file, files);
      chosenWidth = width;
      chosenHeight = height;
    }
  }
  delete[] widthList;

  // Out-of-range sizes become "take the image's own".
  const auto clampSize = [](int64_t v) { return v > 0 && v <= INT32_MAX ? int32_t(v) : 0; };
  VideoFile image(file, clampSize(chosenWidth), clampSize(chosenHeight));
  if (best < 0 || qmoFileCheckExists(file) == 0) {
    NyDebugErrorShow("Splashscreen not found: %s.  Is this file included in your assets?", file);
    return;
  }
  // Tested before the surface is touched, so without JPEG support its contents stay as they were.
  if (qmoVideoIsCodecSupported(QMO_VIDEO_CODEC_JPEG) == 0) return;
  // Without a colour nothing is filled, and the image goes over what the surface already holds.
  if (!m_ColourGiven) {
    if (g_qmoExecGlobals.stack.count == 0) qmoSurfaceCopyToNative(0, 0, 0, 0);
  } else {
    fillSurface(qmoSurfaceConvertRGB(uint8_t(m_Red), uint8_t(m_Green), uint8_t(m_Blue)));
    if (qmoIsBlackBerry() == 0) qmoSurfaceCopyToNative(0, 0, 0, 0);
  }
  if (image.play()) qmoShowSurfaceWindowsPhone8();
}

extern "C" qmoISplashScreen* qmoCreateAppSplash() noexcept {
  char* fileList = new (std::nothrow) char[QMO_CONFIG_STRING_MAX];
  if (fileList == nullptr) return nullptr;
  const bool haveFile = qmoConfigGetStringQMO("SplashScreenFile", fileList) == QMO_SUCCESS;
  int32_t rgb[3] = {0, 0, 0};
  const char* const keys[3] = {"SplashScreenBkR", "SplashScreenBkG", "SplashScreenBkB"};
  bool colourGiven = false;
  // One key is enough to count as a colour, and the absent channels are 0: green alone at 128
  // gives (0, 128, 0).
  for (int i = 0; i < 3; ++i) {
    if (qmoConfigGetIntQMO(keys[i], &rgb[i]) == QMO_SUCCESS) colourGiven = true;
    else rgb[i] = 0;
  }
  qmoISplashScreen* splash = nullptr;
  // On an iPhone a colour without a file makes no splash. The null returned then means the caller
  // queues nothing, not even the placeholder.
  if (haveFile || (qmoIsIphone() == 0 && colourGiven)) {
    // The mask keeps the low byte and does not clamp: 300 becomes 44, and -1 becomes 255.
    splash = new (std::nothrow)
        qmoSplashScreenApp(haveFile ? fileList : nullptr, colourGiven, uint32_t(rgb[0]) & 0xFF,
                           uint32_t(rgb[1]) & 0xFF, uint32_t(rgb[2]) & 0xFF, qmoConfigGet("SplashScreenMinTime", kDefaultMinTimeMs));
  }
  delete[] fileList;
  return splash;
}
