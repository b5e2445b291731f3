// SHA-1 over runs of whole blocks: the processor's SHA instructions (x86 SHA extensions,
// ARMv8 SHA1) when it has them, found once at run time, else the portable transform.
#include <utility>

#include "core/crypto/crypto_internal.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <sys/auxv.h>
#endif

namespace {

// Runs the SHA-1 compression over consecutive 64-byte blocks through one of three routines: x86
// SHA instructions, ARMv8 SHA1 instructions or SHA1Transform in a loop. SHA1Blocks picks the
// routine on its first call by asking the processor and keeps that choice for the life of the
// process. Both instruction versions unroll a block into 20 groups of four rounds and add the
// state from before the block at its end.
void portableBlocks(uint32_t state[5], const uint8_t* data, size_t blocks) noexcept {
  for (; blocks > 0; --blocks, data += 64) SHA1Transform(state, data);
}

#if defined(__x86_64__)
#define QUILLON_SHA1_X86 1

// One group of four rounds, g = 0 .. 19, with the message schedule worked four
// words at a time in m[g % 4].
template <int g>
__attribute__((target("sha,sse4.1"), always_inline)) inline void rounds(__m128i& abcd, __m128i (&e)[2],
                                                                       __m128i (&m)[4], const uint8_t* data,
                                                                       __m128i swap) noexcept {
  // Four vectors hold the last 16 schedule words. Words 16 to 19 grow in m[0], in the place of
  // words 0 to 3: sha1msg1 in group 1, the xor in group 2 and sha1msg2 in group 3, just before
  // group 4 uses them. The bounds on g start no words past group 19.
  __m128i& w = m[g % 4];
  if constexpr (g < 4) w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), swap);
  __m128i& in = e[g & 1];
  // Group 0 gets the plain E from the state. Later groups get an earlier abcd, from which
  // sha1nexte takes A rotated by 30 as their E.
  if constexpr (g == 0)
    in = _mm_add_epi32(in, w);
  else
    in = _mm_sha1nexte_epu32(in, w);
  // Saved before the rounds overwrite abcd, as the next group derives its E from this value.
  e[(g + 1) & 1] = abcd;
  if constexpr (g >= 3 && g <= 18) m[(g + 1) % 4] = _mm_sha1msg2_epu32(m[(g + 1) % 4], w);
  // Five groups make 20 rounds, so g / 5 selects the round function and constant: groups 0 to 4
  // give 0, group 5 gives 1.
  abcd = _mm_sha1rnds4_epu32(abcd, in, g / 5);
  if constexpr (g >= 1 && g <= 16) m[(g + 3) % 4] = _mm_sha1msg1_epu32(m[(g + 3) % 4], w);
  if constexpr (g >= 2 && g <= 17) m[(g + 2) % 4] = _mm_xor_si128(m[(g + 2) % 4], w);
}

template <int... g>
__attribute__((target("sha,sse4.1"), always_inline)) inline void allRounds(std::integer_sequence<int, g...>,
                                                                          __m128i& abcd, __m128i (&e)[2],
                                                                          __m128i (&m)[4], const uint8_t* data,
                                                                          __m128i swap) noexcept {
  (rounds<g>(abcd, e, m, data, swap), ...);
}

__attribute__((target("sha,sse4.1"))) void shaExtensionBlocks(uint32_t state[5], const uint8_t* data,
                                                               size_t blocks) noexcept {
  // Reverses all 16 bytes, which decodes the big-endian words and puts the first one in the top
  // lane, where the SHA instructions expect it.
  const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  // E sits in the top lane, matching A in abcd after the 0x1B shuffle has reversed the word order.
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcdBefore = abcd, eBefore = e0;
    __m128i e[2] = {e0, e0};
    __m128i m[4];
    allRounds(std::make_integer_sequence<int, 20>{}, abcd, e, m, data, swap);
    // After group 19, e[0] holds abcd from before that group. Its A rotated by 30 is the final E,
    // and the same instruction adds the E from before the block.
    e0 = _mm_sha1nexte_epu32(e[0], eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

bool hasShaExtensions() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // SSSE3 provides the byte shuffle and SSE4.1 the lane extract, so both are needed beside the SHA
  // bit itself, which is in leaf 7.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSE4_1) == 0 || (c & bit_SSSE3) == 0) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
}

#elif defined(__aarch64__)
#define QUILLON_SHA1_ARM 1

constexpr uint32_t kRoundConstants[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

template <int g>
__attribute__((target("+crypto"), always_inline)) inline void rounds(uint32x4_t& abcd, uint32_t& e,
                                                                    uint32x4_t (&m)[4],
                                                                    const uint8_t* data) noexcept {
  // From group 4 on, w still holds the words of four groups back, and the other three vectors,
  // oldest first, complete the recurrence in place.
  uint32x4_t& w = m[g % 4];
  if constexpr (g < 4)
    w = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(data + 16 * g)));
  else
    w = vsha1su1q_u32(vsha1su0q_u32(w, m[(g + 1) % 4], m[(g + 2) % 4]), m[(g + 3) % 4]);
  const uint32x4_t t = vaddq_u32(w, vdupq_n_u32(kRoundConstants[g / 5]));
  // Taken before the rounds change abcd: A rotated by 30 is E four rounds later.
  const uint32_t next = vsha1h_u32(vgetq_lane_u32(abcd, 0));
  // Groups 0 to 4 use the choose function, 10 to 14 majority, and the rest parity.
  if constexpr (g < 5)
    abcd = vsha1cq_u32(abcd, e, t);
  else if constexpr (g >= 10 && g < 15)
    abcd = vsha1mq_u32(abcd, e, t);
  else
    abcd = vsha1pq_u32(abcd, e, t);
  e = next;
}

template <int... g>
__attribute__((target("+crypto"), always_inline)) inline void allRounds(std::integer_sequence<int, g...>,
                                                                       uint32x4_t& abcd, uint32_t& e,
                                                                       uint32x4_t (&m)[4],
                                                                       const uint8_t* data) noexcept {
  (rounds<g>(abcd, e, m, data), ...);
}

__attribute__((target("+crypto"))) void shaInstructionBlocks(uint32_t state[5], const uint8_t* data,
                                                            size_t blocks) noexcept {
  uint32x4_t abcd = vld1q_u32(state);
  uint32_t e0 = state[4];
  for (; blocks > 0; --blocks, data += 64) {
    const uint32x4_t abcdBefore = abcd;
    uint32_t e = e0;
    uint32x4_t m[4];
    allRounds(std::make_integer_sequence<int, 20>{}, abcd, e, m, data);
    e0 += e;
    abcd = vaddq_u32(abcd, abcdBefore);
  }
  vst1q_u32(state, abcd);
  state[4] = e0;
}

bool hasShaInstructions() noexcept { return (getauxval(AT_HWCAP) & HWCAP_SHA1) != 0; }
#endif

using BlocksFunction = void (*)(uint32_t*, const uint8_t*, size_t) noexcept;

BlocksFunction chooseBlocks() noexcept {
#if defined(QUILLON_SHA1_X86)
  if (hasShaExtensions()) return shaExtensionBlocks;
#elif defined(QUILLON_SHA1_ARM)
  if (hasShaInstructions()) return shaInstructionBlocks;
#endif
  return portableBlocks;
}

}  // namespace

void SHA1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks) noexcept {
  // A local static is initialised once even when several threads make the first call together.
  static const BlocksFunction blocksFunction = chooseBlocks();
  blocksFunction(state, data, blocks);
}
