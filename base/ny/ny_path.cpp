// Path helpers. They only rewrite strings, in place or into a caller's
// buffer; none touches the file system.
#include "base/ny/ny.h"

namespace {

constexpr uint64_t kFilenameMax = 255;  // characters; the output holds 256 bytes

inline bool isSep(char c) noexcept { return c == '/' || c == '\\'; }

// Removes n characters at p (p[0..n) must lie within the string).
inline void removeAt(char* p, uint64_t n) noexcept { NyMemmove(p, p + n, NyStrlen(p + n) + 1); }

// Normalising: removes the "." components of the part after the drive prefix.
void removeDotComponents(char* part) noexcept {
  for (char* p = part; *p != '\0';) {
    if (p[0] == '/' && p[1] == '.' && (p[2] == '/' || p[2] == '\0')) {
      removeAt(p, 2);  // look at the same position again
    } else {
      ++p;
    }
  }
  if (part[0] == '.' && part[1] == '/') removeAt(part, 2);
}

// Normalising: every run of '/' becomes a single '/'.
void collapseSlashes(char* part) noexcept {
  char* w = part;
  for (const char* r = part; *r != '\0'; ++r) {
    if (*r == '/' && w > part && w[-1] == '/') continue;
    *w++ = *r;
  }
  *w = '\0';
}

// Normalising, one pass: folds the first foldable ".." component; false when none is left.
bool foldOneDotDot(char* part, bool driveLetter) noexcept {
  const char* segStart = part;
  for (char* p = part; *p != '\0'; ++p) {
    if (*p != '/') continue;
    // '/' '.' '.' then '/' or the end of the part (p[1], p[2] are read only while
    // the ones before them are not the terminator).
    if (p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == '\0')) {
      const uint64_t segLen = uint64_t(p - segStart);
      const bool segIsDotDot = segLen == 2 && segStart[0] == '.' && segStart[1] == '.';
      // segStart[1] is at most p[1], so it is inside the string.
      const bool segIsDrive = driveLetter && segStart[1] == ':';
      if (!segIsDotDot && !segIsDrive) {
        const uint64_t n = segLen + 3 + (p[3] == '/' ? 1 : 0);
        removeAt(const_cast<char*>(segStart), n);
        return true;
      }
    }
    segStart = p + 1;
  }
  return false;
}

}  // namespace

extern "C" {

char* NyPathGetFilename(const char* path, char* out, int32_t keepExtension) noexcept {
  const uint64_t len = NyStrlen(path);
  uint64_t start = len;
  uint64_t dot = len;  // leftmost '.' of the component, len when none
  while (start > 0 && !isSep(path[start - 1])) {
    --start;
    if (path[start] == '.') dot = start;
  }
  uint64_t n = len - start;
  if (n > kFilenameMax) n = kFilenameMax;
  if (keepExtension == 0 && dot < len && dot - start < n) n = dot - start;
  NyMemmove(out, path + start, n);
  out[n] = '\0';
  return out;
}

char* NyPathGetDirname(const char* path, char* out, uint32_t outSize) noexcept {
  if (outSize == 0) return out;
  uint64_t cut = NyStrlen(path);
  while (cut > 0 && !isSep(path[cut - 1])) --cut;
  if (cut == 0) {
    out[0] = '\0';  // no separator
    return out;
  }
  cut -= 1;  // the last separator
  while (cut > 1 && isSep(path[cut - 1])) --cut;  // its run, never below index 1
  if (cut > uint64_t(outSize) - 1) cut = uint64_t(outSize) - 1;
  if (out != path) NyMemmove(out, path, cut);
  out[cut] = '\0';
  return out;
}

bool NyPathHasDrive(const char* path) noexcept { return NyStrstr(path, "://") != nullptr; }

char* NyPathStripDrive(char* path) noexcept {
  char* drive = NyStrstr(path, "://");
  if (drive != nullptr) {
    const char* rest = drive + 3;
    NyMemmove(path, rest, NyStrlen(rest) + 1);
  }
  return path;
}

char* NyPathJoin(char* dst, const char* src, uint32_t size) noexcept {
  if (size == 0) return dst;
  // Bounded: a first string of size characters or more is cut like any too long one.
  uint64_t l1 = NyStrnlen(dst, size);
  const uint64_t limit = uint64_t(size) - 1;  // longest result
  if (l1 >= limit) {
    dst[limit] = '\0';
    return dst;
  }
  if (l1 > 0 && src[0] != '\0') {
    if (isSep(dst[l1 - 1])) {
      if (isSep(src[0])) ++src;
    } else if (!isSep(src[0])) {
      dst[l1++] = '/';  // l1 + 1 <= limit, so the terminator below still fits
    }
  }
  while (l1 < limit && *src != '\0') dst[l1++] = *src++;
  dst[l1] = '\0';
  return dst;
}

char* NyPathNorm(char* path) noexcept {
  if (path[0] == '\0') return path;

  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
  const char first = path[0];

  char* part = path;
  char* drive = NyStrstr(path, "://");
  const bool hasDrivePrefix = drive != nullptr;
  if (hasDrivePrefix) part = drive + 3;

  removeDotComponents(part);

  if (part[0] == '.' && part[1] == '\0') part[0] = '\0';

  bool driveLetter = false;
  if (part[0] != '\0') {
    driveLetter = part[1] == ':';
    collapseSlashes(part);
  }

  while (foldOneDotDot(part, driveLetter)) {
  }

  uint64_t len = NyStrlen(part);
  while (len > 0 && (NyIsBlank(part[len - 1]) || part[len - 1] == '/')) part[--len] = '\0';

  if (!hasDrivePrefix && part[0] == '\0') {
    path[0] = first == '/' ? '/' : '.';
    path[1] = '\0';
  }
  return path;
}

}  // extern "C"
