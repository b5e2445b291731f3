// The big-integer operations against OpenSSL's BIGNUM on random operands.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <string>

#include "tests/crypto/crypto_fixture.h"

namespace {

using quillon::test::BintFixture;
using quillon::test::bintFromHex;
using quillon::test::bintToHex;
using quillon::test::isNormalised;

// Runs each bint operation and its OpenSSL counterpart on the same random numbers and compares the
// results as hexadecimal text. expectSame checks that the bint is normalised, compares it and
// releases it. The bint operations use up their operands, so these are built anew or copied for
// each call, while the BIGNUMs are kept and freed by smart pointers. The generator has a fixed
// seed, so a failure can be repeated, and the loops end at the first one.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn bnFromHex(const std::string& hex) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, hex.c_str());
  return Bn(b);
}

std::string bnHex(const BIGNUM* b) {
  char* s = BN_bn2hex(b);
  std::string out(s);
  OPENSSL_free(s);
  // OpenSSL writes whole bytes; drop a leading zero nibble.
  const size_t at = out[0] == '-' ? 1 : 0;
  // 0A becomes A and -0F becomes -F, while a lone 0 has no digit to spare and stays.
  if (out.size() > at + 1 && out[at] == '0') out.erase(at, 1);
  return out;
}

class BintAgainstOpenSsl : public BintFixture {
 protected:
  std::mt19937_64 rng{4242};
  std::unique_ptr<BN_CTX, CtxFree> ctx{BN_CTX_new()};

  // digits31 counts 31-bit digits: 2 gives between 32 and 62 bits, rounded up to whole hexadecimal
  // digits. The first one is not zero, so the number really has that length and a divisor built
  // here cannot be zero.
  std::string randomHex(int digits31, bool allowNegative = true) {
    const int bits = digits31 * 31 - int(rng() % 31);
    std::string s = allowNegative && (rng() & 1) ? "-" : "";
    const int nibbles = (bits + 3) / 4;
    s += "123456789ABCDEF"[rng() % 15];
    for (int i = 1; i < nibbles; ++i) {
      // Runs of F and 0 exercise the carries.
      const uint64_t kind = rng() % 8;
      s += kind == 0 ? 'F' : kind == 1 ? '0' : "0123456789ABCDEF"[rng() % 16];
    }
    return s;
  }

  // Compares a result (released here) with OpenSSL's.
  void expectSame(bint got, const BIGNUM* want, const std::string& what) {
    ASSERT_NE(got, nullptr) << what;
    EXPECT_TRUE(isNormalised(got)) << what;
    EXPECT_EQ(bintToHex(got), bnHex(want)) << what;
    bint_release(got);
  }
};

// Lengths in 31-bit digits, tried in pairs, so that very unequal operands such as 1 by 265 meet
// too.
const int kSizes[] = {1, 2, 3, 10, 11, 12, 13, 22, 23, 24, 25, 45, 46, 47, 67, 68, 100, 133, 134, 135, 265};

TEST_F(BintAgainstOpenSsl, AddSubtractMultiply) {
  Bn r(BN_new());
  for (int la : kSizes)
    for (int lb : kSizes) {
      const std::string a = randomHex(la), b = randomHex(lb);
      const std::string what = a + " , " + b;
      Bn x = bnFromHex(a), y = bnFromHex(b);
      BN_add(r.get(), x.get(), y.get());
      expectSame(bint_add(bintFromHex(a), bintFromHex(b)), r.get(), "add " + what);
      BN_sub(r.get(), x.get(), y.get());
      expectSame(bint_subtract(bintFromHex(a), bintFromHex(b)), r.get(), "sub " + what);
      BN_mul(r.get(), x.get(), y.get(), ctx.get());
      expectSame(bint_multiply(bintFromHex(a), bintFromHex(b)), r.get(), "mul " + what);
      if (HasFailure()) return;
    }
}

TEST_F(BintAgainstOpenSsl, SquaresAcrossTheKaratsubaThreshold) {
  Bn r(BN_new());
  for (int n = 1; n <= 300; n += (n < 40 ? 1 : 17)) {
    const std::string a = randomHex(n);
    Bn x = bnFromHex(a);
    BN_sqr(r.get(), x.get(), ctx.get());
    bint v = bintFromHex(a);
    // Both operands are the same number with two references, so the product may not be built over
    // either of them.
    expectSame(bint_multiply(bint_copy(v), v), r.get(), "square " + a);
    if (HasFailure()) return;
  }
}

TEST_F(BintAgainstOpenSsl, DivideAndMod) {
  Bn q(BN_new()), rem(BN_new()), mod(BN_new());
  for (int la : kSizes)
    for (int lb : kSizes) {
      if (lb > la + 2) continue;
      const std::string a = randomHex(la), b = randomHex(lb);
      const std::string what = a + " , " + b;
      Bn x = bnFromHex(a), y = bnFromHex(b);
      BN_div(q.get(), rem.get(), x.get(), y.get(), ctx.get());  // truncates toward zero
      expectSame(bint_divide(bintFromHex(a), bintFromHex(b)), q.get(), "div " + what);
      // bint_mod takes only a positive modulus, so the sign is dropped on both sides. BN_nnmod
      // gives a remainder that is not negative: -5 mod 7 is 2.
      BN_set_negative(y.get(), 0);
      BN_nnmod(mod.get(), x.get(), y.get(), ctx.get());
      const std::string positive = b[0] == '-' ? b.substr(1) : b;
      expectSame(bint_mod(bintFromHex(a), bintFromHex(positive)), mod.get(), "mod " + what);
      if (HasFailure()) return;
    }
}

TEST_F(BintAgainstOpenSsl, SmallOperands) {
  Bn r(BN_new()), s(BN_new()), rem(BN_new());
  for (int la : kSizes) {
    const std::string a = randomHex(la);
    const int32_t small = int32_t(rng());
    const int64_t wide = int64_t(rng());
    Bn x = bnFromHex(a);
    // BN_set_word takes a magnitude, and the sign is set apart. Widening before negating matters
    // for -2^31, whose magnitude does not fit in 32 signed bits.
    BN_set_word(s.get(), small < 0 ? uint64_t(-int64_t(small)) : uint64_t(small));
    BN_set_negative(s.get(), small < 0);
    BN_add(r.get(), x.get(), s.get());
    expectSame(bint_int_add(bintFromHex(a), small), r.get(), "int_add " + a);
    BN_mul(r.get(), x.get(), s.get(), ctx.get());
    expectSame(bint_int_multiply(bintFromHex(a), small), r.get(), "int_multiply " + a);
    BN_div(r.get(), rem.get(), x.get(), s.get(), ctx.get());
    expectSame(bint_int_divide(bintFromHex(a), small), r.get(), "int_divide " + a);
    // Subtracting as unsigned gives 2^63 for the lowest 64-bit value, where a signed negation
    // would overflow.
    BN_set_word(s.get(), wide < 0 ? 0 - uint64_t(wide) : uint64_t(wide));
    BN_set_negative(s.get(), wide < 0);
    BN_div(r.get(), rem.get(), x.get(), s.get(), ctx.get());
    expectSame(bint_int_divide(bintFromHex(a), wide), r.get(), "int_divide 64 " + a);
    BN_copy(r.get(), x.get());
    // The shift works on the magnitude, so halves are cut toward zero: -5 becomes -2.
    BN_rshift1(r.get(), r.get());
    expectSame(bint_half(bintFromHex(a)), r.get(), "half " + a);
    if (HasFailure()) return;
  }
}

TEST_F(BintAgainstOpenSsl, ModularPowers) {
  Bn r(BN_new());
  for (int bits : {31, 62, 341, 372, 1024, 2048}) {
    for (int round = 0; round < (bits > 1024 ? 2 : 5); ++round) {
      // Rounds up, so 1024 bits give 34 digits. The base gets one digit more than the modulus, so
      // that it generally has to be reduced, and round 0 takes a short exponent.
      const int digits = (bits + 30) / 31;
      const std::string m = randomHex(digits, false), base = randomHex(digits + 1, false),
                        e = randomHex(round == 0 ? 1 : digits, false);
      Bn bm = bnFromHex(m), bb = bnFromHex(base), be = bnFromHex(e);
      BN_mod_exp(r.get(), bb.get(), be.get(), bm.get(), ctx.get());
      expectSame(bint_mod_power(bintFromHex(base), bintFromHex(e), bintFromHex(m)), r.get(), "pow mod " + m);
      if (HasFailure()) return;
    }
  }
}

// Odd moduli with the base below them, at the word edges of the 64-bit arithmetic the
// power of such moduli runs in, and at the largest modulus a signature may have.
TEST_F(BintAgainstOpenSsl, ModularPowersOfOddModuliAtWordEdges) {
  Bn r(BN_new());
  for (int bits : {2, 31, 63, 64, 65, 127, 128, 129, 2047, 2048, 8192}) {
    for (const char* exponent : {"1", "2", "3", "10001", "FFFFFFFFFFFFFFFF1"}) {
      Bn m = bnFromHex(randomHex(bits / 31 + 1, false)), base = bnFromHex(randomHex(bits / 31 + 1, false)),
         e = bnFromHex(exponent);
      // Masking cuts the number to the wanted length, the top bit makes that length exact and bit
      // 0 makes it odd; with 2 bits the modulus is therefore 3.
      BN_mask_bits(m.get(), bits);
      BN_set_bit(m.get(), bits - 1);
      BN_set_bit(m.get(), 0);
      BN_mod(base.get(), base.get(), m.get(), ctx.get());
      BN_mod_exp(r.get(), base.get(), e.get(), m.get(), ctx.get());
      expectSame(bint_mod_power(bintFromHex(bnHex(base.get())), bintFromHex(exponent), bintFromHex(bnHex(m.get()))),
                 r.get(), "pow mod " + std::to_string(bits) + " bits ^" + exponent);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
