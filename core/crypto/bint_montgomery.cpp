// Modular power for odd moduli in Montgomery form, over 64-bit words: a multiplication
// with its reduction interleaved, per exponent bit, and no division at all.
#include <cstring>

#include "core/crypto/bint.h"

namespace bint_detail {
namespace {

using u128 = unsigned __int128;

// Enough 64-bit words for a modulus of 8192 bits.
constexpr int32_t kMaxWords = 128;

int32_t bitLength(const bigint_data* a) noexcept {
  const int64_t top = a->digits[a->length - 1];
  return (a->length - 1) * BINT_DIGIT_BITS + (top == 0 ? 0 : 64 - __builtin_clzll(uint64_t(top)));
}

// The magnitude of a (31-bit digits) as `words` 64-bit words, least significant first.
void toWords(uint64_t* w, int32_t words, const bigint_data* a) noexcept {
  std::memset(w, 0, size_t(words) * sizeof(uint64_t));
  for (int32_t i = 0; i < a->length; ++i) {
    const int64_t bit = int64_t(i) * BINT_DIGIT_BITS;
    const auto digit = uint64_t(a->digits[i]);
    const auto at = int32_t(bit / 64), shift = int32_t(bit % 64);
    if (at < words) w[at] |= digit << shift;
    if (shift > 64 - BINT_DIGIT_BITS && at + 1 < words) w[at + 1] |= digit >> (64 - shift);
  }
}

// -m^-1 mod 2^64 for an odd m0, by Newton's iteration (each step doubles the correct bits).
uint64_t negatedInverse(uint64_t m0) noexcept {
  uint64_t x = m0;  // correct to 3 bits
  for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
  return ~x + 1;
}

// v -= m when v (n words, with `over` standing for a word above them) is at least m.
void subtractWhenAtLeast(uint64_t* v, bool over, const uint64_t* m, int32_t n) noexcept {
  bool subtract = over;
  if (!subtract) {
    subtract = true;
    for (int32_t j = n - 1; j >= 0; --j)
      if (v[j] != m[j]) {
        subtract = v[j] > m[j];
        break;
      }
  }
  if (!subtract) return;
  uint64_t borrow = 0;
  for (int32_t j = 0; j < n; ++j) {
    const u128 d = u128(v[j]) - m[j] - borrow;
    v[j] = uint64_t(d);
    borrow = uint64_t(d >> 64) & 1;
  }
}

// r = a b / 2^(64n) mod m, for a, b < m; r may alias a or b.
void multiply(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m, uint64_t inverse,
              int32_t n) noexcept {
  uint64_t t[kMaxWords + 2] = {};
  for (int32_t i = 0; i < n; ++i) {
    uint64_t carry = 0;
    const uint64_t bi = b[i];
    for (int32_t j = 0; j < n; ++j) {
      const u128 v = u128(a[j]) * bi + t[j] + carry;
      t[j] = uint64_t(v);
      carry = uint64_t(v >> 64);
    }
    u128 v = u128(t[n]) + carry;
    t[n] = uint64_t(v);
    t[n + 1] = uint64_t(v >> 64);
    const uint64_t u = t[0] * inverse;
    carry = uint64_t((u128(u) * m[0] + t[0]) >> 64);
    for (int32_t j = 1; j < n; ++j) {
      v = u128(u) * m[j] + t[j] + carry;
      t[j - 1] = uint64_t(v);
      carry = uint64_t(v >> 64);
    }
    v = u128(t[n]) + carry;
    t[n - 1] = uint64_t(v);
    t[n] = t[n + 1] + uint64_t(v >> 64);
  }
  // t < 2m: one subtraction brings it under m.
  subtractWhenAtLeast(t, t[n] != 0, m, n);
  std::memcpy(r, t, size_t(n) * sizeof(uint64_t));
}

// r = a a / 2^(64n) mod m, for a < m; r may alias a. The same value as multiply(r, a, a),
// with each cross product a[i] a[j] formed once and doubled: the full square first,
// then its reduction one word at a time.
void squareReduced(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t inverse, int32_t n) noexcept {
  uint64_t t[2 * kMaxWords];
  std::memset(t, 0, size_t(2 * n) * sizeof(uint64_t));
  for (int32_t i = 0; i + 1 < n; ++i) {
    uint64_t carry = 0;
    const uint64_t ai = a[i];
    for (int32_t j = i + 1; j < n; ++j) {
      const u128 v = u128(ai) * a[j] + t[i + j] + carry;
      t[i + j] = uint64_t(v);
      carry = uint64_t(v >> 64);
    }
    t[i + n] = carry;
  }
  // Doubled cross products plus the squares on the diagonal; the square is under 2^(128n).
  uint64_t shifted = 0, carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    const u128 d = u128(a[i]) * a[i];
    const uint64_t lo = t[2 * i], hi = t[2 * i + 1];
    const uint64_t lo2 = lo << 1 | shifted, hi2 = hi << 1 | lo >> 63;
    shifted = hi >> 63;
    u128 v = u128(lo2) + uint64_t(d) + carry;
    t[2 * i] = uint64_t(v);
    v = u128(hi2) + uint64_t(d >> 64) + uint64_t(v >> 64);
    t[2 * i + 1] = uint64_t(v);
    carry = uint64_t(v >> 64);
  }
  // Each step clears the lowest word; `top` holds the carry out of word i + n.
  uint64_t top = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t u = t[i] * inverse;
    uint64_t c = 0;
    for (int32_t j = 0; j < n; ++j) {
      const u128 v = u128(u) * m[j] + t[i + j] + c;
      t[i + j] = uint64_t(v);
      c = uint64_t(v >> 64);
    }
    const u128 v = u128(t[i + n]) + c + top;
    t[i + n] = uint64_t(v);
    top = uint64_t(v >> 64);
  }
  // t[n .. 2n) with `top` above it is under 2m: one subtraction brings it under m.
  subtractWhenAtLeast(t + n, top != 0, m, n);
  std::memcpy(r, t + n, size_t(n) * sizeof(uint64_t));
}

// v = 2v mod m, for v < m.
void doubleUnder(uint64_t* v, const uint64_t* m, int32_t n) noexcept {
  uint64_t carry = 0;
  for (int32_t j = 0; j < n; ++j) {
    const uint64_t out = v[j] >> 63;
    v[j] = v[j] << 1 | carry;
    carry = out;
  }
  subtractWhenAtLeast(v, carry != 0, m, n);
}

// r = x^e in Montgomery form for a small e >= 1, x in Montgomery form.
void power(uint64_t* r, const uint64_t* x, uint64_t e, const uint64_t* m, uint64_t inverse, int32_t n) noexcept {
  std::memcpy(r, x, size_t(n) * sizeof(uint64_t));
  for (int bit = 62 - __builtin_clzll(e); bit >= 0; --bit) {
    squareReduced(r, r, m, inverse, n);
    if ((e >> bit) & 1) multiply(r, r, x, m, inverse, n);
  }
}

}  // namespace

bool montgomeryApplies(const bigint_data* base, const bigint_data* exponent, const bigint_data* m) noexcept {
  const bool exponentPositive = exponent->sign > 0 && !(exponent->length == 1 && exponent->digits[0] == 0);
  const bool modulusOddAboveOne = m->sign > 0 && (m->digits[0] & 1) != 0 && !(m->length == 1 && m->digits[0] == 1);
  return exponentPositive && modulusOddAboveOne && base->sign > 0 && compareMagnitude(base, m) < 0 &&
         bitLength(m) <= kMaxWords * 64;
}

bint montgomeryPower(bint base, bint exponent, bint m) noexcept {
  const int32_t n = (bitLength(m) + 63) / 64;
  uint64_t modulus[kMaxWords], x[kMaxWords], acc[kMaxWords], one[kMaxWords] = {1};
  toWords(modulus, n, m);
  const uint64_t inverse = negatedInverse(modulus[0]);

  // R = 2^(64n). First 2^64 R mod m, by doubling from the highest power of two under m;
  // then R^2 mod m as the power (2^64)^n taken in Montgomery form, 2^64 R being 2^64's
  // form. The doublings are cheap beside the squarings they spare.
  uint64_t wordR[kMaxWords] = {}, square[kMaxWords];
  const int32_t top = bitLength(m) - 1;
  wordR[top / 64] = uint64_t(1) << (top % 64);
  for (int32_t i = top; i < n * 64 + 64; ++i) doubleUnder(wordR, modulus, n);
  power(square, wordR, uint64_t(n), modulus, inverse, n);
  toWords(acc, n, base);
  multiply(x, acc, square, modulus, inverse, n);  // the base in Montgomery form
  bint_release(base);

  // Left to right over the exponent's bits, the top one giving the base itself.
  std::memcpy(acc, x, size_t(n) * sizeof(uint64_t));
  for (int32_t bit = bitLength(exponent) - 2; bit >= 0; --bit) {
    squareReduced(acc, acc, modulus, inverse, n);
    if ((exponent->digits[bit / BINT_DIGIT_BITS] >> (bit % BINT_DIGIT_BITS)) & 1)
      multiply(acc, acc, x, modulus, inverse, n);
  }
  multiply(acc, acc, one, modulus, inverse, n);
  bint_release(exponent);
  bint_release(m);

  const int32_t digits = (n * 64 + BINT_DIGIT_BITS - 1) / BINT_DIGIT_BITS;
  bint r = alloc(digits);
  if (r == nullptr) return nullptr;
  for (int32_t i = 0; i < digits; ++i) {
    const int64_t bit = int64_t(i) * BINT_DIGIT_BITS;
    const auto at = int32_t(bit / 64), shiftBits = int32_t(bit % 64);
    uint64_t v = acc[at] >> shiftBits;
    if (shiftBits > 64 - BINT_DIGIT_BITS && at + 1 < n) v |= acc[at + 1] << (64 - shiftBits);
    r->digits[i] = int64_t(v & uint64_t(BINT_DIGIT_MASK));
  }
  normalize(r);
  return r;
}

}  // namespace bint_detail
