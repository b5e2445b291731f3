// The decoders and encoders behind UIImage, one per file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::platform::image_codec {

// Larger pictures than any screen of the devices are refused before allocation.
inline constexpr uint32_t kMaxSide = 16384;
inline constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  const char* why = nullptr;  // set when decoding failed
};

bool isJPEG(const void* data, size_t size) noexcept;
Decoded decodePNG(const void* data, size_t size);
Decoded decodeJPEG(const void* data, size_t size);
std::vector<uint8_t> encodePNG(uint32_t width, uint32_t height, const uint8_t* rgba);
std::vector<uint8_t> encodeJPEG(uint32_t width, uint32_t height, const uint8_t* rgba, int quality);

}  // namespace quillon::platform::image_codec
