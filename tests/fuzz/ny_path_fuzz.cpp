// Feeds arbitrary bytes to every path helper. Every input copy lives
// in a heap buffer of exact size, so AddressSanitizer catches any overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/ny/ny.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

// The input made zero-terminated in a buffer of exactly len + 1 bytes.
std::unique_ptr<char[]> terminatedCopy(const uint8_t* data, size_t len) {
  std::unique_ptr<char[]> buf(new char[len + 1]);
  std::memcpy(buf.get(), data, len);
  buf[len] = '\0';
  return buf;
}

bool terminatedWithin(const char* buf, size_t size) { return std::memchr(buf, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // keep the quadratic folding of NyPathNorm cheap

  // The first byte chooses the join size; the rest is split into two strings at
  // the first zero byte (or taken whole).
  const uint32_t joinSize = size > 0 ? data[0] % 24 : 0;
  const uint8_t* rest = size > 0 ? data + 1 : data;
  const size_t restLen = size > 0 ? size - 1 : 0;

  auto path = terminatedCopy(rest, restLen);
  const size_t len = std::strlen(path.get());  // stops at an embedded zero byte

  {  // NyPathNorm in place: terminated inside the buffer, never longer.
    auto p = terminatedCopy(rest, restLen);
    NyPathNorm(p.get());
    if (!terminatedWithin(p.get(), restLen + 1) || std::strlen(p.get()) > len) fail();
  }
  {  // NyPathGetFilename into 256 bytes.
    std::unique_ptr<char[]> out(new char[256]);
    if (NyPathGetFilename(path.get(), out.get(), 0) != out.get()) fail();
    if (!terminatedWithin(out.get(), 256)) fail();
    NyPathGetFilename(path.get(), out.get(), 1);
    if (!terminatedWithin(out.get(), 256)) fail();
  }
  {  // NyPathGetDirname with the exact output size, into a copy and in place.
    const uint32_t outSize = uint32_t(len + 1);
    std::unique_ptr<char[]> out(new char[outSize]);
    NyPathGetDirname(path.get(), out.get(), outSize);
    if (!terminatedWithin(out.get(), outSize) || std::strlen(out.get()) > len) fail();
    auto p = terminatedCopy(rest, restLen);
    NyPathGetDirname(p.get(), p.get(), uint32_t(restLen + 1));
    if (std::strcmp(p.get(), out.get()) != 0) fail();
    // A smaller output: the prefix of the full result.
    const uint32_t small = outSize / 2;
    if (small > 0) {
      std::unique_ptr<char[]> s(new char[small]);
      NyPathGetDirname(path.get(), s.get(), small);
      if (!terminatedWithin(s.get(), small) || std::strncmp(s.get(), out.get(), small - 1) != 0) fail();
    }
  }
  {  // NyPathJoin: the first string is the path cut to fit, the second what follows
     // its terminator in the input; the buffer has exactly joinSize bytes.
    const char* second = restLen > len ? path.get() + len + 1 : "";
    std::unique_ptr<char[]> dst(new char[joinSize > 0 ? joinSize : 1]);
    if (joinSize > 0) {
      const size_t firstLen = len < joinSize ? len : joinSize - 1;
      std::memcpy(dst.get(), path.get(), firstLen);
      dst[firstLen] = '\0';
    }
    NyPathJoin(dst.get(), second, joinSize);
    if (joinSize > 0 && !terminatedWithin(dst.get(), joinSize)) fail();
    if (joinSize > 0) {  // an unterminated first string is cut within the size
      std::memset(dst.get(), 'u', joinSize);
      NyPathJoin(dst.get(), second, joinSize);
      if (!terminatedWithin(dst.get(), joinSize)) fail();
    }
  }
  {  // NyPathStripDrive in place.
    auto p = terminatedCopy(rest, restLen);
    NyPathStripDrive(p.get());
    const size_t stripped = std::strlen(p.get());
    if (stripped > len) fail();
    if (NyPathHasDrive(path.get()) != (std::strstr(path.get(), "://") != nullptr)) fail();
    if (NyPathHasDrive(path.get()) && stripped + 3 > len) fail();
  }
  return 0;
}
