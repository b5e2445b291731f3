// Round trips of the corpus read in pieces of every size the program may ask for, from
// sources that answer what they are asked until their end, and truncated or damaged
// data, which must never pass for whole.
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
  // Opens `file` with algorithm 0 and reads it whole in reads of `chunk` bytes. The
  // source is never asked again once it has answered short.
  void expectDecodes(const std::string& file, const Bytes& expected, uint32_t detected, uint32_t chunk) {
    SCOPED_TRACE(file + " read " + std::to_string(chunk) + " bytes at a time");
    const Bytes packed = corpus(file);
    PieceSource source{&packed, 0};
    const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &source);
    ASSERT_NE(h, 0) << qmoCompressionGetError();
    EXPECT_EQ(streamOf(h)->algorithm, detected);
    Bytes out;
    EXPECT_TRUE(drain(h, out, chunk, expected.size())) << qmoCompressionGetError();
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(source.asksAfterEnd, 0);
    EXPECT_EQ(qmoCompressionDecompFinal(h), QMO_SUCCESS);
  }
};

TEST_F(RoundTrip, EveryPayloadInEveryFormatWhateverTheReadSizes) {
  for (const char* payload : {"empty", "one", "text", "random", "zeros"}) {
    const Bytes raw = corpus(std::string(payload) + ".raw");
    // 16 MiB of output: reads of a few bytes would only repeat the same steps millions of times.
    const std::vector<uint32_t> chunks = std::string(payload) == "zeros" ? std::vector<uint32_t>{1000, 65536}
                                                                         : std::vector<uint32_t>{1, 7, 2048, 65536};
    for (uint32_t chunk : chunks) {
      for (const Format& f : kFormats) expectDecodes(std::string(payload) + f.suffix, raw, f.algorithm, chunk);
      // Stored data, with the detection's kept bytes handed on first (sixteen zero bytes
      // would begin an LZMA-alone header).
      if (std::string(payload) != "zeros")
        expectDecodes(std::string(payload) + ".raw", raw, QMO_COMPRESSION_STORED, chunk);
    }
  }
}

TEST_F(RoundTrip, AGzipHeaderLongerThanTheInputBufferIsReadAcrossRefills) {
  const Bytes raw = corpus("text.raw");
  for (uint32_t chunk : {1, 7, 65536}) expectDecodes("text.long.gz", raw, QMO_COMPRESSION_GZIP, chunk);
}

// Without its size the LZMA-alone header is not recognised: the bytes pass unchanged.
TEST_F(RoundTrip, LzmaAloneWithItsSizeUnknownIsDeliveredAsStored) {
  for (const char* payload : {"one", "text"}) {
    const std::string file = std::string(payload) + ".lzma-unknown";
    for (uint32_t chunk : {1, 65536}) expectDecodes(file, corpus(file), QMO_COMPRESSION_STORED, chunk);
  }
}

// Each sample file and the format its data is in.
struct FormatSample {
  const char* file;
  uint32_t format;
};
constexpr FormatSample kFormatSamples[] = {{"text.gz", QMO_COMPRESSION_GZIP},
                                           {"text.zz", QMO_COMPRESSION_ZLIB},
                                           {"text.lzma", QMO_COMPRESSION_LZMA},
                                           {"text.raw", QMO_COMPRESSION_STORED}};

// The same rule for a stream: ANY decodes whichever format it finds and passes data in
// none as stored; any other algorithm gives only data in its own format and ends any
// other with error 1000, nothing of it delivered.
TEST_F(RoundTrip, AStreamOfANamedAlgorithmTakesOnlyDataInItsFormat) {
  const Bytes payload = corpus("text.raw");
  for (const FormatSample& d : kFormatSamples) {
    const Bytes packed = corpus(d.file);
    for (uint32_t algorithm = QMO_COMPRESSION_ANY; algorithm <= QMO_COMPRESSION_LZMA; ++algorithm) {
      SCOPED_TRACE(std::string(d.file) + " as algorithm " + std::to_string(algorithm));
      PieceSource source{&packed, 0};
      const int32_t h = qmoCompressionDecompInit(algorithm, &PieceSource::read, &source);
      Bytes out;
      const bool whole = h != 0 && drain(h, out, 4096, payload.size());
      if (algorithm == QMO_COMPRESSION_ANY || algorithm == d.format) {
        EXPECT_TRUE(whole) << qmoCompressionGetError();
        EXPECT_TRUE(out == payload);
      } else {
        EXPECT_FALSE(whole);
        EXPECT_EQ(qmoCompressionGetError(), QMO_COMPRESSION_ERR_DATA);
        EXPECT_TRUE(out.empty()) << out.size() << " bytes delivered";
      }
      if (h != 0) qmoCompressionDecompFinal(h);
    }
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

// Each algorithm over data in each format: ANY decodes whichever it finds and passes
// data in none as stored; any other takes only data in its own format (STORED only data
// in none of the compressed ones) and refuses the rest with error 1000.
TEST_F(Damage, ANamedAlgorithmTakesOnlyDataInItsFormat) {
  for (const FormatSample& d : kFormatSamples) {
    const Bytes packed = corpus(d.file);
    for (uint32_t algorithm = QMO_COMPRESSION_ANY; algorithm <= QMO_COMPRESSION_LZMA; ++algorithm) {
      SCOPED_TRACE(std::string(d.file) + " as algorithm " + std::to_string(algorithm));
      Bytes out;
      const qmoResult r = decode(packed, algorithm, out);
      if (algorithm == QMO_COMPRESSION_ANY || algorithm == d.format) {
        EXPECT_EQ(r, QMO_SUCCESS);
        EXPECT_TRUE(out == payload_);
      } else {
        EXPECT_EQ(r, QMO_FAILURE);
        EXPECT_EQ(qmoCompressionGetError(), QMO_COMPRESSION_ERR_DATA);
        EXPECT_TRUE(out.empty());
      }
    }
  }
}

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

namespace {

// Which LZMA-alone headers are the format: the size given (below 4 GiB) and a dictionary
// of at most 9 MiB. Any other header is not: LZMA refuses the data with error 1000 and
// ANY passes it through unchanged as stored. Each case changes the header of text.lzma.
TEST_F(Damage, OnlyAnLzmaHeaderWithItsSizeAndADictionaryOfAtMost9MiBIsTheFormat) {
  const Bytes packed = corpus("text.lzma");
  ASSERT_GE(packed.size(), 13u);
  const struct {
    const char* what;
    size_t at;
    Bytes bytes;
    bool recognised;
  } cases[] = {
      {"as made", 0, {}, true},
      {"a dictionary of 9 MiB", 1, {0x00, 0x00, 0x90, 0x00}, true},
      {"a dictionary of 9 MiB and 1 byte", 1, {0x01, 0x00, 0x90, 0x00}, false},
      {"a dictionary of 64 MiB", 1, {0x00, 0x00, 0x00, 0x04}, false},
      {"the size unknown", 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"a size of 4 GiB", 9, {0x01}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = packed;
    std::copy(c.bytes.begin(), c.bytes.end(), changed.begin() + long(c.at));
    Bytes out;
    EXPECT_EQ(decode(changed, QMO_COMPRESSION_ANY, out), QMO_SUCCESS);
    EXPECT_TRUE(out == (c.recognised ? payload_ : changed)) << out.size() << " bytes";
    const qmoResult asLzma = decode(changed, QMO_COMPRESSION_LZMA, out);
    EXPECT_EQ(asLzma, c.recognised ? QMO_SUCCESS : QMO_FAILURE);
    if (!c.recognised) {
      EXPECT_EQ(qmoCompressionGetError(), QMO_COMPRESSION_ERR_DATA);
    }
  }
}

}  // namespace

namespace {

// A stream whose data is cut short, read until a read fails: the code the failing read
// records for each compressed format, cut at a quarter, half and three quarters.
TEST_F(RoundTrip, AStreamCutShortFailsWithTheDataCode) {
  for (const Format& f : kFormats) {
    const Bytes packed = corpus(std::string("text") + f.suffix);
    for (const size_t cut : {packed.size() / 4, packed.size() / 2, packed.size() * 3 / 4}) {
      SCOPED_TRACE(std::string(f.suffix) + " cut at " + std::to_string(cut));
      const Bytes prefix(packed.begin(), packed.begin() + long(cut));
      PieceSource source{&prefix, 0};
      const int32_t h = qmoCompressionDecompInit(int32_t(f.algorithm), &PieceSource::read, &source);
      ASSERT_NE(h, 0) << qmoCompressionGetError();
      Bytes buffer(4096);
      qmoResult r = QMO_SUCCESS;
      for (int reads = 0; reads < 1000 && r == QMO_SUCCESS; ++reads) {
        uint32_t length = uint32_t(buffer.size());
        r = qmoCompressionDecompRead(h, buffer.data(), &length);
        if (r == QMO_SUCCESS && length == 0) break;
      }
      EXPECT_EQ(r, QMO_FAILURE) << "a cut stream ended as whole";
      EXPECT_EQ(qmoCompressionGetError(), QMO_COMPRESSION_ERR_DATA);
      qmoCompressionDecompFinal(h);
    }
  }
}

}  // namespace
