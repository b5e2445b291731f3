// Feeds arbitrary signature checks and big-integer divisions to the crypto module.
// A check that passes must have the shape of a valid one (an exponent no longer than
// the modulus without its leading zeros); every division must satisfy
// a = q b + r with |r| < |b|; no number may outlive its use of the library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/device/device.h"
#include "core/crypto/bint.h"
#include "core/crypto/crypto.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

void checkRsa(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const size_t k = data[0] % 200 + 1;
  const size_t exponentLength = data[1] % 4 + 1;
  const size_t hashLength = data[2] % 24;
  data += 3;
  size -= 3;
  if (size < 2 * k + exponentLength + hashLength) return;
  // Exact-size heap copies so AddressSanitizer sees any overrun.
  const std::vector<uint8_t> n(data, data + k), s(data + k, data + 2 * k),
      e(data + 2 * k, data + 2 * k + exponentLength),
      h(data + 2 * k + exponentLength, data + 2 * k + exponentLength + hashLength);
  const int32_t r = qmoCryptoVerifyRsa(s.data(), uint32_t(s.size()), h.data(), uint32_t(h.size()), n.data(),
                                       uint32_t(n.size()), e.data(), uint32_t(e.size()));
  if (r != 0 && r != 1) fail();
  size_t significant = k;
  for (size_t i = 0; i < k && n[i] == 0; ++i) --significant;
  if (r == 0 && (h.size() != 20 || k < 31 || exponentLength > significant)) fail();
  if (bint_state().liveCount != 0 || bint_state().live != nullptr) fail();
}

void checkDivision(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t split = data[0] % (size - 1) + 1;
  const bool negA = data[1] & 1, negB = data[1] & 2;
  data += 2;
  size -= 2;
  bint_initialize();
  bint a = huge_int_to_bi(data, int64_t(split < size ? split : size));
  bint b = huge_int_to_bi(data + (split < size ? split : size), int64_t(size - (split < size ? split : size)));
  if (negA) a = bint_negate(a);
  if (negB) b = bint_negate(b);
  if (bint_is_zero(bint_copy(b))) {
    bint_release(a);
    bint_release(b);
    bint_terminate();
    return;
  }
  bint q = bint_divide(bint_copy(a), bint_copy(b));
  // r = a - q b takes the sign of a and is smaller than b in magnitude.
  bint r = bint_subtract(bint_copy(a), bint_multiply(bint_copy(q), bint_copy(b)));
  bint absB = bint_is_negative(bint_copy(b)) ? bint_negate(bint_copy(b)) : bint_copy(b);
  bint absR = bint_is_negative(bint_copy(r)) ? bint_negate(bint_copy(r)) : bint_copy(r);
  if (bint_compare(absR, bint_copy(absB)) >= 0) fail();
  if (!bint_is_zero(bint_copy(r)) && bint_is_negative(bint_copy(r)) != bint_is_negative(bint_copy(a))) fail();
  bint m = bint_mod(bint_copy(a), bint_copy(absB));
  if (bint_is_negative(bint_copy(m)) || bint_compare(bint_copy(m), bint_copy(absB)) >= 0) fail();
  bint_release(m);
  bint_release(absB);
  bint_release(r);
  bint_release(q);
  bint_release(a);
  bint_release(b);
  if (!bint_terminate()) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = qmoDeviceInit(QMO_MODULE_CRYPTO) == QMO_SUCCESS;
  if (!started) fail();
  if (size < 1 || size > 2048) return 0;
  if (data[0] & 1)
    checkRsa(data + 1, size - 1);
  else
    checkDivision(data + 1, size - 1);
  return 0;
}
