// Feeds arbitrary formats and texts to the scanning engine and the number parsers. The
// input is the format, a zero byte, then the text. Every target is a heap block large
// enough for any conversion of that text (ASan sees writes beyond it); "%a" blocks come
// from a tracking allocator behind the loader-heap seam and are freed after each run.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/format/format.h"
#include "core/seam/seams.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

constexpr int kTargets = 16;

std::set<void*>& blocks() {
  static std::set<void*> s;
  return s;
}

void* allocate(size_t size) noexcept {
  void* p = std::calloc(1, size);
  if (p != nullptr) blocks().insert(p);
  return p;
}

void* reallocate(void* p, size_t size) noexcept {
  if (blocks().count(p) == 0 || size > (1u << 20)) return nullptr;
  void* q = std::realloc(p, size);
  if (q != nullptr) {
    blocks().erase(p);
    blocks().insert(q);
  }
  return q;
}

int32_t scanBounded(InternalFile* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t n = NyVfscanf_internal(f, format, args);
  va_end(args);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static bool installed = false;
  if (!installed) {
    NyScanSetBlockAllocator(&allocate, &reallocate);
    installed = true;
  }
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::string format(reinterpret_cast<const char*>(data), zero ? size_t(zero - data) : size);
  const std::string text = zero ? std::string(reinterpret_cast<const char*>(zero + 1), size - size_t(zero + 1 - data))
                                : std::string();
  const size_t textLen = std::strlen(text.c_str());
  const auto percents = std::count(format.begin(), format.end(), '%');
  if (percents > kTargets) return 0;

  // Targets: any conversion stores at most one unit (up to 8 bytes) per text byte and a
  // terminator.
  const size_t targetSize = (text.size() + 2) * 8;
  std::unique_ptr<unsigned char[]> targets[kTargets];
  void* t[kTargets];
  for (int i = 0; i < kTargets; ++i) {
    targets[i].reset(new unsigned char[targetSize]);
    std::memset(targets[i].get(), 0, targetSize);
    t[i] = targets[i].get();
  }

  const int32_t n = NySscanf(text.c_str(), format.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
                             t[10], t[11], t[12], t[13], t[14], t[15]);
  if (n < 0 || n > percents) fail();

  // A bounded source over an exact copy of the text, without a terminator.
  std::unique_ptr<char[]> copy(new char[text.size() + (text.empty() ? 1 : 0)]);
  std::memcpy(copy.get(), text.data(), text.size());
  for (int i = 0; i < kTargets; ++i) std::memset(targets[i].get(), 0, targetSize);
  InternalFile source{copy.get(), text.size(), 0, nullptr, INTERNAL_FILE_BOUNDED, -1};
  const int32_t m = scanBounded(&source, format.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
                                t[10], t[11], t[12], t[13], t[14], t[15]);
  if (m < 0 || m > percents || source.position > text.size()) fail();
  if (source.cursor != copy.get() + source.position) fail();

  for (void* p : blocks()) std::free(p);
  blocks().clear();

  // The number parsers: the end pointer stays inside the text.
  const char* s = text.c_str();
  for (int32_t base : {0, 2, 8, 10, 16, 36}) {
    char* end = nullptr;
    NyStrtol(s, &end, base);
    if (end < s || end > s + textLen) fail();
    NyStrtoul(s, &end, base);
    if (end < s || end > s + textLen) fail();
  }
  char* end = nullptr;
  NyStrtod(s, &end);
  if (end < s || end > s + textLen) fail();
  return 0;
}
