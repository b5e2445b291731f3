// SHA-1 against OpenSSL on random messages fed in random pieces.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/crypto/crypto_fixture.h"

namespace {

using quillon::test::CryptoFixture;

// Hashes 300 pseudo-random messages three ways, with OpenSSL's SHA1, through an incremental
// context and in one call, and requires equal digests. The fixed seed and the length and round in
// the failure text help to find a failing message again.
TEST_F(CryptoFixture, Sha1MatchesOpenSslAtRandomSplitPoints) {
  std::mt19937 rng(180);
  for (int round = 0; round < 300; ++round) {
    const size_t length = round < 200 ? rng() % 300 : rng() % 20000;
    std::vector<uint8_t> message(length);
    for (auto& b : message) b = uint8_t(rng());
    uint8_t expected[SHA_DIGEST_LENGTH];
    SHA1(message.data(), message.size(), expected);

    qmoSHA1* c = qmoCryptoSha1Init();
    ASSERT_NE(c, nullptr);
    size_t at = 0;
    while (at < length) {
      // The piece can be 0, which leaves at unchanged and so also tries an empty update; pieces
      // over 64 bytes cross a SHA-1 block edge.
      const size_t piece = std::min<size_t>(length - at, rng() % (rng() % 4 == 0 ? 200 : 70));
      ASSERT_EQ(qmoCryptoSha1Update(c, message.data() + at, uint32_t(piece)), 0);
      at += piece;
    }
    uint8_t digest[20];
    ASSERT_EQ(qmoCryptoSha1Final(c, digest), 0);
    ASSERT_EQ(std::memcmp(digest, expected, 20), 0) << "length " << length << " round " << round;

    uint8_t oneShot[20];
    ASSERT_EQ(qmoCryptoSha1(message.data(), uint32_t(length), oneShot), 0);
    ASSERT_EQ(std::memcmp(oneShot, expected, 20), 0) << "length " << length;
  }
}

}  // namespace
