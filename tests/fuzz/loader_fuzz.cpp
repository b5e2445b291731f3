// Loads mutated hosted images from memory. The input is laid over a small valid image:
// byte 0 chooses the key and the relocation, the rest is XORed onto the metadata block
// from its start (bytes past its end extend it), so an all-zero input loads cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "core/memory/memory.h"

namespace {

constexpr uint32_t kCode = 64, kData = 64, kTail = 32, kTotal = kCode + kData + kTail;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void add32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}
void add16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void section(std::vector<uint8_t>& b, int32_t type, std::vector<uint8_t> body) {
  while ((8 + body.size()) % 8 != 0) body.push_back(0);
  add32(b, uint32_t(type));
  add32(b, uint32_t(8 + body.size()));
  b.insert(b.end(), body.begin(), body.end());
}
void records(std::vector<uint8_t>& body, const std::vector<std::pair<uint32_t, uint16_t>>& list) {
  add32(body, uint32_t(list.size()));
  for (const auto& [off, n] : list) {
    add16(body, uint16_t(off >> 16));
    add16(body, uint16_t(off));
    add16(body, n);
  }
}

std::vector<uint8_t> makeMeta() {
  std::vector<uint8_t> m(48 + 64 + 8);
  const std::string config = "[QMO]\nMemSize=1\n";
  const uint32_t configAt = uint32_t(m.size());
  m.insert(m.end(), config.begin(), config.end());
  m.resize((m.size() + 8) / 8 * 8);
  const uint32_t relocAt = uint32_t(m.size());
  std::vector<uint8_t> names;
  add16(names, 3);
  for (const char* n : {"qmoDeviceGetInt", "qmoDeviceExit", "qmoDebugOutputString"})
    names.insert(names.end(), n, n + std::strlen(n) + 1);
  section(m, 0, names);
  std::vector<uint8_t> data;
  add32(data, 2);
  add32(data, kCode);
  add32(data, kCode + 8);
  section(m, 1, data);
  std::vector<uint8_t> bind;
  records(bind, {{kCode + 16, 0}, {kCode + 24, 1}});
  section(m, 4, bind);
  std::vector<uint8_t> check;
  records(check, {{kCode + 32, 2}});
  section(m, 2, check);
  const uint32_t relocSize = uint32_t(m.size()) - relocAt;

  const int32_t table[12] = {
      48, 112, int32_t(configAt), int32_t(config.size()), 0, 0, int32_t(relocAt), int32_t(relocSize), 0, 0, 0, 0};
  std::memcpy(m.data(), table, sizeof table);
  std::memcpy(&m[48], "ZQMV", 4);
  put32(m, 52, 0x00042800);
  m[56] = 0x1A;
  m[58] = uint8_t(qmoDeviceHostArchitecture());
  m[59] = 1;
  put32(m, 60, relocAt - 48);
  put32(m, 64, relocSize);
  put32(m, 72, kCode + kData);
  put32(m, 76, kTotal);
  put32(m, 88, 0);  // entry offset
  put32(m, 100, 0x10000);
  put32(m, 104, QMO_HEADER_FLAG_SIGNED_META);
  put32(m, 112, 5);
  put32(m, 116, kCode);
  return m;
}

void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  if (qmoDeviceInit(QMO_MODULE_CRYPTO) != QMO_SUCCESS || qmoDeviceInitTLS() != QMO_SUCCESS) std::abort();
  if (qmoMemoryBootstrap() != QMO_SUCCESS) std::abort();
  qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  if (qmoGetSymbolsInfo(&g_qmoExecGlobals.symbols) != QMO_SUCCESS) std::abort();
  g_qmoDeviceGlobals.fpuOverride = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  setUpOnce();
  static const std::vector<uint8_t> kMeta = makeMeta();
  std::vector<uint8_t> meta = kMeta;
  if (size > 1) {
    if (size - 1 > meta.size()) meta.resize(size - 1);
    for (size_t i = 1; i < size; ++i) meta[i - 1] ^= input[i];
  }
  alignas(8) static uint8_t image[kTotal];
  for (uint32_t i = 0; i < kTotal; ++i) image[i] = uint8_t(i * 7);
  const uint8_t mode = size > 0 ? input[0] : 0;

  static qmoLoaderKey key{};
  key.marker = (mode & 1) != 0 ? 1 : QMO_LOADER_KEY_INACTIVE;
  key.exponent[0] = 1;
  key.exponent[2] = 1;
  for (uint32_t i = 0; i < QMO_LOADER_KEY_MODULUS_SIZE; ++i) key.modulus[i] = uint8_t(0xC3 ^ i);
  qmoLoaderUseKey_platform(&key);
  const qmoLoaderImage placement{image, image + kCode, kData + kTail, meta.data(), uint32_t(meta.size()), false, kCode};
  qmoLoaderUseImage_platform(&placement);
  NyQMO* qmo = NyQMORead(nullptr, nullptr, nullptr, (mode & 2) != 0 ? 0 : 1);
  qmoLoaderUseImage_platform(nullptr);
  qmoLoaderUseKey_platform(nullptr);
  if (qmo != nullptr) {
    // What the header called the tail is zero now.
    for (uint32_t i = qmo->header.loadSize; i < qmo->header.totalSize; ++i)
      if (image[i] != 0) std::abort();
    NyQMOFree(qmo);
  }
  g_qmoExecGlobals.imageBeingRead = nullptr;
  return 0;
}
