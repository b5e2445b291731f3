// The runtime's name hash: djb2 over the unsigned bytes, 32-bit wrap.
#include "base/ny/ny.h"

namespace {

constexpr uint32_t kSeed = 5381;

inline uint32_t step(uint32_t h, unsigned char c) noexcept { return h * 33u + c; }

}  // namespace

extern "C" {

uint32_t qmoNameHashContinue(uint32_t seed, const char* text) noexcept { return NyNameHashContinue(seed, text); }

uint32_t qmoNameHash(const char* name) noexcept { return qmoNameHashContinue(kSeed, name); }

uint32_t qmoNameHashExact(const char* name) noexcept {
  uint32_t h = kSeed;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) h = step(h, *p);
  return h;
}

}  // extern "C"
