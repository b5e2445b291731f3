// SHA-1 digests: the standard vectors, a missing digest buffer, padding around the block edge, the bit count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/crypto/crypto_internal.h"
#include "tests/crypto/crypto_fixture.h"

namespace {

using quillon::test::CryptoFixture;

// Compares SHA-1 digests, written as lowercase hex, with known constants. The fixture tests go
// through the qmoCrypto one-shot and context calls and check their return codes, while the plain
// tests drive SHA1Init, SHA1Update and SHA1Final on a local context, which lets one of them set
// the bit count directly.
std::string hex(const uint8_t* d, size_t n) {
  std::string s;
  // Room for two hex digits and the terminating NUL that snprintf writes for each byte.
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The input hashed is message repeated repeat times; digest is lowercase because it is compared
// with the text hex() builds.
struct Vector {
  std::string message;
  size_t repeat;
  const char* digest;
};

// FIPS 180-1 and the common extra vectors.
const Vector kVectors[] = {
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"The quick brown fox jumps over the lazy dog", 1, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    {"0123456701234567012345670123456701234567012345670123456701234567", 10,
     "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
};

TEST_F(CryptoFixture, Sha1MatchesTheStandardVectors) {
  for (const Vector& v : kVectors) {
    std::string message;
    for (size_t i = 0; i < v.repeat; ++i) message += v.message;
    uint8_t digest[20] = {};
    ASSERT_EQ(qmoCryptoSha1(bytes(message), uint32_t(message.size()), digest), 0);
    EXPECT_EQ(hex(digest, 20), v.digest) << v.message.substr(0, 16) << " x" << v.repeat;

    // The same through a context, fed in uneven pieces.
    qmoSHA1* c = qmoCryptoSha1Init();
    ASSERT_NE(c, nullptr);
    // step runs 1, 4, 13, 40, 121, 364, 93 and so on, within 1 to 1000, so pieces start at varying
    // block offsets; n clips the last one. For "abc" the pieces are 1 and 2 bytes, and the empty
    // message gets no update at all.
    for (size_t at = 0, step = 1; at < message.size(); at += step, step = step * 3 % 1000 + 1) {
      const size_t n = std::min(step, message.size() - at);
      ASSERT_EQ(qmoCryptoSha1Update(c, bytes(message) + at, uint32_t(n)), 0);
    }
    uint8_t incremental[20] = {};
    ASSERT_EQ(qmoCryptoSha1Final(c, incremental), 0);
    EXPECT_EQ(hex(incremental, 20), v.digest);
  }
}

TEST_F(CryptoFixture, Sha1WithoutADigestBufferIsRefused) {
  EXPECT_EQ(qmoCryptoSha1(bytes("abc"), 3, nullptr), 1);
  EXPECT_EQ(qmoCryptoGetError(), 1);
  uint8_t digest[20];
  EXPECT_EQ(qmoCryptoSha1(nullptr, 10, digest), 0);  // no data: the empty message
  EXPECT_EQ(hex(digest, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, PaddingLengthsAroundTheBlockEdge) {
  // Messages of 55, 56, 63, 64 and 65 bytes need one or two padding blocks.
  const struct {
    // SHA-1 appends a 0x80 byte and an 8-byte bit length: 55 + 9 = 64 fills one block exactly,
    // while 56 + 9 = 65 spills into a second.
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"}, {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"}, {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
  };
  for (const auto& c : cases) {
    const std::string m(c.length, 'a');
    qmoSHA1 ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, bytes(m), uint32_t(m.size()));
    uint8_t d[20];
    SHA1Final(&ctx, d);
    EXPECT_EQ(hex(d, 20), c.digest) << c.length;
  }
}

TEST(Sha1, TheBitCountCarriesIntoItsHighWord) {
  qmoSHA1 ctx;
  SHA1Init(&ctx);
  ctx.count[0] = 0xFFFFFFF8u;  // one byte short of 2^32 bits
  const uint8_t b[3] = {1, 2, 3};
  // 3 bytes add 24 bits: 0xFFFFFFF8 + 24 = 2^32 + 16, so the low word wraps to 16 and 1 carries
  // into the high word.
  SHA1Update(&ctx, b, 3);
  EXPECT_EQ(ctx.count[0], 16u);
  EXPECT_EQ(ctx.count[1], 1u);
}

}  // namespace
