// Helpers shared by the files of the loader; not part of its interface.
#pragma once

#include <cstdint>
#include <cstring>

namespace quillon::loader {

// The image's numbers are little-endian and need not be aligned.
inline uint32_t readU32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline int32_t readI32(const uint8_t* p) noexcept { return int32_t(readU32(p)); }
inline uint16_t readU16(const uint8_t* p) noexcept { return uint16_t(p[0] | p[1] << 8); }

// Shows "Invalid QMO file - incorrect data"; returns false.
bool badData() noexcept;

// The configuration text the metadata block of the image being run carries (a test
// image's when one is set): false unless the block has a
// "ZQMV" header and a text of 1 byte or more lying wholly inside it.
bool embeddedConfig(const uint8_t** text, uint32_t* size) noexcept;

}  // namespace quillon::loader
