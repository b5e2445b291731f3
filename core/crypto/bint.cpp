// Storage, bookkeeping and the linear operations of the big-integer library.
#include <cstring>

#include "core/crypto/bint.h"
#include "core/error/error.h"
#include "core/memory/memory.h"

namespace bint_detail {
namespace {

// Keeps big integers as a sign and a magnitude in reference-counted records, which move between a
// live list and a free list for reuse. Operations consume the references passed to them, so a
// caller that still needs a number takes another with bint_copy first. Arithmetic obtains a
// writable record through own, changes its digits and lets normalize restore their range. A
// failure sets a lasting flag and often yields null, which later operations accept and pass on.
// bint_initialize must run before the rest, and bint_terminate reports whether all went well.
constexpr int32_t kCheckAll = 3;
// Keeps doubled capacities within int32_t: twice 2^28 is 2^29.
constexpr int32_t kMaxDigits = 1 << 28;

bint_library& lib() noexcept { return bint_state(); }

bool isConstant(const bigint_data* a) noexcept { return a->references == BINT_CONSTANT; }

bool onList(const bigint_data* list, const bigint_data* a) noexcept {
  for (; list != nullptr; list = list->next)
    if (list == a) return true;
  return false;
}

int32_t listLength(const bigint_data* list) noexcept {
  int32_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

// The lists against their counts, and no free-list entry holding references.
void checkLists() noexcept {
  bint_library& l = lib();
  if (listLength(l.live) != l.liveCount || listLength(l.free) != l.freeCount) fail();
  for (const bigint_data* f = l.free; f != nullptr; f = f->next)
    if (f->references != 0) {
      fail();
      break;
    }
}

bool unlinkLive(bint a) noexcept {
  // Walks the links rather than the records, so removing the head needs no special case.
  for (bigint_data** p = &lib().live; *p != nullptr; p = &(*p)->next)
    if (*p == a) {
      *p = a->next;
      return true;
    }
  return false;
}

void destroy(bint a) noexcept {
  qmoFreeOS(a->digits);
  qmoFreeOS(a);
}

void destroyList(bigint_data* list) noexcept {
  while (list != nullptr) {
    bigint_data* next = list->next;
    destroy(list);
    list = next;
  }
}

int64_t* newDigits(int32_t count) noexcept {
  auto* d = static_cast<int64_t*>(qmoMallocOS(size_t(count) * sizeof(int64_t), 0));
  if (d != nullptr) std::memset(d, 0, size_t(count) * sizeof(int64_t));
  return d;
}

bint constantOf(int64_t value) noexcept {
  bint c = alloc(1);
  if (c == nullptr) return nullptr;
  c->digits[0] = value < 0 ? -value : value;
  c->sign = value < 0 ? -1 : 1;
  // Set after alloc, which hands out one reference. From here on copying and releasing leave the
  // count alone, and own makes a copy before any change.
  c->references = BINT_CONSTANT;
  return c;
}

// Adds b (times `direction`, +1 or -1) into a, which keeps its own sign.
bint addSigned(bint a, bint b, int32_t direction) noexcept {
  check(a);
  check(b);
  // A null operand comes from an earlier failure; the other one is still released, so a chain of
  // calls leaks nothing.
  if (a == nullptr || b == nullptr) {
    bint_release(a);
    bint_release(b);
    return nullptr;
  }
  // Adding a number to itself works with two references: own copies the shared record and drops
  // one, while b keeps the other.
  bint r = own(a);
  if (r == nullptr || !grow(r, b->length)) {
    bint_release(r);
    bint_release(b);
    return nullptr;
  }
  if (r->length < b->length) r->length = b->length;
  // Digits are added when the signs agree and subtracted otherwise, reversed for subtraction. For
  // 5 - 8 the factor is -1 and the digit becomes -3, which normalize turns into magnitude 3 with a
  // negative sign.
  const int64_t factor = (r->sign == b->sign ? 1 : -1) * direction;
  for (int32_t i = 0; i < b->length; ++i) r->digits[i] += factor * b->digits[i];
  bint_release(b);
  if (!normalize(r)) {
    bint_release(r);
    return nullptr;
  }
  check(r);
  return r;
}

}  // namespace

void fail() noexcept {
  lib().failed = 1;
  qmoErrorSet_internal(QMO_DEVICE_CRYPTO, QMO_ERR_SYSTEM, 1);
}

bint constant(bint_constant_index which) noexcept { return lib().constants[which]; }

bint alloc(int32_t digits) noexcept {
  bint_library& l = lib();
  if (digits < 1) digits = 1;
  if (digits > kMaxDigits) {
    fail();
    return nullptr;
  }
  // Only the head of the free list is tried. It is unlinked after its digits are ready, so running
  // out of memory leaves the list intact.
  bint a = l.free;
  if (a != nullptr) {
    if (a->capacity < digits) {
      const int32_t capacity = a->capacity * 2 > digits ? a->capacity * 2 : digits;
      int64_t* d = newDigits(capacity);
      if (d == nullptr) {
        fail();
        return nullptr;
      }
      qmoFreeOS(a->digits);
      a->digits = d;
      a->capacity = capacity;
    } else {
      // Clears just the digits asked for; grow clears any later ones before they come into use.
      std::memset(a->digits, 0, size_t(digits) * sizeof(int64_t));
    }
    l.free = a->next;
    --l.freeCount;
  } else {
    a = static_cast<bint>(qmoMallocOS(sizeof(bigint_data), 0));
    int64_t* d = a != nullptr ? newDigits(digits) : nullptr;
    if (d == nullptr) {
      qmoFreeOS(a);
      fail();
      return nullptr;
    }
    a->digits = d;
    a->capacity = digits;
  }
  a->references = 1;
  a->length = digits;
  a->sign = 1;
  a->next = l.live;
  l.live = a;
  ++l.liveCount;
  return a;
}

// Reports a bad record through fail but does not stop the caller. At the level bint_initialize
// sets, each call walks the live list, so its cost rises with the number of live records.
void check(bint a) noexcept {
  if (a == nullptr || isConstant(a)) return;
  if (a->references <= 0) {
    fail();
    return;
  }
  if (lib().checkLevel >= kCheckAll && !onList(lib().live, a)) fail();
}

// Ensures room and zeroed digits up to the count but leaves the length alone; the caller raises
// it. On failure the number is unchanged.
bool grow(bint a, int32_t digits) noexcept {
  if (digits <= a->capacity) {
    // Digits past the length may hold stale values from earlier use.
    if (digits > a->length) std::memset(a->digits + a->length, 0, size_t(digits - a->length) * sizeof(int64_t));
    return true;
  }
  if (digits > kMaxDigits) {
    fail();
    return false;
  }
  const int32_t capacity = a->length * 2 > digits ? a->length * 2 : digits;
  int64_t* d = newDigits(capacity);
  if (d == nullptr) {
    fail();
    return false;
  }
  std::memcpy(d, a->digits, size_t(a->length) * sizeof(int64_t));
  qmoFreeOS(a->digits);
  a->digits = d;
  a->capacity = capacity;
  return true;
}

// Brings digits that are negative or too large back into range by carrying upwards. False means
// memory ran out with the carry not fully stored, so the number must be dropped.
bool normalize(bint a) noexcept {
  int64_t* d = a->digits;
  int64_t carry = 0;
  for (int32_t i = 0; i < a->length; ++i) {
    const int64_t v = d[i] + carry;
    d[i] = v & BINT_DIGIT_MASK;
    carry = v >> BINT_DIGIT_BITS;
  }
  if (carry < 0) {
    // The number went below zero: keep its magnitude and flip the sign.
    carry = -carry;
    // Negates the whole number digit by digit. With digit base B, a lone -3 became B - 3 with
    // carry -1; this pass gives digit 3 and cancels the carry.
    int64_t c = 0;
    for (int32_t i = 0; i < a->length; ++i) {
      const int64_t v = -d[i] + c;
      d[i] = v & BINT_DIGIT_MASK;
      c = v >> BINT_DIGIT_BITS;
    }
    carry += c;
    a->sign = -a->sign;
  }
  // A loop, because the carry left by a multiplication may need more than one new digit.
  while (carry > 0) {
    if (!grow(a, a->length + 1)) return false;
    a->digits[a->length++] = carry & BINT_DIGIT_MASK;
    carry >>= BINT_DIGIT_BITS;
  }
  while (a->length > 1 && a->digits[a->length - 1] == 0) --a->length;
  // Zero has one form, with a positive sign, so that comparing signs first cannot tell two zeros
  // apart.
  if (a->length == 1 && a->digits[0] == 0) a->sign = 1;
  return true;
}

// Trades the caller's reference for a record nobody else holds. The old reference is gone even
// when the copy fails and null is returned.
bint own(bint a) noexcept {
  if (a->references == 1) return a;
  bint c = alloc(a->length);
  if (c != nullptr) {
    std::memcpy(c->digits, a->digits, size_t(a->length) * sizeof(int64_t));
    c->sign = a->sign;
  }
  bint_release(a);
  return c;
}

int32_t compareMagnitude(const bigint_data* a, const bigint_data* b) noexcept {
  // Relies on normalized numbers: with no leading zero digits, the longer one is larger.
  if (a->length != b->length) return a->length < b->length ? -1 : 1;
  for (int32_t i = a->length - 1; i >= 0; --i)
    if (a->digits[i] != b->digits[i]) return a->digits[i] < b->digits[i] ? -1 : 1;
  return 0;
}

}  // namespace bint_detail

using namespace bint_detail;

void bint_initialize() noexcept {
  bint_library& l = bint_state();
  l = bint_library{};
  l.checkLevel = 3;
  l.constants[BINT_ZERO] = constantOf(0);
  l.constants[BINT_ONE] = constantOf(1);
  l.constants[BINT_MINUS_ONE] = constantOf(-1);
  l.constants[BINT_256] = constantOf(256);
}

bool bint_terminate() noexcept {
  bint_library& l = bint_state();
  for (bint& c : l.constants) {
    if (c == nullptr) continue;
    // Makes the constant an ordinary record with one reference, so the release below retires it.
    // Whatever is still live afterwards was never released by its user.
    c->references = 1;
    bint_release(c);
    c = nullptr;
  }
  checkLists();
  if (l.liveCount != 0) fail();
  // Read before the library is reset, which clears the flag.
  const bool clean = l.failed == 0;
  destroyList(l.live);
  destroyList(l.free);
  l = bint_library{};
  return clean;
}

bool bint_failed() noexcept { return bint_state().failed != 0; }

// Reads the bytes as an unsigned number, highest byte first: 1, 2 gives 258. No bytes give zero.
bint huge_int_to_bi(const uint8_t* bytes, int64_t length) noexcept {
  if (length < 1 || bytes == nullptr) return bint_copy(constant(BINT_ZERO));
  const int64_t bits = length * 8;
  if (bits / BINT_DIGIT_BITS + 1 > int64_t(1) << 28) {
    fail();
    return nullptr;
  }
  // The extra digit leaves room for a last byte that crosses a digit boundary; normalize trims it
  // when unused.
  bint r = alloc(int32_t(bits / BINT_DIGIT_BITS + 1));
  if (r == nullptr) return nullptr;
  // Byte i from the end holds bits 8i .. 8i + 7.
  for (int64_t i = 0; i < length; ++i) {
    const int64_t value = bytes[length - 1 - i];
    const int64_t bit = i * 8;
    const int64_t digit = bit / BINT_DIGIT_BITS, shift = bit % BINT_DIGIT_BITS;
    r->digits[digit] |= (value << shift) & BINT_DIGIT_MASK;
    // With three bits left in the digit, the byte's low three stay there and its upper five go to
    // the next.
    if (shift > BINT_DIGIT_BITS - 8) r->digits[digit + 1] |= value >> (BINT_DIGIT_BITS - shift);
  }
  normalize(r);
  check(r);
  return r;
}

// Shares the record instead of duplicating digits; own makes the real copy when one holder wants
// to change it.
bint bint_copy(bint a) noexcept {
  check(a);
  if (a != nullptr && a->references != BINT_CONSTANT) ++a->references;
  return a;
}

void bint_release(bint a) noexcept {
  if (a == nullptr || a->references == BINT_CONSTANT) return;
  bint_library& l = bint_state();
  if (a->references <= 0) {
    fail();
    return;
  }
  if (--a->references > 0) return;
  if (!unlinkLive(a)) {
    fail();
    return;
  }
  --l.liveCount;
  // The record keeps its digit array, so a later alloc may need no memory request.
  a->next = l.free;
  l.free = a;
  ++l.freeCount;
}

bint bint_add(bint a, bint b) noexcept { return addSigned(a, b, 1); }

bint bint_subtract(bint a, bint b) noexcept { return addSigned(a, b, -1); }

bint bint_int_add(bint a, int32_t small) noexcept {
  check(a);
  if (a == nullptr) return nullptr;
  bint r = own(a);
  if (r == nullptr) return nullptr;
  // The sign turns the addend into a change of magnitude: -5 + 3 gives 5 - 3 = 2, still negative.
  r->digits[0] += r->sign * int64_t(small);
  if (!normalize(r)) {
    bint_release(r);
    return nullptr;
  }
  return r;
}

bint bint_int_multiply(bint a, int32_t small) noexcept {
  check(a);
  if (a == nullptr) return nullptr;
  bint r = own(a);
  if (r == nullptr) return nullptr;
  // Widened before negation, as the smallest int32_t has no positive counterpart.
  const int64_t factor = small < 0 ? -int64_t(small) : int64_t(small);
  for (int32_t i = 0; i < r->length; ++i) r->digits[i] *= factor;
  if (small < 0) r->sign = -r->sign;
  if (!normalize(r)) {
    bint_release(r);
    return nullptr;
  }
  return r;
}

// Halves the magnitude, so it rounds towards zero: -5 gives -2.
bint bint_half(bint a) noexcept {
  check(a);
  if (a == nullptr) return nullptr;
  bint r = own(a);
  if (r == nullptr) return nullptr;
  int64_t* d = r->digits;
  for (int32_t i = 0; i < r->length; ++i) {
    d[i] >>= 1;
    // Going upwards, the next digit is still unshifted here, so its lowest bit can be moved down.
    if (i + 1 < r->length && (d[i + 1] & 1)) d[i] |= int64_t(1) << (BINT_DIGIT_BITS - 1);
  }
  normalize(r);
  return r;
}

bint bint_negate(bint a) noexcept {
  check(a);
  if (a == nullptr) return nullptr;
  bint r = own(a);
  if (r == nullptr) return nullptr;
  if (!(r->length == 1 && r->digits[0] == 0)) r->sign = -r->sign;
  return r;
}

int32_t bint_compare(bint a, bint b) noexcept {
  check(a);
  check(b);
  // A failed operand is neither equal to nor smaller than anything.
  int32_t result = 1;
  if (a != nullptr && b != nullptr) {
    if (a->sign != b->sign)
      result = a->sign < b->sign ? -1 : 1;
    else
      result = compareMagnitude(a, b) * a->sign;
  }
  bint_release(a);
  bint_release(b);
  return result;
}

bool bint_is_negative(bint a) noexcept {
  check(a);
  // Worked out before the release, which may put the record up for reuse.
  const bool r = a != nullptr && a->sign < 0;
  bint_release(a);
  return r;
}

// A failed number, passed as null, does not count as zero, so callers looping until zero must also
// watch for failure.
bool bint_is_zero(bint a) noexcept {
  check(a);
  const bool r = a != nullptr && a->length == 1 && a->digits[0] == 0;
  bint_release(a);
  return r;
}

bool bint_is_odd(bint a) noexcept {
  check(a);
  const bool r = a != nullptr && (a->digits[0] & 1) != 0;
  bint_release(a);
  return r;
}
