// The compression module started on a registered thread, the corpus that the tests'
// set-up step writes, and a source that hands out a block in pieces of a fixed size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/memory/memory.h"
#include "services/compression/compression.h"
#include "services/compression/compression_internal.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

using Bytes = std::vector<uint8_t>;

inline Bytes corpus(const std::string& name) {
  std::ifstream in(std::string(QUILLON_COMPRESSION_CORPUS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Delivers `data` as asked, at most `piece` bytes per ask (0: all that is asked). Asked
// again after a short answer, it hands out the bytes of that answer once more, as a
// source that reuses its buffer may: such asks are counted.
struct PieceSource {
  const Bytes* data;
  size_t piece;
  size_t at = 0;
  int32_t extra = 0;  // added to the result of an ask it filled: claims more than was asked
  int asks = 0;
  int asksAfterEnd = 0;
  bool ended = false;
  size_t last = 0;  // where the last answer began

  static int32_t read(qmoDecompressionReadInfo* request, void* self) {
    auto& s = *static_cast<PieceSource*>(self);
    ++s.asks;
    auto* to = reinterpret_cast<uint8_t*>(request->buffer);
    if (s.ended) {
      ++s.asksAfterEnd;
      const size_t stale = std::min<size_t>(request->wanted, s.at - s.last);
      if (stale > 0) std::memcpy(to, s.data->data() + s.last, stale);
      return int32_t(stale);
    }
    size_t n = std::min<size_t>(request->wanted, s.data->size() - s.at);
    if (s.piece != 0) n = std::min(n, s.piece);
    if (n > 0) std::memcpy(to, s.data->data() + s.at, n);
    s.last = s.at;
    s.at += n;
    s.ended = n < request->wanted;
    return int32_t(n) + (n == request->wanted ? s.extra : 0);
  }
};

class CompressionFixture : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_COMPRESSION), QMO_SUCCESS);
    qmoErrorEnable();
  }

  // Reads a whole stream in reads of `chunk` bytes; false when a read failed, or when
  // the stream gives more than `most` bytes.
  static bool drain(int32_t handle, Bytes& out, uint32_t chunk = 65536, size_t most = SIZE_MAX) {
    Bytes buffer(chunk);
    while (out.size() <= most) {
      uint32_t length = chunk;
      if (qmoCompressionDecompRead(handle, buffer.data(), &length) != QMO_SUCCESS)
        return quillon::compression::streamOf(handle)->status == QMO_COMPRESSION_ERR_END;  // stored data's end
      if (length == 0) return true;
      out.insert(out.end(), buffer.begin(), buffer.begin() + length);
    }
    return false;
  }
};

// With the application heaps up, for the buffers the whole-buffer call grows.
class WholeBuffer : public CompressionFixture {
 protected:
  void SetUp() override {
    CompressionFixture::SetUp();
    config_.set("MemSize", "33554432");
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_MEMORY), QMO_SUCCESS);
  }
  void TearDown() override {
    qmoDeviceTerminate(QMO_MODULE_MEMORY);
    qmoMemoryTermTLS();
    qmoMemoryFinalise();
    CompressionFixture::TearDown();
  }
  quillon::test::ConfigSettings config_;
};

}  // namespace quillon::test
