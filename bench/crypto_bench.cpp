// SHA-1 throughput and the RSA-2048 signature check against OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/device/device.h"
#include "core/crypto/crypto.h"

namespace {

void sizes(benchmark::internal::Benchmark* b) {
  // The small sizes show the fixed cost per call: 64 bytes fill one SHA-1 block, and the padding
  // needs a second. At 1 MiB the block function dominates.
  for (int64_t n : {64, 1024, 65536, 1 << 20}) b->Arg(n);
}

void BM_Sha1_Quillon(benchmark::State& state) {
  // The content does not matter for the timing, as SHA-1 does the same work for any bytes of a
  // given length.
  const std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
  uint8_t digest[20];
  for (auto _ : state) {
    qmoCryptoSha1(data.data(), uint32_t(data.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Sha1_OpenSSL(benchmark::State& state) {
  const std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
  uint8_t digest[20];
  for (auto _ : state) {
    SHA1(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// One RSA-2048 key and signature, made in this process for the run.
struct Signed {
  // Also marks the cache entry as made: signedImage builds one only while this is null.
  EVP_PKEY* key = nullptr;
  // n and e are big-endian without leading zeros, as BN_bn2bin writes them.
  std::vector<uint8_t> n, e, digest, signature;
};

// Makes one key and signature per public exponent and keeps them, because generating a 2048-bit
// key is slow. Callers fetch the entry before their timed loop, and the reference stays valid as
// the map grows.
Signed& signedImage(unsigned exponent) {
  static std::map<unsigned, Signed> made;
  Signed& s = made[exponent];
  if (s.key != nullptr) return s;
  EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  BIGNUM* e = BN_new();
  BN_set_word(e, exponent);
  EVP_PKEY_keygen_init(gen);
  EVP_PKEY_CTX_set_rsa_keygen_bits(gen, 2048);
  // The set1 form leaves e with the caller, which is why it is freed below.
  EVP_PKEY_CTX_set1_rsa_keygen_pubexp(gen, e);
  EVP_PKEY_keygen(gen, &s.key);
  EVP_PKEY_CTX_free(gen);
  BN_free(e);

  // Both must start null so that EVP_PKEY_get_bn_param allocates new numbers, which are freed here
  // once their bytes are copied.
  BIGNUM *bn = nullptr, *be = nullptr;
  EVP_PKEY_get_bn_param(s.key, "n", &bn);
  EVP_PKEY_get_bn_param(s.key, "e", &be);
  s.n.resize(size_t(BN_num_bytes(bn)));
  BN_bn2bin(bn, s.n.data());
  // The modulus takes 256 bytes; the exponent takes three for 65537 (01 00 01) and one for 3.
  s.e.resize(size_t(BN_num_bytes(be)));
  BN_bn2bin(be, s.e.data());
  BN_free(bn);
  BN_free(be);

  const char text[] = "a hosted program image";
  s.digest.resize(20);
  // sizeof counts the terminator, so 23 bytes are hashed. Both verifiers receive only the digest,
  // so they need not know this.
  SHA1(reinterpret_cast<const uint8_t*>(text), sizeof text, s.digest.data());
  EVP_PKEY_CTX* sign = EVP_PKEY_CTX_new(s.key, nullptr);
  EVP_PKEY_sign_init(sign);
  EVP_PKEY_CTX_set_rsa_padding(sign, RSA_PKCS1_PADDING);
  // Naming the digest makes the signature carry the SHA-1 identifier in front of the hash inside
  // the PKCS #1 padding. The OpenSSL check below must set the same padding and digest to accept
  // it.
  EVP_PKEY_CTX_set_signature_md(sign, EVP_sha1());
  // Capacity on entry, actual length on return; an RSA signature is as long as its modulus.
  size_t length = s.n.size();
  s.signature.resize(length);
  EVP_PKEY_sign(sign, s.signature.data(), &length, s.digest.data(), s.digest.size());
  EVP_PKEY_CTX_free(sign);
  return s;
}

void BM_RsaVerify2048_Quillon(benchmark::State& state) {
  const Signed& s = signedImage(unsigned(state.range(0)));
  for (auto _ : state) {
    const int32_t r = qmoCryptoVerifyRsa(s.signature.data(), uint32_t(s.signature.size()), s.digest.data(), 20,
                                         s.n.data(), uint32_t(s.n.size()), s.e.data(), uint32_t(s.e.size()));
    // Zero means accepted here, whereas EVP_PKEY_verify below reports success as 1. A refusal
    // marks the run as failed, so its time is not used as a result.
    if (r != 0) state.SkipWithError("signature refused");
    benchmark::DoNotOptimize(r);
  }
}

void BM_RsaVerify2048_OpenSSL(benchmark::State& state) {
  const Signed& s = signedImage(unsigned(state.range(0)));
  // One context serves all passes, so its setup stays outside the measured time.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(s.key, nullptr);
  EVP_PKEY_verify_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
  for (auto _ : state) {
    const int r = EVP_PKEY_verify(ctx, s.signature.data(), s.signature.size(), s.digest.data(), s.digest.size());
    if (r != 1) state.SkipWithError("signature refused");
    benchmark::DoNotOptimize(r);
  }
  EVP_PKEY_CTX_free(ctx);
}

BENCHMARK(BM_Sha1_Quillon)->Apply(sizes);
BENCHMARK(BM_Sha1_OpenSSL)->Apply(sizes);
// The argument is the public exponent, which sets the cost: 65537 takes 16 squarings and one
// multiplication, 3 takes one of each.
BENCHMARK(BM_RsaVerify2048_Quillon)->Arg(65537)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaVerify2048_OpenSSL)->Arg(65537)->Arg(3)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nsPerIteration;
  // Stores nanoseconds whatever unit a benchmark displays: 0.5 s over 1000 iterations becomes
  // 500000. Averages over repetitions and failed runs are left out, and the iteration test
  // prevents a division by zero. Repetitions share a name, so the last one stays.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
        nsPerIteration[r.benchmark_name()] = r.real_accumulated_time * 1e9 / double(r.iterations);
    // The base class prints the usual table; without this call only the ratios would appear.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The module has to be up before the first benchmark calls it; on failure nothing is measured.
  if (qmoDeviceInit(QMO_MODULE_CRYPTO) != QMO_SUCCESS) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nQuillon time / OpenSSL time (1.0 = same speed, above 1 slower):\n");
  for (const auto& [name, ns] : reporter.nsPerIteration) {
    const size_t at = name.find("_Quillon");
    if (at == std::string::npos) continue;
    std::string peer = name;
    // Swaps the 8-character suffix, turning "BM_Sha1_Quillon/64" into "BM_Sha1_OpenSSL/64".
    peer.replace(at, 8, "_OpenSSL");
    const auto p = reporter.nsPerIteration.find(peer);
    // A peer that was filtered out or failed has no entry, and its pair is then skipped.
    if (p != reporter.nsPerIteration.end() && p->second > 0)
      std::printf("  %-36s %8.2f\n", name.c_str(), ns / p->second);
  }
  qmoDeviceTerminate(0xFFFFFFFFu);
  benchmark::Shutdown();
  return 0;
}
