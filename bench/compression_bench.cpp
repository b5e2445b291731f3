// Decompression throughput of the whole-buffer call against zlib's uncompress and
// liblzma's own LZMA-alone decoder, on the same data made in this process.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/time_reporter.h"
#include "core/device/device.h"
#include "services/compression/compression.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like data that packs about four to one.
Bytes plain(size_t size) {
  Bytes out(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    // The fixed seed and the 32-bit wrap give the same bytes on every run. The index uses the
    // upper half because the low bits of such a generator repeat quickly; the literal has 42
    // characters, so its terminator is not picked.
    x = x * 1103515245u + 12345u;
    out[i] = uint8_t("the quick brown fox jumps over a lazy dog "[(x >> 16) % 42]);
  }
  return out;
}

// Packs each size once and keeps it, since the library may call a benchmark function several times
// while it settles the iteration count. An empty vector marks a size not made yet. Returned
// references stay valid because map entries do not move.
const Bytes& zlibData(size_t size) {
  static std::map<size_t, Bytes> made;
  Bytes& z = made[size];
  if (z.empty()) {
    const Bytes p = plain(size);
    // The worst-case size goes in as capacity; compress2 replaces it with the real length, to
    // which the buffer is then cut.
    uLongf length = compressBound(uLong(p.size()));
    z.resize(length);
    compress2(z.data(), &length, p.data(), uLong(p.size()), 6);
    z.resize(length);
  }
  return z;
}

// LZMA-alone with its size written into the header, as the detection asks.
const Bytes& lzmaData(size_t size) {
  static std::map<size_t, Bytes> made;
  Bytes& z = made[size];
  if (z.empty()) {
    const Bytes p = plain(size);
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&s, &options) != LZMA_OK) std::abort();
    // The slack must hold the whole stream, since a single lzma_code call has to finish it: 65536
    // bytes get 102400 of room.
    z.resize(p.size() + p.size() / 2 + 4096);
    s.next_in = p.data();
    s.avail_in = p.size();
    s.next_out = z.data();
    s.avail_out = z.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) std::abort();
    z.resize(z.size() - s.avail_out);
    lzma_end(&s);
    // The encoder marks the size as unknown in the eight bytes after the properties byte and the
    // 4-byte dictionary size. This writes the real size there, low byte first: for 65536 only z[7]
    // is nonzero, with value 1.
    for (int i = 0; i < 8; ++i) z[5 + i] = uint8_t(uint64_t(size) >> (8 * i));
  }
  return z;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {64 << 10, 1 << 20, 8 << 20}) b->Arg(n);
}

void runQuillon(benchmark::State& state, const Bytes& packed) {
  Bytes out(size_t(state.range(0)));
  for (auto _ : state) {
    // Both variables are passed by address, so they are set again on each pass to start every call
    // from the same buffer and capacity.
    void* to = out.data();
    uint32_t length = uint32_t(out.size());
    if (qmoCompressionDecomp(packed.data(), uint32_t(packed.size()), &to, &length, 0) != QMO_SUCCESS)
      state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts unpacked bytes, as the peers do, so the throughput figures compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Zlib_Quillon(benchmark::State& state) { runQuillon(state, zlibData(size_t(state.range(0)))); }
void BM_Lzma_Quillon(benchmark::State& state) { runQuillon(state, lzmaData(size_t(state.range(0)))); }

void BM_Zlib_Peer(benchmark::State& state) {
  const Bytes& packed = zlibData(size_t(state.range(0)));
  Bytes out(size_t(state.range(0)));
  for (auto _ : state) {
    // In: the capacity of out. uncompress overwrites it with the unpacked length, hence the reset
    // on each pass.
    uLongf length = uLongf(out.size());
    if (uncompress(out.data(), &length, packed.data(), uLong(packed.size())) != Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Lzma_Peer(benchmark::State& state) {
  const Bytes& packed = lzmaData(size_t(state.range(0)));
  Bytes out(size_t(state.range(0)));
  for (auto _ : state) {
    lzma_stream s = LZMA_STREAM_INIT;
    // A decoder handles one stream, so it is set up and ended inside the timed loop, and that cost
    // is part of the peer's time. UINT64_MAX lifts the memory limit.
    if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) state.SkipWithError("lzma decoder failed");
    s.next_in = packed.data();
    s.avail_in = packed.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) state.SkipWithError("lzma decoder failed");
    lzma_end(&s);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Names in a pair may differ only in _Quillon and _Peer; main finds the partner by swapping that
// suffix.
BENCHMARK(BM_Zlib_Quillon)->Apply(sizes);
BENCHMARK(BM_Zlib_Peer)->Apply(sizes);
BENCHMARK(BM_Lzma_Quillon)->Apply(sizes);
BENCHMARK(BM_Lzma_Peer)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Must precede the runs, which call into the module.
  if (qmoDeviceInit(QMO_MODULE_COMPRESSION) != QMO_SUCCESS) return 1;
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nQuillon time / peer time (zlib's uncompress, liblzma's decoder; above 1 slower):\n");
  for (const auto& [name, time] : reporter.times()) {
    const size_t at = name.find("_Quillon");
    if (at == std::string::npos) continue;
    std::string peer = name;
    // The suffix is 8 characters long: "BM_Zlib_Quillon/65536" becomes "BM_Zlib_Peer/65536". Peer
    // entries lack it and were skipped above.
    peer.replace(at, 8, "_Peer");
    const double peerTime = reporter.time(peer);
    // Without a positive peer time there is no ratio to print. 3 ms against 2 ms prints 1.50.
    if (peerTime > 0) std::printf("  %-32s %8.2f\n", name.c_str(), time / peerTime);
  }
  qmoDeviceTerminate(0xFFFFFFFFu);
  benchmark::Shutdown();
  return 0;
}
