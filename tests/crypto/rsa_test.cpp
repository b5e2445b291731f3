// The RSA signature check: fixed keys and the signature block checked byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "tests/crypto/crypto_fixture.h"

namespace {

using quillon::test::bytesFromHex;
using quillon::test::CryptoFixture;
using Bytes = std::vector<uint8_t>;

// Fifteen bytes; with the 20 of the digest the tail of a block in DigestInfo form has 35.
const Bytes kDigestInfo = bytesFromHex("3021300906052B0E03021A05000414");
const Bytes kHash = bytesFromHex("26666E1358CD0286ABCADD41898E0A85B38B75BF");  // SHA-1 of "quillon signed image"

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 00 01 FF.. 00 || tail, k bytes, with the block-type byte given.
Bytes block(size_t k, const Bytes& tail, uint8_t type = 0x01) {
  // The header is already two bytes, so the resize to k - 1 - tail adds k - 3 - tail bytes of FF:
  // for k = 64 and a bare 20-byte hash, 41. A tail longer than k - 3 would cut the header.
  Bytes b = {0x00, type};
  b.resize(k - 1 - tail.size(), 0xFF);
  b.push_back(0x00);
  return cat({b, tail});
}

// Passes the buffers with their exact sizes, so leading zeros count towards each length. 0 means
// accepted, 1 refused.
int32_t verify(const Bytes& sig, const Bytes& hash, const Bytes& n, const Bytes& e) {
  return qmoCryptoVerifyRsa(sig.data(), uint32_t(sig.size()), hash.data(), uint32_t(hash.size()), n.data(),
                            uint32_t(n.size()), e.data(), uint32_t(e.size()));
}

// Looks for leftover big integers after each test, so the refusing paths are held to the same
// cleanup as the accepting ones.
class RsaCheck : public CryptoFixture {
 protected:
  void TearDown() override {
    // Every number of a check is gone when it returns.
    EXPECT_EQ(bint_state().liveCount, 0);
    EXPECT_EQ(bint_state().live, nullptr);
    EXPECT_EQ(bint_state().free, nullptr);
    CryptoFixture::TearDown();
  }
};

// Signatures made once, outside the tests, with two 1024-bit keys; only the public
// halves are kept here.
TEST_F(RsaCheck, FixedKeysVerifyBothForms) {
  // Each key signs the same kHash twice, once with the DigestInfo and once bare, so both forms are
  // tried with a small and a larger exponent.
  const struct {
    const char* exponent;
    const char* modulus;
    const char* withDigestInfo;
    const char* bare;
  } keys[] = {
      {"03",
       "BD891EC50BADFC362F88F2B1332B97954BA9CC042E4B8B38E080D99572A722D63DD118715F7E655D88F491EE7791E014460648EAA01AE7774C6C60D5A4F90D715C8BB23BB711200452670C6D8D6027BA988455E885EE0E790B439536DDF18BBBE563E192EEEB97AE772D60AB86B4890979E2C7DDB6C8232A3D8F14D68C61D679",
       "A2EF567131A9AEA6E944E0F1F263909C6A244DDEF4DDF66095DA799C0E96F5D1890AC7AF17EEFF13287A3FA0BFB091F47D88994CE602DCCF8F8DA4A252FFA849822179BE684FBAAC598CC690661CD80192FEEAE34638225BC7E7E838CAA1933619741FD58DE5BA814ECC5D158D7745364F397717FC0A1396F660C4D313C43116",
       "1F966631654611059392E8FE0B4C40AF47347D5AE6F1F85232BC02DA9DFBBDA73E3B3557AF27F2E55AC255D23624285AF6C39CEAB7326E259588C8C29D2006968F58E6F3619F0FEBB7BD416F2C4F5A12CE440C5E9A3E1D7915AD47A0556ED9ACC0EA67FA8A80C555DC3154FF3872DD5B970338D05DD5B31657AEDF5CF939BCA9"},
      {"010001",
       "BC104DA3E93734737C50F67856A93B2591B98E89BBED522ADDF6EA326D29220FD70091FB42B520B5B6E9150FCBBF41D3BFF190D9960ED5A69CCF2B6CAA4052DC4A8B4B5F8418E918290C1EDCEEAF9FA4D9CC4154AEF2D1AB0BC1AD5AA7A13AA260C2537CF56DD5E1E6CF8A5E7760863C5DCD4347AED716A9550F5ABCF86972C5",
       "A554B99D19A62ED212B67DD4A0CF7EBBE3EC022BF1C212E6327732F83DE84A1B7897D354343BB759A4CDEB9609817CB4C56C93DB570F54EE04661E2BEC548496331B0FE9FC399EE273679E275D83B51C6ED3BC1E7970D5BF54CAC57C76582D96499E38E0E5F41BA5DF843BAE3A1B5CF13E87E577E0610C30A89C356223CD8853",
       "6744AA3A97477D90E6BA35DDE605E32B67FE2866730275BF581A2D1794814E13C8E55D4B01BFB0367373131780CE767E4354BEB535EDBD912543BE1259EE66664561AD09838522EA663C8C54AA38B2CC9072288288D529CF91840EFF1490577C488620FA9A0A05F979AE1D1DDF9B5FB0F647B539611AA72CE63CA5C584E49687"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.exponent);
    const Bytes n = bytesFromHex(k.modulus), e = bytesFromHex(k.exponent);
    EXPECT_EQ(verify(bytesFromHex(k.withDigestInfo), kHash, n, e), 0);
    EXPECT_EQ(verify(bytesFromHex(k.bare), kHash, n, e), 0);
    Bytes otherHash = kHash;
    // One changed bit in the last byte must be enough to refuse both signatures.
    otherHash[19] ^= 1;
    EXPECT_EQ(verify(bytesFromHex(k.withDigestInfo), otherHash, n, e), 1);
    EXPECT_EQ(verify(bytesFromHex(k.bare), otherHash, n, e), 1);
    EXPECT_EQ(qmoCryptoGetError(), 0);
  }
}

// With the exponent 1 the signature is the block itself, so the block checks can be
// driven byte by byte. The modulus 7F FF .. FF lets s + n keep the modulus length.
class RsaBlocks : public RsaCheck {
 protected:
  // The value is 2^(8k-1) - 1. A block starting 00 01 lies far below it, so the reduction leaves
  // the block as it is.
  static Bytes modulus(size_t k) {
    Bytes n(k, 0xFF);
    n[0] = 0x7F;
    return n;
  }
  const Bytes one_ = {0x01};
  int32_t check(const Bytes& sig, size_t k, const Bytes& hash = kHash) { return verify(sig, hash, modulus(k), one_); }
};

// The last size, 1024 bytes, is the longest modulus the check takes.
TEST_F(RsaBlocks, WellFormedBlocksAreAccepted) {
  for (size_t k : {64, 128, 256, 1024}) {
    EXPECT_EQ(check(block(k, cat({kDigestInfo, kHash})), k), 0) << k;
    EXPECT_EQ(check(block(k, kHash), k), 0) << k;
  }
  EXPECT_EQ(qmoCryptoGetError(), 0);
}

TEST_F(RsaBlocks, BadBlocksAreRefused) {
  const size_t k = 128;
  const Bytes good = block(k, cat({kDigestInfo, kHash}));
  Bytes flipped = good;
  // The digest fills the last 20 bytes, indices 108 to 127, so index 123 lies inside it.
  flipped[k - 5] ^= 0x10;
  // Indices 2 to 9 still hold eight FF bytes, enough for the padding rule. What must fail is the
  // 117 bytes left as data, which match neither form.
  Bytes shortPadding = good;
  shortPadding[10] = 0x00;  // the FF run ends early and the rest moves into the data
  Bytes noSeparator = good;
  // The separator sits just before the 35-byte tail, at index 92. With FF there, the run ends at
  // the first DigestInfo byte, which isn't zero.
  noSeparator[k - 36] = 0xFF;
  const Bytes sha256Info = bytesFromHex("3031300D060960864801650304020105000420");
  Bytes sPlusN(k);
  {
    const Bytes n = modulus(k);
    unsigned carry = 0;
    // Adds from the last byte to the first, carrying by hand. The second byte gives 01 + FF, which
    // carries, and the first then becomes 00 + 7F + 1 = 80, so the sum still fits in k bytes.
    for (size_t i = k; i-- > 0;) {
      const unsigned v = unsigned(good[i]) + n[i] + carry;
      sPlusN[i] = uint8_t(v);
      carry = v >> 8;
    }
    ASSERT_EQ(carry, 0u);
  }
  // With exponent 1 the s + n case would reduce to the good block, and s = n to zero; the extra
  // leading zero keeps the value and changes only the length.
  const struct {
    const char* what;
    Bytes signature;
  } cases[] = {
      {"flipped hash byte", flipped},
      {"short padding", shortPadding},
      {"no zero byte after the padding", noSeparator},
      {"block type 2", block(k, cat({kDigestInfo, kHash}), 0x02)},
      {"block type 0", block(k, cat({kDigestInfo, kHash}), 0x00)},
      {"trailing bytes", block(k, cat({kDigestInfo, kHash, {0x00, 0x00}}))},
      {"trailing bytes, bare", block(k, cat({kHash, {0xAB}}))},
      {"another digest's DigestInfo", block(k, cat({sha256Info, kHash, Bytes(12, 0)}))},
      {"DigestInfo with the wrong length byte", block(k, cat({bytesFromHex("3021300906052B0E03021A05000415"), kHash}))},
      {"s + n", sPlusN},
      {"s = n", modulus(k)},
      {"a byte short", Bytes(good.begin() + 1, good.end())},
      {"a leading zero more", cat({{0x00}, good})},
      {"all zero", Bytes(k, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.signature, k), 1) << c.what;
  // A refused block is an ordinary answer and records no error.
  EXPECT_EQ(qmoCryptoGetError(), 0);
}

// Header and separator take 3 bytes, so a 35-byte tail leaves k - 38 and a 20-byte one k - 23.
// Sizes 46 and 31 give exactly eight padding bytes, 45 and 30 give seven.
TEST_F(RsaBlocks, ThePaddingRunMustHaveEightBytes) {
  // DigestInfo form: k - 38 padding bytes; bare form: k - 23.
  EXPECT_EQ(check(block(46, cat({kDigestInfo, kHash})), 46), 0);
  EXPECT_EQ(check(block(45, cat({kDigestInfo, kHash})), 45), 1);
  EXPECT_EQ(check(block(31, kHash), 31), 0);
  EXPECT_EQ(check(block(30, kHash), 30), 1);
  EXPECT_EQ(check(block(23, kHash), 23), 1);  // no padding at all
  // The smallest layout, with neither padding nor data, beside a one-byte hash.
  EXPECT_EQ(check(Bytes{0x00, 0x01, 0x00}, 3, Bytes{0x00}), 1);
}

// Each block is well formed around the very bytes passed as the hash, 16 or 21 of them, so only
// the digest length can refuse it. The last line shows that a 20-byte one passes at the same size.
TEST_F(RsaBlocks, OnlyTwentyByteDigestsAreAccepted) {
  const Bytes md5 = bytesFromHex("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(check(block(128, md5), 128, md5), 1);
  const Bytes longer = cat({kHash, {0x01}});
  EXPECT_EQ(check(block(128, longer), 128, longer), 1);
  EXPECT_EQ(check(block(128, cat({kDigestInfo, kHash})), 128, kHash), 0);
}

// 1024 bytes are 8192 bits. The block one byte longer is just as well formed, so size alone
// refuses it, and without an error being recorded.
TEST_F(RsaBlocks, ModuliAbove8192BitsAreRefused) {
  EXPECT_EQ(check(block(1024, kHash), 1024), 0);
  EXPECT_EQ(check(block(1025, kHash), 1025), 1);
  EXPECT_EQ(qmoCryptoGetError(), 0);
}

// The exponent may be as long as the modulus without its leading zero bytes, no longer:
// a longer one is refused before any arithmetic, with error 1.
TEST_F(RsaBlocks, ExponentsLongerThanTheModulusAreRefused) {
  const size_t k = 64;
  // paddedN is 65 bytes long with 64 significant ones. The signature must match the full 65, while
  // the exponent is measured against the 64.
  const Bytes n = modulus(k), paddedN = cat({{0x00}, modulus(k)});
  // The number 1 written in length bytes. Its value never changes, so accepted and refused cases
  // differ only in the exponent's length.
  const auto one = [](size_t length) {
    Bytes e(length, 0x00);
    e.back() = 0x01;
    return e;
  };
  const struct {
    const char* what;
    Bytes signature, modulus, exponent;
    int32_t result, error;
  } cases[] = {
      {"as long as the modulus", block(k, kHash), n, one(k), 0, 0},
      {"a byte longer", block(k, kHash), n, one(k + 1), 1, 1},
      {"a byte longer, every bit set", block(k, kHash), n, Bytes(k + 1, 0xFF), 1, 1},
      {"as long as a zero-led modulus's significant bytes", block(k + 1, kHash), paddedN, one(k), 0, 0},
      {"as long as a zero-led modulus", block(k + 1, kHash), paddedN, one(k + 1), 1, 1},
  };
  // Reading the error also clears it, so each case sees only its own.
  for (const auto& c : cases) {
    EXPECT_EQ(verify(c.signature, kHash, c.modulus, c.exponent), c.result) << c.what;
    EXPECT_EQ(qmoCryptoGetError(), c.error) << c.what;
  }
}

TEST_F(RsaBlocks, MissingArgumentsRecordError1) {
  const Bytes sig = block(64, kHash), n = modulus(64);
  const uint8_t* p[] = {sig.data(), kHash.data(), n.data(), one_.data()};
  const uint32_t len[] = {64, 20, 64, 1};
  // Rounds 0 to 3 make one pointer null, and rounds 4 to 7 set one length to zero; round 5, for
  // example, drops the hash length. The other arguments stay valid, so the refusal comes from the
  // one dropped.
  for (int drop = 0; drop < 8; ++drop) {
    const uint8_t* q[4] = {p[0], p[1], p[2], p[3]};
    uint32_t l[4] = {len[0], len[1], len[2], len[3]};
    if (drop < 4) q[drop] = nullptr;
    else l[drop - 4] = 0;
    EXPECT_EQ(qmoCryptoVerifyRsa(q[0], l[0], q[1], l[1], q[2], l[2], q[3], l[3]), 1) << drop;
    EXPECT_EQ(qmoCryptoGetError(), 1) << drop;
  }
}

TEST_F(RsaBlocks, BigIntegerFailuresRefuseTheSignature) {
  // A zero modulus has no significant bytes, so every exponent is too long for it.
  EXPECT_EQ(verify(Bytes(64, 0), kHash, Bytes(64, 0), one_), 1);
  // Error 1 shows that the exponent length rule refused it, before any division by zero could
  // arise.
  EXPECT_EQ(qmoCryptoGetError(), 1);
  // Out of memory inside the check.
  for (uint32_t failures : {1u, 3u, 1000u}) {
    qmoMemoryFailNextOSAllocations(failures);
    EXPECT_EQ(check(block(128, kHash), 128), 1) << failures;
    // Takes back failures not used up, as with 1000, and clears the out-of-memory state, so that
    // the next round and the final check don't inherit them.
    qmoMemoryFailNextOSAllocations(0);
    qmoMemoryClearOutOfMemory();
    EXPECT_EQ(qmoCryptoGetError(), 6) << failures;
  }
  EXPECT_EQ(check(block(128, kHash), 128), 0);  // and the next check is clean again
}

}  // namespace
