// The image of one splash show: read from its file, sized and played into the surface.
#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "core/surface/surface.h"
#include "display/splash/splash.h"
#include "display/splash/splash_platform.h"
#include "media/video/video.h"

// Reads a splash image whole into memory and plays it into the surface at a size and place taken
// from the config. The constructor loads the file and settles the image's size, from its arguments
// or from the image data. play() then scales that size against the surface, aligns it on each axis
// and passes buffer and rectangle to the video call. The constructor returns no error: a failed
// load leaves a null buffer with size 0.
VideoFile::VideoFile(const char* name, int32_t width, int32_t height) noexcept
    : m_File(nullptr), m_Buffer(nullptr), m_Size(0), m_Width(0), m_Height(0) {
  m_File = name != nullptr && name[0] != '\0' ? qmoFileOpen(name, "rb") : nullptr;
  if (m_File != nullptr && qmoFileSeek(m_File, 0, 2) == QMO_SUCCESS) {
    const int32_t size = qmoFileTell(m_File);
    if (qmoFileSeek(m_File, 0, 0) == QMO_SUCCESS && size >= 1) {
      m_Buffer = static_cast<uint8_t*>(qmoMallocOS(size_t(size), 0));
      if (m_Buffer != nullptr) {
        // A short read drops the buffer, so m_Buffer and m_Size are either both set or both empty.
        if (qmoFileRead(m_Buffer, 1, uint64_t(size), m_File) == uint64_t(size)) {
          m_Size = uint32_t(size);
        } else {
          qmoFreeOS(m_Buffer);
          m_Buffer = nullptr;
        }
      }
    }
  }
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if ((width == 0) != (height == 0)) NyDebugErrorShow("SplashScreenWidth should co-exist with SplashScreenHeight.");
  // One dimension alone counts as none: 320 by 0 is reported, then the image's own size is used.
  if (width == 0 || height == 0) {
    qmoVideoGetSizeFromBuffer_iphone(m_Buffer, m_Size, &m_Width, &m_Height);
  } else {
    m_Width = uint32_t(width);
    m_Height = uint32_t(height);
  }
}

VideoFile::~VideoFile() {
  if (m_File != nullptr) qmoFileClose(m_File);
  if (m_Buffer != nullptr) qmoFreeOS(m_Buffer);
}

bool VideoFile::play() noexcept {
  if (qmoIsIphone() != 0) qmoSplashSurfaceShowOnce();
  const int32_t W = qmoSurfaceGetInt(0);
  const int32_t H = qmoSurfaceGetInt(1);
  if (m_Width == 0 || m_Height == 0 || m_Width > INT32_MAX || m_Height > INT32_MAX) {
    // Nothing to divide by and nothing to show: the image could not be read.
    NyDebugErrorShow("Splashscreen has no size: the image could not be read.");
    return false;
  }
  int64_t width = m_Width;
  int64_t height = m_Height;
  float factor = 1.0f;
  char scale[QMO_CONFIG_STRING_MAX];
  if (qmoConfigGetStringQMO("SplashScreenScale", scale) == QMO_SUCCESS && NyStrcmpi(scale, "none") != 0) {
    // For a 640x480 image on a 1280x720 surface rx is 2 and ry is 1.5: letterBox takes 1.5 and
    // gives 960x720, zoomEven takes 2 and gives 1280x960, which overlaps the surface's height.
    const float rx = float(W) / float(width);
    const float ry = float(H) / float(height);
    if (NyStrcmpi(scale, "letterBox") == 0) {
      factor = rx < ry ? rx : ry;
    } else if (NyStrcmpi(scale, "zoomEven") == 0) {
      factor = rx > ry ? rx : ry;
    } else if (NyStrcmpi(scale, "zoomStretch") == 0) {
      width = W;
      height = H;
    } else {
      NyDebugErrorShow("Wrong value: SplashScreenScale=\"%s\". Defaulting to scale \"%s\"", scale, "none");
    }
  }
  const float w = factor * float(width);
  const float h = factor * float(height);
  // float(INT32_MAX) rounds up to 2147483648, so the test must be strictly less for the value to
  // fit an int32_t.
  width = w < float(INT32_MAX) ? int64_t(w) : INT32_MAX;
  height = h < float(INT32_MAX) ? int64_t(h) : INT32_MAX;
  const int32_t x = getSplashAlignment("SplashScreenAlignmentHor", W, int32_t(width), "Left", "Center", "Right");
  const int32_t y = getSplashAlignment("SplashScreenAlignmentVer", H, int32_t(height), "Top", "Middle", "Bottom");
  return qmoVideoPlayFromBuffer(m_Buffer, m_Size, 0, x, y, int32_t(width), int32_t(height)) != QMO_FAILURE;
}

int32_t getSplashAlignment(const char* key, int32_t screen, int32_t image, const char* first, const char* middle,
                           const char* last) noexcept {
  // Negative when the image is larger than the screen: 720 and 960 give 360 - 480 = -120, cropping
  // both sides equally.
  const int32_t centred = screen / 2 - image / 2;
  char value[QMO_CONFIG_STRING_MAX];
  if (qmoConfigGetStringQMO(key, value) != QMO_SUCCESS) return centred;
  if (NyStrcmpi(value, first) == 0) return 0;
  if (NyStrcmpi(value, last) == 0) return int32_t(int64_t(screen) - image);
  if (NyStrcmpi(value, middle) != 0)
    NyDebugErrorShow("Wrong value: %s=\"%s\". Defaulting to aligment \"%s\"", key, value, middle);
  return centred;
}
