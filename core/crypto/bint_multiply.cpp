// Multiplication: schoolbook below the Karatsuba threshold, Karatsuba above it.
#include <cstring>

#include "core/memory/memory.h"
#include "core/crypto/bint.h"

namespace bint_detail {
namespace {

// A digit product fits 62 bits, so a row adds products with one running carry.
void schoolbook(int64_t* r, const int64_t* a, int32_t la, const int64_t* b, int32_t lb) noexcept {
  // Rows add into r, so it must start at zero and must not overlap a or b.
  std::memset(r, 0, size_t(la + lb) * sizeof(int64_t));
  for (int32_t i = 0; i < la; ++i) {
    const int64_t ai = a[i];
    int64_t carry = 0;
    if (ai != 0) {
      for (int32_t j = 0; j < lb; ++j) {
        // At most (2^31 - 1)^2 + 2(2^31 - 1) = 2^62 - 1, so the sum fits and the carry stays below
        // 2^31.
        const int64_t v = r[i + j] + ai * b[j] + carry;
        r[i + j] = v & BINT_DIGIT_MASK;
        carry = v >> BINT_DIGIT_BITS;
      }
    }
    // No earlier row reached this digit, so the carry is stored, not added.
    r[i + lb] = carry;
  }
}

// Digits of 0 .. 2^31 - 1 from digits that may be negative or too large; the value is
// known not to be negative.
void carry(int64_t* d, int32_t n) noexcept {
  int64_t c = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t v = d[i] + c;
    d[i] = v & BINT_DIGIT_MASK;
    // The shift rounds down, so a negative digit borrows from the next: {-1, 1} becomes {2^31 - 1,
    // 0}. A carry out of the last digit is dropped, so n digits must be enough for the value.
    c = v >> BINT_DIGIT_BITS;
  }
}

int32_t trimmed(const int64_t* d, int32_t n) noexcept {
  while (n > 1 && d[n - 1] == 0) --n;
  return n;
}

// Sum of the low and high halves, n + 1 digits.
int32_t halvesSum(int64_t* out, const int64_t* low, int32_t ll, const int64_t* high, int32_t lh, int32_t n) noexcept {
  // The halves may differ in length; missing digits count as 0, and digit n exists only for the
  // carry.
  for (int32_t i = 0; i <= n; ++i) out[i] = (i < ll ? low[i] : 0) + (i < lh ? high[i] : 0);
  carry(out, n + 1);
  return trimmed(out, n + 1);
}

void karatsuba(int64_t* r, const int64_t* a, int32_t la, const int64_t* b, int32_t lb, int64_t* scratch) noexcept {
  if (la <= BINT_KARATSUBA_DIGITS || lb <= BINT_KARATSUBA_DIGITS) {
    schoolbook(r, a, la, b, lb);
    return;
  }
  const int32_t total = la + lb;
  // Both numbers are split at the same digit h. With la = 20 and lb = 12, h is 10 and the halves
  // are 10 + 10 and 10 + 2, so z0 fills digits 0 .. 19 and z2 digits 20 .. 31.
  const int32_t h = ((la > lb ? la : lb) + 1) / 2;
  const int32_t la0 = la < h ? la : h, la1 = la - la0;
  const int32_t lb0 = lb < h ? lb : h, lb1 = lb - lb0;

  std::memset(r, 0, size_t(total) * sizeof(int64_t));
  karatsuba(r, a, la0, b, lb0, scratch);                                   // z0 at digit 0
  if (la1 > 0 && lb1 > 0) karatsuba(r + 2 * h, a + h, la1, b + h, lb1, scratch);  // z2 at digit 2h

  // The two products above are finished and kept in r, so their scratch can be reused. This level
  // takes 4h + 4 digits, the amount scratchDigits counts.
  int64_t* sa = scratch;
  int64_t* sb = sa + h + 1;
  int64_t* z1 = sb + h + 1;
  int64_t* deeper = z1 + 2 * h + 2;
  const int32_t lsa = halvesSum(sa, a, la0, a + h, la1, h);
  const int32_t lsb = halvesSum(sb, b, lb0, b + h, lb1, h);
  const int32_t lz = lsa + lsb;
  karatsuba(z1, sa, lsa, sb, lsb, deeper);

  // z1 = (a0 + a1)(b0 + b1) - z0 - z2; z0 and z2 are below 2^(31 lz).
  const int32_t lz0 = la0 + lb0 < lz ? la0 + lb0 : lz;
  for (int32_t i = 0; i < lz0; ++i) z1[i] -= r[i];
  if (la1 > 0 && lb1 > 0) {
    const int32_t lz2 = la1 + lb1 < lz ? la1 + lb1 : lz;
    for (int32_t i = 0; i < lz2; ++i) z1[i] -= r[2 * h + i];
  }
  carry(z1, lz);
  // Digits of z1 past the end of r are 0, because the whole product fits in la + lb digits.
  const int32_t add = lz < total - h ? lz : total - h;
  for (int32_t i = 0; i < add; ++i) r[h + i] += z1[i];
  carry(r + h, total - h);
}

int64_t scratchDigits(int32_t n) noexcept {
  int64_t s = 0;
  while (n > BINT_KARATSUBA_DIGITS) {
    const int32_t h = (n + 1) / 2;
    // Follows the largest recursive product, that of the half sums with up to h + 1 digits. For n
    // = 40 the levels need 84, 48 and 28 digits, 160 in all.
    s += 4 * int64_t(h) + 4;
    n = h + 1;
  }
  return s;
}

}  // namespace

bool multiplyMagnitude(int64_t* r, const int64_t* a, int32_t la, const int64_t* b, int32_t lb) noexcept {
  // Short operands return here without allocating, so only the Karatsuba path can fail.
  if (la <= BINT_KARATSUBA_DIGITS || lb <= BINT_KARATSUBA_DIGITS) {
    schoolbook(r, a, la, b, lb);
    return true;
  }
  const int64_t need = scratchDigits(la > lb ? la : lb);
  auto* scratch = static_cast<int64_t*>(qmoMallocOS(size_t(need) * sizeof(int64_t), 0));
  if (scratch == nullptr) return false;
  karatsuba(r, a, la, b, lb, scratch);
  qmoFreeOS(scratch);
  return true;
}

}  // namespace bint_detail

using namespace bint_detail;

bint bint_multiply(bint a, bint b) noexcept {
  check(a);
  check(b);
  bint r = nullptr;
  if (a != nullptr && b != nullptr) {
    // The product goes to a new number, so a and b may be the same number when the caller holds a
    // reference for each.
    r = alloc(a->length + b->length);
    if (r != nullptr && !multiplyMagnitude(r->digits, a->digits, a->length, b->digits, b->length)) {
      fail();
      bint_release(r);
      r = nullptr;
    }
    if (r != nullptr) {
      r->sign = a->sign * b->sign;
      normalize(r);
      check(r);
    }
  }
  bint_release(a);
  bint_release(b);
  return r;
}
