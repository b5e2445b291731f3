// The crypto module's arbitrary-precision integers ("bint"), used by the signature check.
//
// Numbers are reference counted: every operation consumes one reference of each number
// it is given and returns a number carrying one reference for the caller. An operation
// that changes its first operand does so in place when that operand has exactly one
// reference. A null number stands for a failed step (the failure is already recorded):
// operations given one pass the failure on, the predicates answer false and a
// comparison answers 1.
#pragma once

#include <cstddef>
#include <cstdint>

struct bigint_data {
  int32_t references;  // BINT_CONSTANT marks a shared constant, never counted or freed
  bigint_data* next;   // live list or free list
  int32_t length;      // digits in use, at least 1
  int32_t capacity;    // digits allocated
  int32_t sign;        // +1 or -1; zero is +1
  int64_t* digits;     // magnitude in base 2^31, least significant first
};
static_assert(sizeof(bigint_data) == 40);
static_assert(offsetof(bigint_data, references) == 0 && offsetof(bigint_data, next) == 8 &&
              offsetof(bigint_data, length) == 16 && offsetof(bigint_data, capacity) == 20 &&
              offsetof(bigint_data, sign) == 24 && offsetof(bigint_data, digits) == 32);

using bint = bigint_data*;

inline constexpr int32_t BINT_CONSTANT = 123456789;
inline constexpr int32_t BINT_DIGIT_BITS = 31;
inline constexpr int64_t BINT_DIGIT_MASK = (int64_t(1) << BINT_DIGIT_BITS) - 1;
// Multiplication switches to Karatsuba when both operands have more digits than this.
inline constexpr int32_t BINT_KARATSUBA_DIGITS = 11;

enum bint_constant_index : int32_t { BINT_ZERO = 0, BINT_ONE = 1, BINT_MINUS_ONE = 2, BINT_256 = 3 };

// The library's state, kept in the crypto module's globals.
struct bint_library {
  int32_t checkLevel;
  int32_t liveCount;
  int32_t freeCount;
  uint8_t failed;  // an error was recorded since bint_initialize
  bigint_data* live;
  bigint_data* free;
  bigint_data* constants[4];
};
static_assert(sizeof(bint_library) == 64);
static_assert(offsetof(bint_library, live) == 16 && offsetof(bint_library, free) == 24 &&
              offsetof(bint_library, constants) == 32);

// The library state of the crypto module.
bint_library& bint_state() noexcept;

void bint_initialize() noexcept;
// Ends one use of the library, freeing every number. False when a number was still
// alive or an error was recorded during the use.
bool bint_terminate() noexcept;
// True when an error was recorded since bint_initialize.
bool bint_failed() noexcept;

bint huge_int_to_bi(const uint8_t* bytes, int64_t length) noexcept;
bint bint_copy(bint a) noexcept;
void bint_release(bint a) noexcept;
bint bint_add(bint a, bint b) noexcept;
bint bint_subtract(bint a, bint b) noexcept;
bint bint_int_add(bint a, int32_t small) noexcept;
bint bint_multiply(bint a, bint b) noexcept;
bint bint_int_multiply(bint a, int32_t small) noexcept;
bint bint_divide(bint a, bint b) noexcept;
bint bint_int_divide(bint a, int64_t small) noexcept;
bint bint_mod(bint a, bint m) noexcept;
bint bint_mod_power(bint base, bint exponent, bint m) noexcept;
bint bint_half(bint a) noexcept;
bint bint_negate(bint a) noexcept;
int32_t bint_compare(bint a, bint b) noexcept;
bool bint_is_negative(bint a) noexcept;
bool bint_is_zero(bint a) noexcept;
bool bint_is_odd(bint a) noexcept;

// Inside the library: storage, checks and digit arithmetic shared by its files.
namespace bint_detail {
bint alloc(int32_t digits) noexcept;
void check(bint a) noexcept;
void fail() noexcept;  // records error 6 (priority 1)
bool grow(bint a, int32_t digits) noexcept;
bool normalize(bint a) noexcept;
bint own(bint a) noexcept;  // a itself when it has one reference, else a fresh copy
bint constant(bint_constant_index which) noexcept;
int32_t compareMagnitude(const bigint_data* a, const bigint_data* b) noexcept;
// r (la + lb digits) = a x b, magnitudes with digits in 0 .. 2^31 - 1.
bool multiplyMagnitude(int64_t* r, const int64_t* a, int32_t la, const int64_t* b, int32_t lb) noexcept;
// Whether montgomeryPower serves base^exponent mod m: a positive exponent, an odd
// modulus above 1 of at most 8192 bits, and 0 <= base < m.
bool montgomeryApplies(const bigint_data* base, const bigint_data* exponent, const bigint_data* m) noexcept;
// base^exponent mod m where montgomeryApplies; consumes its operands as bint_mod_power.
bint montgomeryPower(bint base, bint exponent, bint m) noexcept;
}  // namespace bint_detail
