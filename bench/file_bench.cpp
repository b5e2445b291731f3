// Reading a file through the file layer against stdio: byte by byte (qmoFileGetChar
// against fgetc) and in blocks (qmoFileRead against fread), on the same host file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/time_reporter.h"
#include "core/device/device.h"
#include "core/file/file.h"

namespace {

// 1,048,576 bytes, used both to fill the file and to work out the bytes processed per pass. It is
// not a multiple of 511: that block size gives 2,052 full reads and then a short one of 4 bytes.
constexpr size_t kFileSize = 1 << 20;

// The static initialiser runs once, on the first call, and also starts the runtime's file module.
// Each benchmark therefore calls this before its timed loop and before its first open, so the
// setup cost stays out of the measurement.
const std::string& hostFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/quillon-file-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    // Static because the exit handler below is a lambda without captures and still needs the name
    // after this initialiser has returned. It is constructed before the handler is registered, so
    // it is destroyed only after the handler has run.
    static std::string folder = dir;
    std::string p = folder + "/data.bin";
    std::atexit([] {
      // The file has to go first, since rmdir removes only an empty directory.
      std::remove((folder + "/data.bin").c_str());
      ::rmdir(folder.c_str());
    });
    FILE* f = std::fopen(p.c_str(), "wb");
    std::vector<char> bytes(kFileSize);
    // The cast keeps the low byte, so i = 2 gives 262 and stores 6. As 131 is odd, each run of 256
    // bytes holds every value, including 0xFF, which a byte reader must keep apart from end of
    // file.
    for (size_t i = 0; i < kFileSize; ++i) bytes[i] = char(i * 131);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (qmoDeviceInit(QMO_MODULE_FILE) != QMO_SUCCESS) std::abort();
    return p;
  }();
  return path;
}

void LayerBytes(benchmark::State& state) {
  const std::string path = "raw://" + hostFile();
  for (auto _ : state) {
    qmoFile* f = qmoFileOpen(path.c_str(), "rb");
    uint32_t sum = 0;
    // A negative result ends the loop, so byte values 0 to 255 all count as data. Opening and
    // closing are inside the timed loop here and in the stdio twin, and so weigh on both sides.
    for (int32_t c; (c = qmoFileGetChar(f)) >= 0;) sum += uint32_t(c);
    qmoFileClose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void StdioBytes(benchmark::State& state) {
  const std::string& path = hostFile();
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    uint32_t sum = 0;
    for (int c; (c = std::fgetc(f)) != EOF;) sum += uint32_t(c);
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void LayerBlocks(benchmark::State& state) {
  const std::string path = "raw://" + hostFile();
  std::vector<char> block(size_t(state.range(0)));
  for (auto _ : state) {
    qmoFile* f = qmoFileOpen(path.c_str(), "rb");
    // The first read shorter than the block ends the pass. With 64-byte blocks that is an extra
    // read after 16,384 full ones; with 511 it is the read that gets the last 4 bytes.
    while (qmoFileRead(block.data(), 1, block.size(), f) == block.size()) {
    }
    qmoFileClose(f);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void StdioBlocks(benchmark::State& state) {
  const std::string& path = hostFile();
  std::vector<char> block(size_t(state.range(0)));
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    while (std::fread(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("layer/bytes", LayerBytes);
  benchmark::RegisterBenchmark("stdio/bytes", StdioBytes);
  // The argument becomes part of the reported name, as in "layer/blocks/64", and the table below
  // looks its rows up by that name. A size added here needs an entry in that list too.
  for (int64_t size : {64, 511, 4096}) {
    benchmark::RegisterBenchmark("layer/blocks", LayerBlocks)->Arg(size);
    benchmark::RegisterBenchmark("stdio/blocks", StdioBlocks)->Arg(size);
  }
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-24s %12s %12s %8s\n", "read (layer / stdio)", "layer ns", "stdio ns", "ratio");
  for (const char* name : {"bytes", "blocks/64", "blocks/511", "blocks/4096"}) {
    const double a = reporter.time(std::string("layer/") + name);
    const double b = reporter.time(std::string("stdio/") + name);
    // Both times must be above zero, which also keeps zero out of the divisor. A ratio of 2.00
    // means the layer took twice as long as stdio.
    if (a > 0 && b > 0) std::printf("%-24s %12.1f %12.1f %8.2f\n", name, a, b, a / b);
  }
  benchmark::Shutdown();
  return 0;
}
