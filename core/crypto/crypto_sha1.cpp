// SHA-1: the block transform and the init, update and final steps.
#include <cstring>

#include "core/crypto/crypto_internal.h"

namespace {

// Computes SHA-1 over input that arrives in pieces. SHA1Init sets up a context, SHA1Update may
// then run any number of times, and SHA1Final pads, writes the digest and clears the context. The
// five state words, the bit count and the partly filled block carry the work from call to call.
// Full blocks go through SHA1Blocks, which may come back to SHA1Transform here.
constexpr uint32_t rol(uint32_t v, int n) noexcept { return (v << n) | (v >> (32 - n)); }

}  // namespace

void SHA1Transform(uint32_t state[5], const uint8_t block[64]) noexcept {
  // The message schedule is kept as a 16-word ring.
  uint32_t w[16];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
           uint32_t(block[4 * i + 3]);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  auto word = [&w](int i) noexcept {
    if (i < 16) return w[i];
    // The offsets modulo 16 stand for i-3, i-8, i-14 and i-16. Word 16 comes from words 13, 8, 2
    // and 0 and overwrites word 0, which later rounds no longer need, so rounds must run in order.
    const uint32_t v = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    w[i & 15] = v;
    return v;
  };
  auto round = [&](int i, uint32_t f, uint32_t k) noexcept {
    const uint32_t t = rol(a, 5) + f + e + k + word(i);
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  };
  for (int i = 0; i < 20; ++i) round(i, d ^ (b & (c ^ d)), 0x5A827999);
  for (int i = 20; i < 40; ++i) round(i, b ^ c ^ d, 0x6ED9EBA1);
  for (int i = 40; i < 60; ++i) round(i, (b & c) | (d & (b | c)), 0x8F1BBCDC);
  for (int i = 60; i < 80; ++i) round(i, b ^ c ^ d, 0xCA62C1D6);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void SHA1Init(qmoSHA1* context) noexcept {
  context->state[0] = 0x67452301;
  context->state[1] = 0xEFCDAB89;
  context->state[2] = 0x98BADCFE;
  context->state[3] = 0x10325476;
  context->state[4] = 0xC3D2E1F0;
  context->count[0] = context->count[1] = 0;
}

void SHA1Update(qmoSHA1* context, const uint8_t* data, uint32_t length) noexcept {
  uint32_t used = (context->count[0] >> 3) & 63;
  const uint32_t bitsLow = length << 3;
  context->count[0] += bitsLow;
  // A sum smaller than what was added has wrapped, so it carries into the high word. The three
  // bits that length << 3 drops are added through length >> 29.
  if (context->count[0] < bitsLow) ++context->count[1];
  context->count[1] += length >> 29;

  uint32_t i = 0;
  if (used + length >= 64) {
    i = 64 - used;
    std::memcpy(context->block + used, data, i);
    SHA1Blocks(context->state, context->block, 1);
    const uint32_t whole = (length - i) / 64;
    SHA1Blocks(context->state, data + i, whole);
    i += whole * 64;
    used = 0;
  }
  std::memcpy(context->block + used, data + i, length - i);
}

void SHA1Final(qmoSHA1* context, uint8_t* digest) noexcept {
  uint8_t count[8];
  // The count is saved before padding, because SHA1Update counts the padding bytes too.
  for (int i = 0; i < 8; ++i) count[i] = uint8_t(context->count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
  static const uint8_t kPad[64] = {0x80};
  const uint32_t used = (context->count[0] >> 3) & 63;
  // Pads so that the 8 length bytes end a block: 55 bytes used adds 1 byte, 56 used adds 64.
  SHA1Update(context, kPad, used < 56 ? 56 - used : 120 - used);
  SHA1Update(context, count, 8);
  if (digest != nullptr)
    for (int i = 0; i < 20; ++i) digest[i] = uint8_t(context->state[i >> 2] >> ((3 - (i & 3)) * 8));
  std::memset(context, 0, sizeof *context);
}
