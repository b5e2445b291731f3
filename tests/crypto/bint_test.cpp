// The big-integer library: arithmetic, division, bytes and modular powers on known values.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/memory/memory.h"
#include "tests/crypto/crypto_fixture.h"

namespace {

using quillon::test::BintFixture;
using quillon::test::bintFromHex;
using quillon::test::bintToHex;
using quillon::test::isNormalised;
using quillon::test::takeHex;

// Checks the bint library on results worked out beforehand, then on identities between random
// operands, and last on ownership, reuse and failures. Operations use up the references passed to
// them, so the tests build a number for each call, or pass bint_copy and release what is left.
// Numbers go in as signed hexadecimal text and come out the same way. Tests that provoke an error
// call expectErrorsAtEnd before anything else, and those that shut the library down start it
// again.
bint num(const std::string& hex) { return bintFromHex(hex); }

// Signed hexadecimal texts. The quotient is cut toward zero, while mod lies from 0 to b - 1: for
// -5 and 7 they are 0 and 2, and the product -23 is -35 in decimal.
struct PairCase {
  const char *a, *b, *sum, *difference, *product, *quotient, *mod;  // mod empty when b is not positive
};

// Values around the digit edge (2^31), signs, zero, and operands on both sides of the
// Karatsuba threshold.
const PairCase kPairs[] = {
      {"7FFFFFFF", "1", "80000000", "7FFFFFFE", "7FFFFFFF", "7FFFFFFF", "0"},
      {"80000000", "-1", "7FFFFFFF", "80000001", "-80000000", "-80000000", ""},
      {"-80000000", "80000000", "0", "-100000000", "-4000000000000000", "-1", "0"},
      {"4000000000000005", "80000001", "4000000080000006", "3FFFFFFF80000004", "200000004000000280000005", "7FFFFFFF", "6"},
      {"-4000000000000005", "80000001", "-3FFFFFFF80000004", "-4000000080000006", "-200000004000000280000005", "-7FFFFFFF", "7FFFFFFB"},
      {"5A4653CA673768565B41F775D6947D55CF3813D1", "-139E862F1509BA9C74345F78771C1", "5A4653CA67362E6DF850A6DA2CCD3A0FD7B0A210", "5A4653CA6738A23EBE334811805BC09BC6BF8592", "-6EB1EF126C5584793273475FA558F71A9E232672A884895DA75E1C38CA2F143D3191", "-499F13C544A6", ""},
      {"1FFFFFFFFFFFFFFFFFFFFFFF", "4000000000000000", "200000003FFFFFFFFFFFFFFF", "1FFFFFFFBFFFFFFFFFFFFFFF", "7FFFFFFFFFFFFFFFFFFFFFFC000000000000000", "7FFFFFFF", "3FFFFFFFFFFFFFFF"},
      {"0", "5", "5", "-5", "0", "0", "0"},
      {"-5", "7", "2", "-C", "-23", "0", "2"},
      {"1950BD9B362E1F21A325A5D9EEB892D6962D104393B877CAF58EF549916F7671", "5A4653CA673768565B41F775D6947D55CF3813D1", "1950BD9B362E1F21A325A5DA48FEE6A0FD647899EEFA6F40CC23729F60A78A42", "1950BD9B362E1F21A325A5D994723F0C2EF5A7ED387680551EFA77F3C23762A0", "8ED57059AE0ED8B915C7CFEEFBBC0689D2B15E41BF03151F217BB1C6AE51A77EB5E4F6ED3CA70A480B2F410E0C7288749821541", "47CA027B1AA83DB2BE3CF10F", "F39C6F35746505685891AC8DC171102DF828C32"},
      {"20000000000000000000000000000000000000000000000000000000000000000000000000000000003039", "20000000000000000000000000000000000000000000000000000000000000000000000000000000003039", "40000000000000000000000000000000000000000000000000000000000000000000000000000000006072", "0", "4000000000000000000000000000000000000000000000000000000000000000000000000000000000C0E40000000000000000000000000000000000000000000000000000000000000000000000000000009156CB1", "1", "0"},
      {"-20000000000000000000000000000000000000000000000000000000000000000000000000000000003039", "20000000000000000000000000000000000000000000000000000000000000000000000000000000003039", "0", "-40000000000000000000000000000000000000000000000000000000000000000000000000000000006072", "-4000000000000000000000000000000000000000000000000000000000000000000000000000000000C0E40000000000000000000000000000000000000000000000000000000000000000000000000000009156CB1", "-1", "0"},
};

TEST_F(BintFixture, ArithmeticOnKnownValues) {
  for (const PairCase& c : kPairs) {
    SCOPED_TRACE(std::string(c.a) + " , " + c.b);
    EXPECT_EQ(takeHex(bint_add(num(c.a), num(c.b))), c.sum);
    EXPECT_EQ(takeHex(bint_subtract(num(c.a), num(c.b))), c.difference);
    EXPECT_EQ(takeHex(bint_multiply(num(c.a), num(c.b))), c.product);
    EXPECT_EQ(takeHex(bint_multiply(num(c.b), num(c.a))), c.product);
    EXPECT_EQ(takeHex(bint_divide(num(c.a), num(c.b))), c.quotient);
    if (c.mod[0] != '\0') {
      EXPECT_EQ(takeHex(bint_mod(num(c.a), num(c.b))), c.mod);
    }
  }
}

TEST_F(BintFixture, TheDivisionEdgeCaseIsExact) {
  // (2^62 + 5) / (2^31 + 1) = 2^31 - 1 with remainder 6.
  EXPECT_EQ(takeHex(bint_divide(num("4000000000000005"), num("80000001"))), "7FFFFFFF");
}

TEST_F(BintFixture, SmallOperandOperations) {
  // small is 64 bits wide for the division, but its values fit in 32 bits, so the casts for add
  // and multiply lose nothing. INT32_MIN matters because its magnitude, 2^31, has no positive
  // int32_t: -2^31 divided by it must give 1.
  const struct {
    const char* a;
    int64_t small;
    const char *sum, *product, *quotient;
  } cases[] = {
      {"7FFFFFFF", 1, "80000000", "7FFFFFFF", "7FFFFFFF"},
      {"0", -7, "-7", "0", "0"},
      {"5", -7, "-2", "-23", "0"},
      {"-80000000", INT32_MIN, "-100000000", "4000000000000000", "1"},
      {"-3B9ACA00", 1000, "-3B9AC618", "-E8D4A51000", "-F4240"},
      {"4000000000000005", INT32_MAX, "4000000080000004", "1FFFFFFFC00000027FFFFFFB", "80000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " , " + std::to_string(c.small));
    EXPECT_EQ(takeHex(bint_int_add(num(c.a), int32_t(c.small))), c.sum);
    EXPECT_EQ(takeHex(bint_int_multiply(num(c.a), int32_t(c.small))), c.product);
    EXPECT_EQ(takeHex(bint_int_divide(num(c.a), c.small)), c.quotient);
  }
  // A 64-bit divisor.
  EXPECT_EQ(takeHex(bint_int_divide(num("-200000004000000280000005"), int64_t(0x4000000000000005))), "-80000001");
  // 2^64 / -2^63 = -2. The divisor's magnitude does not fit in an int64_t.
  EXPECT_EQ(takeHex(bint_int_divide(num("10000000000000000"), INT64_MIN)), "-2");
}

TEST_F(BintFixture, HalvingNegationAndPredicates) {
  // Halves are cut toward zero, so -1 gives 0 and not -1. 80000000 is a single bit in the second
  // 31-bit digit, and halving must move it down into the first.
  const struct {
    const char *a, *half, *negated;
    int32_t sign;
    bool odd;
  } cases[] = {
      {"0", "0", "0", 0, false},
      {"1", "0", "-1", 1, true},
      {"-1", "0", "1", -1, true},
      {"80000000", "40000000", "-80000000", 1, false},
      {"100000001", "80000000", "-100000001", 1, true},
      {"-3FFFFFFFFFFFFFFFF", "-1FFFFFFFFFFFFFFFF", "3FFFFFFFFFFFFFFFF", -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(takeHex(bint_half(num(c.a))), c.half);
    EXPECT_EQ(takeHex(bint_negate(num(c.a))), c.negated);
    // Compared with zero, a number gives its sign: -1, 0 or 1.
    EXPECT_EQ(bint_compare(num(c.a), huge_int_to_bi(nullptr, 0)), c.sign);
    EXPECT_EQ(bint_is_negative(num(c.a)), c.sign < 0);
    EXPECT_EQ(bint_is_zero(num(c.a)), c.sign == 0);
    EXPECT_EQ(bint_is_odd(num(c.a)), c.odd);
  }
  EXPECT_EQ(bint_compare(num("-5"), num("-3")), -1);
  EXPECT_EQ(bint_compare(num("80000000"), num("7FFFFFFF")), 1);
  EXPECT_EQ(bint_compare(num("-80000000"), num("-80000000")), 0);
}

TEST_F(BintFixture, BytesBecomeNumbers) {
  // The first byte is the most significant. The two leading zero bytes vanish, so eleven bytes
  // give a nine-byte value; a negative length counts as empty.
  const uint8_t bytes[] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  EXPECT_EQ(takeHex(huge_int_to_bi(bytes, sizeof bytes)), "10203040506070809");
  EXPECT_EQ(takeHex(huge_int_to_bi(bytes, 0)), "0");
  EXPECT_EQ(takeHex(huge_int_to_bi(bytes, -4)), "0");
  EXPECT_EQ(takeHex(huge_int_to_bi(bytes, 2)), "0");
}

TEST_F(BintFixture, ModularPowers) {
  EXPECT_EQ(takeHex(bint_mod_power(num("2"), num("A"), num("3E8"))), "18");  // 2^10 mod 1000 = 24
  EXPECT_EQ(takeHex(bint_mod_power(num("7"), num("0"), num("D"))), "1");
  // Fermat: a^(p-1) = 1 mod p for the Mersenne primes 2^127 - 1 and 2^521 - 1.
  for (int bits : {127, 521}) {
    // 2^bits - 1 is all ones: for 127 bits, 126 % 4 = 2 picks the digit 7, and 126 / 4 = 31 digits
    // F follow. For 521 bits it is 1 and 130 digits F.
    std::string p = std::string(1, "137F"[(bits - 1) % 4]) + std::string((bits - 1) / 4, 'F');
    std::string pMinus1 = p.substr(0, p.size() - 1) + "E";
    EXPECT_EQ(takeHex(bint_mod_power(num("123456789ABCDEF"), num(pMinus1), num(p))), "1") << bits;
    // The base need not be reduced first.
    EXPECT_EQ(takeHex(bint_mod_power(bint_add(num(p), num("3")), num("2"), num(p))), "9") << bits;
  }
}

class BintIdentities : public BintFixture {
 protected:
  std::mt19937_64 rng{20261214};
  // Builds digits31 digits of 31 bits, rounded up to whole hexadecimal digits: 1 gives 8 of them.
  // The first is not zero, so b can serve as a divisor in the identities.
  std::string randomHex(int digits31) {
    const int nibbles = (digits31 * 31 + 3) / 4;
    std::string s = rng() & 1 ? "-" : "";
    s += "123456789ABCDEF"[rng() % 15];
    for (int i = 1; i < nibbles; ++i) s += "0123456789ABCDEF"[rng() % 16];
    return s;
  }
};

TEST_F(BintIdentities, ProductsAndQuotientsAgreeAcrossTheKaratsubaThreshold) {
  for (int la : {1, 2, 5, 11, 12, 13, 23, 24, 25, 40, 67, 134}) {
    for (int lb : {1, 11, 12, 13, 30, 67}) {
      SCOPED_TRACE(std::to_string(la) + "x" + std::to_string(lb));
      bint a = num(randomHex(la)), b = num(randomHex(lb)), c = num(randomHex(lb));
      // (a + b)(a - b) = a^2 - b^2
      bint left = bint_multiply(bint_add(bint_copy(a), bint_copy(b)), bint_subtract(bint_copy(a), bint_copy(b)));
      bint right = bint_subtract(bint_multiply(bint_copy(a), bint_copy(a)), bint_multiply(bint_copy(b), bint_copy(b)));
      // The comparison uses up left and right, so both can be assigned again without a release.
      EXPECT_EQ(bint_compare(left, right), 0);
      // a(b + c) = ab + ac
      left = bint_multiply(bint_copy(a), bint_add(bint_copy(b), bint_copy(c)));
      right = bint_add(bint_multiply(bint_copy(a), bint_copy(b)), bint_multiply(bint_copy(a), bint_copy(c)));
      EXPECT_EQ(bint_compare(left, right), 0);
      // (|a||b| + r) / b = |a| (negated for a negative b) and (|a||b| + r) mod |b| = r, 0 <= r < |b|.
      bint absA = bint_is_negative(bint_copy(a)) ? bint_negate(bint_copy(a)) : bint_copy(a);
      bint absB = bint_is_negative(bint_copy(b)) ? bint_negate(bint_copy(b)) : bint_copy(b);
      // c is only a source for some remainder: reduced by |b| it gives an r in range, from which
      // an n with known quotient and remainder is built.
      bint r = bint_mod(bint_copy(c), bint_copy(absB));
      EXPECT_FALSE(bint_is_negative(bint_copy(r)));
      EXPECT_LT(bint_compare(bint_copy(r), bint_copy(absB)), 0);
      // With |a| = 3, b = -5 and r = 2, n is 17, the quotient -3 and the remainder 2.
      bint n = bint_add(bint_multiply(bint_copy(absA), bint_copy(absB)), bint_copy(r));
      bint q = bint_divide(bint_copy(n), bint_copy(b));
      EXPECT_TRUE(isNormalised(q));
      EXPECT_EQ(bint_compare(q, bint_is_negative(bint_copy(b)) ? bint_negate(bint_copy(absA)) : bint_copy(absA)), 0);
      // The last uses of n and r hand over their own references, so neither is released below.
      EXPECT_EQ(bint_compare(bint_mod(n, bint_copy(absB)), r), 0);
      bint_release(absA);
      bint_release(absB);
      bint_release(a);
      bint_release(b);
      bint_release(c);
    }
  }
}

TEST_F(BintFixture, OperationsChangeAnUnsharedFirstOperandInPlace) {
  bint a = num("7FFFFFFF");
  // Only a holds the number, so it is changed where it is and the same pointer comes back, even
  // though the sum, 2^31, needs a second 31-bit digit. From here on a and same stand for one
  // reference, not two.
  bint same = bint_int_add(a, 1);
  EXPECT_EQ(same, a);
  EXPECT_EQ(bintToHex(same), "80000000");

  bint shared = bint_copy(same);
  EXPECT_EQ(shared, same);
  EXPECT_EQ(same->references, 2);
  bint other = bint_negate(shared);  // drops one reference, leaves the shared number alone
  EXPECT_NE(other, same);
  EXPECT_EQ(same->references, 1);
  EXPECT_EQ(bintToHex(same), "80000000");
  EXPECT_EQ(bintToHex(other), "-80000000");
  bint_release(other);
  bint_release(same);
}

TEST_F(BintFixture, ConstantsAreNeverCountedOrChanged) {
  bint zero = huge_int_to_bi(nullptr, 0);
  EXPECT_EQ(zero->references, BINT_CONSTANT);
  EXPECT_EQ(bint_copy(zero), zero);
  EXPECT_EQ(zero->references, BINT_CONSTANT);
  bint one = bint_int_add(zero, 1);  // works on a copy
  EXPECT_NE(one, zero);
  EXPECT_EQ(bintToHex(zero), "0");
  // Releasing a constant more often than it was taken changes nothing, and the last check shows
  // that zero still works.
  bint_release(zero);
  bint_release(zero);
  EXPECT_EQ(takeHex(one), "1");
  EXPECT_EQ(takeHex(huge_int_to_bi(nullptr, 0)), "0");
}

TEST_F(BintFixture, ReleasedNumbersAreReusedFromTheFreeList) {
  const bint_library& lib = bint_state();
  const int32_t live = lib.liveCount;  // the four constants
  bint a = num("123456789ABCDEF0123");
  EXPECT_EQ(lib.liveCount, live + 1);
  bint_release(a);
  EXPECT_EQ(lib.liveCount, live);
  EXPECT_EQ(lib.freeCount, 1);
  // The free list is used before new memory, so b gets the very number that a gave back, with
  // nothing of its old value showing.
  bint b = num("5");
  EXPECT_EQ(b, a);
  EXPECT_EQ(lib.freeCount, 0);
  EXPECT_EQ(takeHex(b), "5");
}

TEST_F(BintFixture, BadArgumentsRecordError6) {
  expectErrorsAtEnd();
  // The lambdas put each call off until the loop, so that its error is read right after it. A
  // refused operation here still returns a usable number, zero, and not a null.
  const struct {
    const char* what;
    bint (*op)();
    const char* result;
  } cases[] = {
      {"divide by zero", [] { return bint_int_divide(num("5"), 0); }, "0"},
      {"divide by a zero number", [] { return bint_divide(num("5"), num("0")); }, "0"},
      {"modulus zero", [] { return bint_mod(num("5"), num("0")); }, "0"},
      {"negative modulus", [] { return bint_mod(num("5"), num("-3")); }, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(takeHex(c.op()), c.result) << c.what;
    EXPECT_EQ(qmoCryptoGetError(), 6) << c.what;
  }
  // A negative exponent is refused too. Only the error and the failure flag are checked; the
  // result is just released.
  bint_release(bint_mod_power(num("5"), num("-3"), num("7")));
  EXPECT_EQ(qmoCryptoGetError(), 6);
  EXPECT_TRUE(bint_failed());
}

TEST_F(BintFixture, ReleasingADeadNumberIsCaught) {
  expectErrorsAtEnd();
  bint a = num("5");
  bint_release(a);
  EXPECT_EQ(qmoCryptoGetError(), 0);
  // A released number stays in the free list, so the library can still see that it is dead.
  bint_release(a);
  EXPECT_EQ(qmoCryptoGetError(), 6);
}

TEST_F(BintFixture, ANumberLeftAliveIsALeak) {
  expectErrorsAtEnd();
  // The pointer is not kept, so one number stays alive and bint_terminate must report it.
  num("5");
  EXPECT_FALSE(bint_terminate());
  EXPECT_EQ(qmoCryptoGetError(), 6);
  bint_initialize();
}

TEST_F(BintFixture, AFailedAllocationPassesTheFailureOn) {
  expectErrorsAtEnd();
  bint a = num("123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
  // Set after a is built, so that the failure falls inside the multiplication.
  qmoMemoryFailNextOSAllocations(1);
  bint product = bint_multiply(bint_copy(a), bint_copy(a));
  EXPECT_EQ(product, nullptr);
  EXPECT_TRUE(bint_failed());
  EXPECT_EQ(qmoCryptoGetError(), 6);
  EXPECT_EQ(bint_add(product, bint_copy(a)), nullptr);  // a failed step stays failed
  EXPECT_FALSE(bint_is_zero(product));
  // Even two failed results do not compare as equal, so a failed calculation cannot pass for a
  // match.
  EXPECT_EQ(bint_compare(product, nullptr), 1);  // never equal, never smaller
  EXPECT_EQ(bint_compare(product, bint_copy(a)), 1);
  bint_release(a);
  qmoMemoryClearOutOfMemory();
  // The failure still counts when the library shuts down, though a has been released.
  EXPECT_FALSE(bint_terminate());
  bint_initialize();
}

}  // namespace
