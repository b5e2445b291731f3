// Division, remainder and modular power.
#include <cstring>

#include "core/memory/memory.h"
#include "core/crypto/bint.h"

namespace bint_detail {
namespace {

constexpr int64_t kBase = int64_t(1) << BINT_DIGIT_BITS;

// Long division of a magnitude by one digit; returns the remainder.
int64_t divideByDigit(int64_t* q, const int64_t* a, int32_t la, int64_t divisor) noexcept {
  int64_t rem = 0;
  for (int32_t i = la - 1; i >= 0; --i) {
    // Since rem stays below the divisor, itself a single digit, cur stays under 2^62 and each
    // quotient digit fits 31 bits. For digits {5, 1}, the value 2^31 + 5, divided by 3: the top
    // step gives 0 remainder 1, the next divides 2147483653 into 715827884 remainder 1.
    const int64_t cur = rem * kBase + a[i];
    q[i] = cur / divisor;
    rem = cur % divisor;
  }
  return rem;
}

int32_t leadingZeros31(int64_t digit) noexcept {
  int32_t n = 0;
  // A digit of 5 gives 28, and 0 gives 31 because the loop stops once the bit is shifted out.
  for (int64_t bit = int64_t(1) << (BINT_DIGIT_BITS - 1); bit != 0 && (digit & bit) == 0; bit >>= 1) ++n;
  return n;
}

// q (la - lb + 1 digits) and r (lb digits) of a / b for magnitudes with la >= lb >= 2,
// the divisor's top digit not 0. Each quotient digit is estimated from the top two
// digits of the remainder and the scaled divisor, then corrected.
bool divideMagnitude(int64_t* q, int64_t* r, const int64_t* a, int32_t la, const int64_t* b, int32_t lb) noexcept {
  // One block holds both the scaled dividend u, with an extra top digit, and the scaled divisor v,
  // so a single free covers both.
  auto* u = static_cast<int64_t*>(qmoMallocOS(size_t(la + 1 + lb) * sizeof(int64_t), 0));
  if (u == nullptr) return false;
  int64_t* v = u + la + 1;
  // Scaling both numbers by 2^s leaves the quotient unchanged and sets the top bit of the
  // divisor's top digit, which keeps the estimates below close. With s = 0, back is 31 and the
  // neighbour's bits shift out to 0.
  const int32_t s = leadingZeros31(b[lb - 1]);
  const int32_t back = BINT_DIGIT_BITS - s;
  for (int32_t i = lb - 1; i > 0; --i) v[i] = ((b[i] << s) | (b[i - 1] >> back)) & BINT_DIGIT_MASK;
  v[0] = (b[0] << s) & BINT_DIGIT_MASK;
  u[la] = a[la - 1] >> back;
  for (int32_t i = la - 1; i > 0; --i) u[i] = ((a[i] << s) | (a[i - 1] >> back)) & BINT_DIGIT_MASK;
  u[0] = (a[0] << s) & BINT_DIGIT_MASK;

  const int64_t top = v[lb - 1], next = v[lb - 2];
  for (int32_t j = la - lb; j >= 0; --j) {
    const int64_t num = u[j + lb] * kBase + u[j + lb - 1];
    int64_t qhat = num / top, rhat = num % top;
    // Testing qhat against the base first brings it back to one digit. Once rhat reaches the base
    // the second test can no longer hold, so the loop stops before rhat * kBase could grow too
    // large.
    while (qhat >= kBase || qhat * next > rhat * kBase + u[j + lb - 2]) {
      --qhat;
      rhat += top;
      if (rhat >= kBase) break;
    }
    int64_t borrow = 0, mulCarry = 0;
    for (int32_t i = 0; i < lb; ++i) {
      const int64_t p = qhat * v[i] + mulCarry;
      mulCarry = p >> BINT_DIGIT_BITS;
      // The borrow is 0 or negative: a t of -1 leaves the digit 2^31 - 1 and passes -1 on to the
      // next digit.
      const int64_t t = u[i + j] - (p & BINT_DIGIT_MASK) + borrow;
      u[i + j] = t & BINT_DIGIT_MASK;
      borrow = t >> BINT_DIGIT_BITS;
    }
    const int64_t t = u[j + lb] - mulCarry + borrow;
    u[j + lb] = t & BINT_DIGIT_MASK;
    if (t < 0) {  // the estimate was one too large: add the divisor back
      --qhat;
      int64_t c = 0;
      for (int32_t i = 0; i < lb; ++i) {
        const int64_t w = u[i + j] + v[i] + c;
        u[i + j] = w & BINT_DIGIT_MASK;
        c = w >> BINT_DIGIT_BITS;
      }
      // The carry out of the addition cancels the borrow that made t negative, so the mask drops
      // it.
      u[j + lb] = (u[j + lb] + c) & BINT_DIGIT_MASK;
    }
    q[j] = qhat;
  }
  // What is left in u is the remainder times 2^s, so it is shifted back down; its digit lb is 0 by
  // now and needs no reading.
  for (int32_t i = 0; i < lb - 1; ++i) r[i] = ((u[i] >> s) | (u[i + 1] << back)) & BINT_DIGIT_MASK;
  r[lb - 1] = u[lb - 1] >> s;
  qmoFreeOS(u);
  return true;
}

// Quotient and remainder truncated toward zero (the remainder takes the dividend's sign).
// Consumes a and b; either result pointer may be null when that result is not wanted.
bool divide(bint a, bint b, bint* quotient, bint* remainder) noexcept {
  check(a);
  check(b);
  bint q = nullptr, r = nullptr;
  bool ok = a != nullptr && b != nullptr;
  if (ok) {
    const int32_t la = a->length, lb = b->length;
    // Division by zero records the error but still answers true, with two zeros instead of null
    // numbers.
    if (lb == 1 && b->digits[0] == 0) {
      fail();
      q = bint_copy(constant(BINT_ZERO));
      r = bint_copy(constant(BINT_ZERO));
    } else if (compareMagnitude(a, b) < 0) {
      q = bint_copy(constant(BINT_ZERO));
      r = bint_copy(a);
    } else {
      q = alloc(la - lb + 1);
      r = alloc(lb);
      if (q == nullptr || r == nullptr) {
        ok = false;
      } else if (lb == 1) {
        r->digits[0] = divideByDigit(q->digits, a->digits, la, b->digits[0]);
      } else if (!divideMagnitude(q->digits, r->digits, a->digits, la, b->digits, lb)) {
        fail();
        ok = false;
      }
      if (ok) {
        // The signs give truncation toward zero: -7 / 2 divides 7 by 2 into 3 and 1, then yields
        // -3 and -1.
        q->sign = a->sign * b->sign;
        r->sign = a->sign;
        normalize(q);
        normalize(r);
      }
    }
  }
  // The operands are released only after their digits and signs have been read, and on every path,
  // failures included.
  bint_release(a);
  bint_release(b);
  if (!ok) {
    bint_release(q);
    bint_release(r);
    q = r = nullptr;
  }
  if (quotient != nullptr) *quotient = q; else bint_release(q);
  if (remainder != nullptr) *remainder = r; else bint_release(r);
  return ok;
}

bint fromInt64(int64_t value) noexcept {
  // Negating in unsigned arithmetic also handles the smallest int64_t, whose magnitude 2^63 has no
  // positive int64_t. Three 31-bit digits hold any 64-bit magnitude.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  bint r = alloc(3);
  if (r == nullptr) return nullptr;
  for (int32_t i = 0; i < 3; ++i, magnitude >>= BINT_DIGIT_BITS) r->digits[i] = int64_t(magnitude & BINT_DIGIT_MASK);
  r->sign = value < 0 ? -1 : 1;
  normalize(r);
  return r;
}

}  // namespace
}  // namespace bint_detail

using namespace bint_detail;

bint bint_divide(bint a, bint b) noexcept {
  bint q = nullptr;
  divide(a, b, &q, nullptr);
  return q;
}

bint bint_int_divide(bint a, int64_t small) noexcept {
  if (small == 0) {
    check(a);
    fail();
    bint_release(a);
    return bint_copy(constant(BINT_ZERO));
  }
  // If the conversion fails, the null divisor goes through divide, which still releases a.
  return bint_divide(a, fromInt64(small));
}

bint bint_mod(bint a, bint m) noexcept {
  check(m);
  if (m != nullptr && (m->sign < 0 || (m->length == 1 && m->digits[0] == 0))) {
    fail();
    bint_release(a);
    bint_release(m);
    return bint_copy(constant(BINT_ZERO));
  }
  bint r = nullptr;
  // The extra reference to m outlives the division, because a negative remainder needs m once
  // more.
  if (!divide(a, bint_copy(m), nullptr, &r) || r == nullptr) {
    bint_release(m);
    return nullptr;
  }
  // Brings the result into 0 .. m - 1: -7 mod 5 leaves -2, and adding 5 gives 3. The addition
  // consumes m, so this path doesn't release it.
  if (r->sign < 0) return bint_add(r, m);
  bint_release(m);
  return r;
}

bint bint_mod_power(bint base, bint exponent, bint m) noexcept {
  check(exponent);
  if (base == nullptr || exponent == nullptr || m == nullptr) {
    bint_release(base);
    bint_release(exponent);
    bint_release(m);
    return nullptr;
  }
  if (exponent->sign < 0) fail();
  // montgomeryPower consumes all three operands, so nothing is left to release here.
  if (montgomeryApplies(base, exponent, m)) return montgomeryPower(base, exponent, m);
  bint result = bint_copy(constant(BINT_ONE));
  // Square and multiply from the lowest exponent bit. For 3^5 mod 4 the result becomes 3, the base
  // becomes 9 mod 4 = 1 and stays 1, and the last bit leaves 3.
  while (result != nullptr && base != nullptr && exponent != nullptr) {
    if (bint_is_odd(bint_copy(exponent))) result = bint_mod(bint_multiply(result, bint_copy(base)), bint_copy(m));
    exponent = bint_half(exponent);
    // Leaving before the squaring saves one that nothing would use. The sign test also ends the
    // loop for a negative exponent, whose failure is already recorded.
    if (bint_is_zero(bint_copy(exponent)) || bint_is_negative(bint_copy(exponent))) break;
    base = bint_mod(bint_multiply(base, bint_copy(base)), bint_copy(m));
  }
  bint_release(base);
  bint_release(exponent);
  bint_release(m);
  return result;
}
