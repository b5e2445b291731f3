// The signature check against keys and signatures made by OpenSSL at test time.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/crypto/crypto_fixture.h"

namespace {

using quillon::test::bytesFromHex;
using quillon::test::CryptoFixture;
using Bytes = std::vector<uint8_t>;

// A test key in the two shapes the tests need: n and e as big-endian bytes for the check, bn and
// bd as OpenSSL numbers for work on raw blocks. Copying a Key copies only the pointers; the
// entries in keys() own them until TearDownTestSuite frees them.
struct Key {
  int bits = 0;
  unsigned long exponent = 0;
  EVP_PKEY* pkey = nullptr;
  Bytes n, e;
  BIGNUM *bn = nullptr, *bd = nullptr;
};

std::vector<Key>& keys() {
  static std::vector<Key> k;
  return k;
}

// Big-endian, filled with zeros on the left up to length, which must be at least the number's own
// byte count.
Bytes bnBytes(const BIGNUM* b, size_t length) {
  Bytes out(length);
  BN_bn2binpad(b, out.data(), int(length));
  return out;
}

// The private halves live only in this process: the key files are removed once read.
bool makeKeys() {
  // mkdtemp writes the unique name into this array, so it must be writable and must outlive dir,
  // which points into it.
  char dirTemplate[] = "/tmp/quillon-rsa-XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (dir == nullptr) return false;
  bool ok = true;
  // The 1028-bit modulus takes 129 bytes with only four bits used in the first, the spare room
  // SignaturePlusModulusIsRefused needs; the other sizes fill their top byte.
  const struct {
    int bits;
    unsigned long e;
  } wanted[] = {{1024, 3}, {1024, 65537}, {2048, 3}, {2048, 65537}, {4096, 3}, {4096, 65537}, {1028, 65537}};
  for (const auto& w : wanted) {
    const std::string path = std::string(dir) + "/k" + std::to_string(w.bits) + "_" + std::to_string(w.e) + ".pem";
    const std::string cmd = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(w.bits) +
                            " -pkeyopt rsa_keygen_pubexp:" + std::to_string(w.e) + " -out " + path + " 2>/dev/null";
    // A failure breaks out of the loop instead of returning, so that the directory with the
    // private keys is still removed below.
    if (std::system(cmd.c_str()) != 0) {
      ok = false;
      break;
    }
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
      ok = false;
      break;
    }
    Key key;
    key.bits = w.bits;
    key.exponent = w.e;
    key.pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    // With a null BIGNUM pointer the getter allocates the number, and the caller has to free it.
    if (key.pkey == nullptr || !EVP_PKEY_get_bn_param(key.pkey, OSSL_PKEY_PARAM_RSA_N, &key.bn) ||
        !EVP_PKEY_get_bn_param(key.pkey, OSSL_PKEY_PARAM_RSA_D, &key.bd)) {
      ok = false;
      break;
    }
    const size_t k = size_t(BN_num_bytes(key.bn));
    key.n = bnBytes(key.bn, k);
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key.pkey, OSSL_PKEY_PARAM_RSA_E, &e);
    key.e = bnBytes(e, size_t(BN_num_bytes(e)));
    BN_free(e);
    keys().push_back(key);
  }
  std::filesystem::remove_all(dir);
  return ok;
}

// OpenSSL's PKCS#1 v1.5 signature of a SHA-1 digest, with or without the DigestInfo.
Bytes opensslSign(const Key& key, const Bytes& digest, bool withDigestInfo) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.pkey, nullptr);
  Bytes sig(key.n.size());
  size_t length = sig.size();
  // Without a signature digest set, OpenSSL pads the 20 bytes as they are, which gives the bare
  // form; with SHA-1 set it puts the DigestInfo in front. These calls report failure as zero or a
  // negative value, hence the comparisons with 0. A failure ends as an empty signature, which the
  // callers' size checks catch.
  bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
            (!withDigestInfo || EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) > 0) &&
            EVP_PKEY_sign(ctx, sig.data(), &length, digest.data(), digest.size()) > 0;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return {};
  sig.resize(length);
  return sig;
}

// The raw private operation on a hand-made block.
Bytes rawSign(const Key& key, const Bytes& block) {
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* m = BN_bin2bn(block.data(), int(block.size()), nullptr);
  BIGNUM* s = BN_new();
  // Computes block^d mod n, so raising the result to e gives the block back. That holds only for a
  // block below n, which a leading 00 byte ensures here because n has none.
  BN_mod_exp(s, m, key.bd, key.bn, ctx);
  // The result can be shorter than the modulus, and the check wants the full length, so it is
  // padded.
  Bytes out = bnBytes(s, key.n.size());
  BN_free(s);
  BN_free(m);
  BN_CTX_free(ctx);
  return out;
}

// Answers 0 for an accepted signature and 1 for a refused one.
int32_t verify(const Bytes& sig, const Bytes& hash, const Key& key) {
  return qmoCryptoVerifyRsa(sig.data(), uint32_t(sig.size()), hash.data(), uint32_t(hash.size()), key.n.data(),
                            uint32_t(key.n.size()), key.e.data(), uint32_t(key.e.size()));
}

// Hashed by OpenSSL, so a fault in the module's own SHA-1 can't hide in these tests.
Bytes sha1(const std::string& text) {
  Bytes d(20);
  SHA1(reinterpret_cast<const uint8_t*>(text.data()), text.size(), d.data());
  return d;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds 00, type, FF padding, 00, tail in exactly k bytes. For k = 128 and a 35-byte tail, the
// resize to 92 leaves 90 FF bytes, then come the zero and the tail. The tail may have at most k -
// 3 bytes, or the resize would cut into the header.
Bytes block(size_t k, const Bytes& tail, uint8_t type = 0x01) {
  Bytes b = {0x00, type};
  b.resize(k - 1 - tail.size(), 0xFF);
  b.push_back(0x00);
  return cat({b, tail});
}

// Fifteen bytes that stand before the 20-byte SHA-1 digest, making a 35-byte tail.
const Bytes kDigestInfo = bytesFromHex("3021300906052B0E03021A05000414");

// The keys are made once and shared by the tests of the suite, which only read them. After each
// test no big integer may be left, in use or on the free list, whether signatures were accepted or
// refused.
class RsaAgainstOpenSsl : public CryptoFixture {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(makeKeys()) << "openssl could not make the test keys"; }
  static void TearDownTestSuite() {
    for (Key& k : keys()) {
      EVP_PKEY_free(k.pkey);
      BN_free(k.bn);
      // Overwrites the private exponent before giving its memory back.
      BN_clear_free(k.bd);
    }
    keys().clear();
  }
  void TearDown() override {
    EXPECT_EQ(bint_state().liveCount, 0);
    EXPECT_EQ(bint_state().live, nullptr);
    EXPECT_EQ(bint_state().free, nullptr);
    CryptoFixture::TearDown();
  }
};

TEST_F(RsaAgainstOpenSsl, OpenSslSignaturesVerifyInBothForms) {
  // Without this count, a short key list would let the loop pass while testing less.
  ASSERT_EQ(keys().size(), 7u);
  for (const Key& key : keys()) {
    SCOPED_TRACE(std::to_string(key.bits) + " bits, e = " + std::to_string(key.exponent));
    for (const char* text : {"image one", "image two", ""}) {
      const Bytes h = sha1(text);
      const Bytes withInfo = opensslSign(key, h, true), bare = opensslSign(key, h, false);
      ASSERT_EQ(withInfo.size(), key.n.size());
      ASSERT_EQ(bare.size(), key.n.size());
      EXPECT_EQ(verify(withInfo, h, key), 0);
      EXPECT_EQ(verify(bare, h, key), 0);
      // The same signatures against a different digest, to show that the hash is really compared.
      const Bytes other = sha1(std::string(text) + "!");
      EXPECT_EQ(verify(withInfo, other, key), 1);
      EXPECT_EQ(verify(bare, other, key), 1);
    }
    EXPECT_EQ(qmoCryptoGetError(), 0);  // nothing leaked, nothing inconsistent
  }
}

TEST_F(RsaAgainstOpenSsl, HandMadeBadBlocksAreRefused) {
  const Bytes h = sha1("signed program");
  const Bytes sha256Info = bytesFromHex("3031300D060960864801650304020105000420");
  for (const Key& key : keys()) {
    SCOPED_TRACE(std::to_string(key.bits) + " bits, e = " + std::to_string(key.exponent));
    const size_t k = key.n.size();
    // Each bad block below departs from this one, or from its layout, in a chosen way.
    const Bytes goodBlock = block(k, cat({kDigestInfo, h}));
    ASSERT_EQ(verify(rawSign(key, goodBlock), h, key), 0);  // the hand-made path itself is sound
    ASSERT_EQ(verify(rawSign(key, block(k, h)), h, key), 0);
    Bytes flipped = goodBlock;
    flipped[k - 1] ^= 0x01;
    Bytes shortPadding = goodBlock;
    // Leaves five FF bytes, at indices 2 to 6, before the first zero.
    shortPadding[2 + 5] = 0x00;
    // 45 bytes in all: a correct layout except for its seven FF bytes. Zeros in front bring it to
    // k, so a check that skipped leading zeros would find it.
    const Bytes shortRun = cat({{0x00, 0x01}, Bytes(7, 0xFF), {0x00}, kDigestInfo, h});
    const struct {
      const char* what;
      Bytes block;
    } cases[] = {
        {"short padding", shortPadding},
        {"block type 2", block(k, cat({kDigestInfo, h}), 0x02)},
        {"trailing bytes", block(k, cat({kDigestInfo, h, {0x01, 0x02, 0x03}}))},
        {"another digest", block(k, cat({sha256Info, Bytes(32, 0x5A)}))},
        {"SHA-256 DigestInfo around the SHA-1 digest", block(k, cat({sha256Info, h, Bytes(12, 0)}))},
        {"a flipped hash byte", flipped},
        {"seven bytes of padding, the block at the low end", cat({Bytes(k - shortRun.size(), 0x00), shortRun})},
    };
    // Every block starts with 00 and so stays below n; the check recovers it unchanged and must
    // refuse it for its content.
    for (const auto& c : cases) EXPECT_EQ(verify(rawSign(key, c.block), h, key), 1) << c.what;

    // Wrong signature lengths.
    const Bytes good = opensslSign(key, h, true);
    // An extra leading zero leaves the number the same, so only the length can refuse it.
    EXPECT_EQ(verify(cat({{0x00}, good}), h, key), 1);
    EXPECT_EQ(verify(Bytes(good.begin() + 1, good.end()), h, key), 1);
    EXPECT_EQ(qmoCryptoGetError(), 0);
  }
}

// s + n leaves the same remainder modulo n as s, so the exponentiation would recover the same
// valid block. Only a test that the signature is below the modulus can refuse it.
TEST_F(RsaAgainstOpenSsl, SignaturePlusModulusIsRefused) {
  // The 1028-bit key leaves room for s + n within the modulus length.
  const Key* key = nullptr;
  for (const Key& k : keys())
    if (k.bits == 1028) key = &k;
  ASSERT_NE(key, nullptr);
  const Bytes h = sha1("signed program");
  for (bool withInfo : {true, false}) {
    const Bytes s = opensslSign(*key, h, withInfo);
    ASSERT_EQ(verify(s, h, *key), 0);
    BIGNUM* v = BN_bin2bn(s.data(), int(s.size()), nullptr);
    BN_add(v, v, key->bn);
    // The sum is below 2n, so it has at most 1029 bits and fits the 1032 bits of 129 bytes.
    // Otherwise bnBytes couldn't write it, and the length rather than the range would be tested.
    ASSERT_LE(size_t(BN_num_bytes(v)), key->n.size());
    EXPECT_EQ(verify(bnBytes(v, key->n.size()), h, *key), 1);
    BN_free(v);
  }
}

}  // namespace
