// Round trips of the corpus through streams whose sources deliver in pieces of every
// size, and truncated or damaged data, which must never pass for whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/compression/compression_fixture.h"

namespace {

using quillon::compression::streamOf;
using quillon::test::Bytes;
using quillon::test::corpus;
using quillon::test::PieceSource;

struct Format {
  const char* suffix;
  uint32_t algorithm;
};
constexpr Format kFormats[] = {
    {".gz", QMO_COMPRESSION_GZIP}, {".zz", QMO_COMPRESSION_ZLIB}, {".lzma", QMO_COMPRESSION_LZMA}};

class RoundTrip : public quillon::test::CompressionFixture {
 protected:
  // Opens `file` with algorithm 0 over pieces of `piece` bytes and reads it whole.
  void expectDecodes(const std::string& file, const Bytes& expected, uint32_t detected, size_t piece) {
    SCOPED_TRACE(file + " in pieces of " + std::to_string(piece));
    const Bytes packed = corpus(file);
    PieceSource source{&packed, piece};
    const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &source);
    ASSERT_NE(h, 0) << qmoCompressionGetError();
    EXPECT_EQ(streamOf(h)->algorithm, detected);
    Bytes out;
    EXPECT_TRUE(drain(h, out)) << qmoCompressionGetError();
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(qmoCompressionDecompFinal(h), QMO_SUCCESS);
  }
};

TEST_F(RoundTrip, EveryPayloadInEveryFormatWhateverTheSourcesPieces) {
  for (const char* payload : {"empty", "one", "text", "random", "zeros"}) {
    const Bytes raw = corpus(std::string(payload) + ".raw");
    // The 16 MiB of zeros pack small: pieces of one byte already ask the most of the source.
    const std::vector<size_t> pieces =
        std::string(payload) == "zeros" ? std::vector<size_t>{1, 0} : std::vector<size_t>{1, 7, 2048, 65536, 0};
    for (const Format& f : kFormats)
      for (size_t piece : pieces) expectDecodes(std::string(payload) + f.suffix, raw, f.algorithm, piece);
  }
}

TEST_F(RoundTrip, AGzipHeaderLongerThanTheInputBufferIsReadAcrossRefills) {
  const Bytes raw = corpus("text.raw");
  for (size_t piece : {1, 7, 2048, 0}) expectDecodes("text.long.gz", raw, QMO_COMPRESSION_GZIP, piece);
}

// Without its size the LZMA-alone header is not recognised: the bytes pass unchanged.
TEST_F(RoundTrip, LzmaAloneWithItsSizeUnknownIsDeliveredAsStored) {
  for (const char* payload : {"one", "text"}) {
    const std::string file = std::string(payload) + ".lzma-unknown";
    for (size_t piece : {1, 0}) expectDecodes(file, corpus(file), QMO_COMPRESSION_STORED, piece);
  }
}

// The whole-buffer call over every prefix of the data and with every byte changed.
class Damage : public quillon::test::WholeBuffer {
 protected:
  // Into a buffer the call grows, so that all the output it makes is seen.
  qmoResult decode(const Bytes& packed, uint32_t algorithm, Bytes& out) {
    void* to = nullptr;
    uint32_t length = 0;
    const qmoResult r = qmoCompressionDecomp(packed.data(), uint32_t(packed.size()), &to, &length, int32_t(algorithm));
    out.assign(static_cast<uint8_t*>(to), static_cast<uint8_t*>(to) + length);
    if (to != nullptr) qmoFree(to);
    return r;
  }
  Bytes payload_ = corpus("text.raw");
};

TEST_F(Damage, ACutShortStreamNeverSucceeds) {
  for (const Format& f : kFormats) {
    const Bytes packed = corpus(std::string("text") + f.suffix);
    Bytes out;
    ASSERT_EQ(decode(packed, f.algorithm, out), QMO_SUCCESS) << f.suffix;
    ASSERT_TRUE(out == payload_);
    for (size_t cut = 1; cut < packed.size(); ++cut) {
      const Bytes prefix(packed.begin(), packed.begin() + cut);
      // LZMA-alone may end at the size its header gives, before its end mark.
      if (decode(prefix, f.algorithm, out) == QMO_SUCCESS && f.algorithm == QMO_COMPRESSION_LZMA && out == payload_)
        continue;
      EXPECT_EQ(qmoCompressionGetError(), 1000) << f.suffix << " cut at " << cut;
      EXPECT_TRUE(out.empty());
    }
  }
}

// zlib and gzip carry checksums: a changed byte either fails or changes nothing that is
// delivered. LZMA-alone carries none, so there only the outcome's bounds hold.
TEST_F(Damage, AChangedByteIsRefusedOrHarmless) {
  for (const Format& f : kFormats) {
    const Bytes packed = corpus(std::string("text") + f.suffix);
    for (size_t at = 0; at < packed.size(); ++at) {
      Bytes changed = packed, out;
      changed[at] ^= 0x55;
      if (decode(changed, f.algorithm, out) != QMO_SUCCESS) continue;
      if (f.algorithm == QMO_COMPRESSION_LZMA)
        EXPECT_LE(out.size(), payload_.size()) << "at " << at;
      else
        EXPECT_TRUE(out == payload_) << f.suffix << " changed at " << at;
    }
  }
}

TEST_F(Damage, TheGzipTrailerAndHeaderCrcAreChecked) {
  const Bytes gz = corpus("text.gz"), longGz = corpus("text.long.gz");
  struct Case {
    const Bytes* data;
    size_t fromEnd;  // the byte changed, counted from the end
  } cases[] = {{&gz, 8}, {&gz, 5}, {&gz, 4}, {&gz, 1}, {&longGz, 0}};
  for (const Case& c : cases) {
    Bytes changed = *c.data, out;
    // 0: a byte of the name, which the header CRC covers.
    const size_t at = c.fromEnd == 0 ? 10 + 2 + 5000 + 100 : changed.size() - c.fromEnd;
    changed[at] ^= 1;
    EXPECT_EQ(decode(changed, QMO_COMPRESSION_GZIP, out), QMO_FAILURE) << "at " << at;
    EXPECT_EQ(qmoCompressionGetError(), 1000);
  }
}

}  // namespace
