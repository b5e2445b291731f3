// The PKCS#1 v1.5 (block type 1) signature check over SHA-1 digests.
#include <cstring>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/crypto/bint.h"
#include "core/crypto/crypto.h"

namespace {

// DER prefix of the SHA-1 DigestInfo.
constexpr uint8_t kSha1DigestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                       0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr uint32_t kMaxModulusBytes = 8192 / 8;
// Shortest padding accepted: fewer 0xFF bytes leave room to forge a block.
constexpr uint32_t kMinPadding = 8;

// Whether m equals the k-byte block 00 01 FF..FF 00 || prefix || hash. Consumes m.
bool matchesBlock(bint m, uint32_t k, const uint8_t* prefix, uint32_t prefixLength, const uint8_t* hash,
                  uint32_t hashLength) noexcept {
  const uint32_t tail = prefixLength + hashLength;
  if (k < 3 + kMinPadding + tail) {
    bint_release(m);
    return false;
  }
  uint8_t block[kMaxModulusBytes];
  block[0] = 0x00;
  block[1] = 0x01;
  std::memset(block + 2, 0xFF, k - 3 - tail);
  block[k - 1 - tail] = 0x00;
  if (prefixLength != 0) std::memcpy(block + k - tail, prefix, prefixLength);
  std::memcpy(block + k - hashLength, hash, hashLength);
  return bint_compare(m, huge_int_to_bi(block, k)) == 0;
}

// Bytes of a big-endian number without its leading zero bytes.
uint32_t significantLength(const uint8_t* bytes, uint32_t length) noexcept {
  uint32_t skipped = 0;
  while (skipped < length && bytes[skipped] == 0) ++skipped;
  return length - skipped;
}

}  // namespace

extern "C" int32_t qmoCryptoVerifyRsa(const uint8_t* signature, uint32_t signatureLength, const uint8_t* hash,
                                      uint32_t hashLength, const uint8_t* modulus, uint32_t modulusLength,
                                      const uint8_t* exponent, uint32_t exponentLength) noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_CRYPTO)) {
    qmoErrorSet_internal(QMO_DEVICE_CRYPTO, QMO_ERR_NOT_INITIALISED, 1);
    return 1;
  }
  if (signature == nullptr || hash == nullptr || modulus == nullptr || exponent == nullptr || signatureLength == 0 ||
      hashLength == 0 || modulusLength == 0 || exponentLength == 0) {
    qmoErrorSet_internal(QMO_DEVICE_CRYPTO, QMO_ERR_PARAM, 1);
    return 1;
  }
  if (hashLength != QMO_SHA1_DIGEST_SIZE || signatureLength != modulusLength || modulusLength > kMaxModulusBytes)
    return 1;
  // The exponentiation costs a step per exponent bit with the global lock held, so an
  // exponent longer than the modulus's significant bytes is refused before any of it.
  if (exponentLength > significantLength(modulus, modulusLength)) {
    qmoErrorSet_internal(QMO_DEVICE_CRYPTO, QMO_ERR_PARAM, 1);
    return 1;
  }

  bint_initialize();
  const uint32_t k = modulusLength;
  bint n = huge_int_to_bi(modulus, k);
  bint s = huge_int_to_bi(signature, signatureLength);
  bint e = huge_int_to_bi(exponent, exponentLength);
  bool valid = false;
  if (bint_compare(bint_copy(s), bint_copy(n)) < 0) {
    bint m = bint_mod_power(s, e, n);
    valid = matchesBlock(bint_copy(m), k, kSha1DigestInfo, sizeof kSha1DigestInfo, hash, hashLength) ||
            matchesBlock(bint_copy(m), k, nullptr, 0, hash, hashLength);
    bint_release(m);
  } else {
    bint_release(s);
    bint_release(e);
    bint_release(n);
  }
  // Any failure inside the library (a zero modulus, memory, bookkeeping) refuses the signature.
  valid = !bint_failed() && valid;
  const bool clean = bint_terminate();
  return valid && clean ? 0 : 1;
}
