// Feeds arbitrary formats to the formatting engine. The first byte chooses the size of
// the bounded buffer; the rest is the format. Every argument is valid for any
// conversion: 24 pointers to 64-byte heap blocks holding "abc" (a byte string, a string
// of 16-bit characters, an %n target and an integer at once) and 8 doubles; formats that
// could read more arguments than that are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/format/format.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

constexpr int kPointers = 24;
constexpr int kDoubles = 8;
constexpr size_t kBlock = 64;
constexpr size_t kBig = 1 << 16;

struct Arguments {
  std::unique_ptr<unsigned char[]> blocks[kPointers];
  Arguments() {
    for (auto& b : blocks) b.reset(new unsigned char[kBlock]);
  }
  void reset() {
    for (auto& b : blocks) {
      std::memset(b.get(), 0, kBlock);
      std::memcpy(b.get(), "abc", 3);
    }
  }
  void* p(int i) { return blocks[i].get(); }
};

int32_t format(char* out, uint64_t size, const char* f, Arguments& a) {
  a.reset();
  return NySnprintf(out, size, f, a.p(0), a.p(1), a.p(2), a.p(3), a.p(4), a.p(5), a.p(6), a.p(7), a.p(8), a.p(9),
                    a.p(10), a.p(11), a.p(12), a.p(13), a.p(14), a.p(15), a.p(16), a.p(17), a.p(18), a.p(19), a.p(20),
                    a.p(21), a.p(22), a.p(23), 1.5, -0.25, 1e300, -1e-300, 3.14159, 0.0, 123456.789, -2.0);
}

int32_t formatUnbounded(char* out, const char* f, Arguments& a) {
  a.reset();
  return NySprintf(out, f, a.p(0), a.p(1), a.p(2), a.p(3), a.p(4), a.p(5), a.p(6), a.p(7), a.p(8), a.p(9), a.p(10),
                   a.p(11), a.p(12), a.p(13), a.p(14), a.p(15), a.p(16), a.p(17), a.p(18), a.p(19), a.p(20), a.p(21),
                   a.p(22), a.p(23), 1.5, -0.25, 1e300, -1e-300, 3.14159, 0.0, 123456.789, -2.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint64_t bufSize = data[0] % 64;
  const std::string f(reinterpret_cast<const char*>(data + 1), size - 1);  // c_str() stops at a zero byte
  const char* fmt = f.c_str();
  const size_t len = std::strlen(fmt);
  const auto percents = std::count(fmt, fmt + len, '%');
  const auto stars = std::count(fmt, fmt + len, '*');
  if (percents > kDoubles || percents + stars > kPointers) return 0;

  static Arguments args;

  // The bounded buffer, exactly bufSize bytes (ASan sees any write outside it).
  std::unique_ptr<char[]> small(new char[bufSize]);
  const int32_t n = format(small.get(), bufSize, fmt, args);
  if (bufSize == 0) {
    if (n != 0) fail();
  } else if (n < 0 || uint64_t(n) >= bufSize || small[size_t(n)] != 0) {
    fail();
  }

  // A large buffer: the small one holds its prefix.
  std::unique_ptr<char[]> big(new char[kBig]);
  const int32_t whole = format(big.get(), kBig, fmt, args);
  if (whole < 0 || uint64_t(whole) >= kBig || big[size_t(whole)] != 0) fail();
  if (bufSize > 0) {
    const size_t keep = std::min<size_t>(size_t(whole), size_t(bufSize - 1));
    if (size_t(n) != keep || std::memcmp(small.get(), big.get(), keep) != 0) fail();
  }

  // Unbounded, only where the widths are small: the same text.
  bool smallWidths = stars == 0;
  for (size_t i = 0, run = 0; i < len && smallWidths; ++i) {
    run = (fmt[i] >= '0' && fmt[i] <= '9') ? run + 1 : 0;
    if (run > 3) smallWidths = false;
  }
  if (smallWidths && uint64_t(whole) < kBig - 1) {
    std::unique_ptr<char[]> out(new char[kBig]);
    const int32_t m = formatUnbounded(out.get(), fmt, args);
    if (m != whole || std::memcmp(out.get(), big.get(), size_t(whole) + 1) != 0) fail();
  }
  return 0;
}
