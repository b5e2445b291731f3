// The module's entries: slots and handles, detection, argument checks, the source's
// results, finals from inside a callback, and the whole-buffer call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/file/file.h"
#include "tests/compression/compression_fixture.h"

namespace {

using quillon::compression::grownSize;
using quillon::compression::streamOf;
using quillon::test::Bytes;
using quillon::test::CompressionFixture;
using quillon::test::corpus;
using quillon::test::PieceSource;
using quillon::test::WholeBuffer;

// The module table entry has to hold the very functions that the public API exports, so the
// pointers are compared rather than called. The empty error string shows the thread's state before
// any entry has failed.
TEST_F(CompressionFixture, TheDeviceLayerStartsAndStopsTheModule) {
  const qmoDeviceModule* m = qmoDeviceGetModule(QMO_MODULE_COMPRESSION);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->init, &qmoCompressionInit);
  EXPECT_EQ(m->terminate, &qmoCompressionTerminate);
  EXPECT_STREQ(qmoCompressionGetErrorString(), "");
}

TEST_F(CompressionFixture, TheFirstBytesNameTheFormat) {
  // Each near miss differs from a valid header in one respect. 0x78BB is 30907 = 31 * 997, so it
  // passes the zlib check sum and is turned down only for its dictionary bit; 0x8898 is 34968 = 31
  // * 1128 and is turned down only for its window. An LZMA-alone header is 13 bytes: one of
  // properties, four of dictionary size and eight of output size, both little-endian. 00 00 90 00
  // is thus 0x900000, exactly 9 MiB and still accepted, while 01 00 90 00 is one byte more and is
  // not.
  struct Case {
    Bytes bytes;
    uint32_t detected;
  } cases[] = {
      {{}, QMO_COMPRESSION_STORED},
      {{0x1F}, QMO_COMPRESSION_STORED},
      {{0x1F, 0x8B}, QMO_COMPRESSION_GZIP},
      {{0x78, 0x9C}, QMO_COMPRESSION_ZLIB},
      {{0x78, 0x01}, QMO_COMPRESSION_ZLIB},
      {{0x78, 0xBB}, QMO_COMPRESSION_STORED},  // preset dictionary
      {{0x88, 0x98}, QMO_COMPRESSION_STORED},  // window above 32 KiB
      {{0x5D, 0, 0, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0}, QMO_COMPRESSION_LZMA},
      {{0x5D, 0, 0, 0x90, 0, 1, 0, 0, 0, 0, 0, 0, 0}, QMO_COMPRESSION_LZMA},   // 9 MiB dictionary
      {{0x5D, 1, 0, 0x90, 0, 1, 0, 0, 0, 0, 0, 0, 0}, QMO_COMPRESSION_STORED},  // above 9 MiB
      {{0xE2, 0, 0, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0}, QMO_COMPRESSION_STORED},  // properties 226
      {{0x5D, 0, 0, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 1}, QMO_COMPRESSION_STORED},  // size above 32 bits
      {{0x5D, 0, 0, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}, QMO_COMPRESSION_STORED},     // 12 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    PieceSource source{&c.bytes, 0};
    // Algorithm 0 asks for detection. Data that matches no format is still opened, as stored data,
    // so the handle is nonzero for every row, the empty one included.
    const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &source);
    ASSERT_NE(h, 0);
    // The choice is already made when init returns, so it can be checked without a read.
    EXPECT_EQ(streamOf(h)->algorithm, c.detected);
    qmoCompressionDecompFinal(h);
  }
}

// The source is asked only inside qmoCompressionDecompInit (the first bytes name the
// format) and qmoCompressionDecompRead, on the thread that made the call; the final asks
// nothing. Each format, from a source that hands out 16 bytes at a time.
TEST_F(CompressionFixture, TheSourceIsAskedOnlyInsideInitAndReadOnTheCallingThread) {
  // Wraps a PieceSource so that the thread of each ask can be checked before the ask is passed on.
  // The calling thread is noted when the object is built, so it must be built on the thread that
  // will use the stream.
  struct Watched {
    PieceSource source;
    std::thread::id caller = std::this_thread::get_id();
    int elsewhere = 0;
    static int32_t read(qmoDecompressionReadInfo* request, void* self) {
      // The pointer given to init comes back here unchanged. It points to the wrapper, so the
      // inner source's own address has to be passed on to PieceSource::read.
      auto& w = *static_cast<Watched*>(self);
      if (std::this_thread::get_id() != w.caller) ++w.elsewhere;
      return PieceSource::read(request, &w.source);
    }
  };
  const Bytes stored(4000, 'a'), gz = corpus("text.gz"), zz = corpus("text.zz"), lzma = corpus("text.lzma");
  for (const Bytes* data : {&stored, &gz, &zz, &lzma}) {
    SCOPED_TRACE(data->size());
    Watched w{PieceSource{data, 16}};
    const int32_t h = qmoCompressionDecompInit(0, &Watched::read, &w);
    ASSERT_NE(h, 0);
    // The source's counter only runs up, so the asks of each phase are found by subtraction from
    // this snapshot.
    const int inInit = w.source.asks;
    EXPECT_GT(inInit, 0);
    char out[64];
    // The bound keeps a stream that never reports its end from hanging the test. The length is set
    // anew for each read because it is both the room offered and the count returned.
    for (int i = 0; i < 100000; ++i) {
      uint32_t length = sizeof out;
      if (qmoCompressionDecompRead(h, out, &length) != QMO_SUCCESS || length == 0) break;
    }
    const int inReads = w.source.asks - inInit;
    EXPECT_GT(inReads, 0);
    EXPECT_EQ(qmoCompressionDecompFinal(h), QMO_SUCCESS);
    // The total must stand where the reads left it; a final that drained or refilled the input
    // would raise it.
    EXPECT_EQ(w.source.asks, inInit + inReads) << "asked by the final";
    EXPECT_EQ(w.elsewhere, 0);
  }
}

// The source may read a file: a gzip file read through the file module.
TEST_F(CompressionFixture, TheSourceMayReadAFile) {
  static const unsigned char kGzip[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03,
                                        0x2b, 0x4a, 0x4d, 0x4c, 0x51, 0x28, 0xc9, 0x28, 0xca, 0x2f,
                                        0x4d, 0xcf, 0x50, 0x48, 0x54, 0x48, 0xcb, 0xcc, 0x49, 0xe5,
                                        0x02, 0x00, 0x3d, 0x5c, 0x7e, 0x92, 0x14, 0x00, 0x00, 0x00};
  const std::string path =
      std::string(::testing::TempDir()) + "quillon_compression_source" + std::to_string(::getpid()) + ".gz";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened again below.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kGzip), sizeof kGzip);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FILE), QMO_SUCCESS);
  qmoFile* file = qmoFileOpen(("raw://" + path).c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The lambda captures nothing, so it converts to the plain function pointer that init takes, and
  // the file travels through the user pointer instead. With an element size of 1 the count from
  // qmoFileRead is a count of bytes, which is what a source must answer.
  const auto read = [](qmoDecompressionReadInfo* request, void* f) {
    void* to = reinterpret_cast<void*>(uintptr_t(request->buffer));
    return int32_t(qmoFileRead(to, 1, request->wanted, static_cast<qmoFile*>(f)));
  };
  // The format is named here instead of detected.
  const int32_t h = qmoCompressionDecompInit(QMO_COMPRESSION_GZIP, read, file);
  ASSERT_NE(h, 0);
  Bytes out;
  EXPECT_TRUE(drain(h, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "read through a file\n");
  // The stream is closed first, while the file it holds as its user pointer is still open; then
  // the file, and last the module that the file belongs to.
  EXPECT_EQ(qmoCompressionDecompFinal(h), QMO_SUCCESS);
  EXPECT_EQ(qmoFileClose(file), QMO_SUCCESS);
  qmoDeviceTerminate(QMO_MODULE_FILE);
  std::remove(path.c_str());
}

TEST_F(CompressionFixture, AFifthStreamIsRefusedUntilOneIsClosed) {
  const Bytes data = {1, 2, 3};
  // The sources live outside the loop because each open stream keeps a pointer to its own one.
  std::array<PieceSource, 5> sources{};
  std::array<int32_t, 4> handles{};
  for (size_t i = 0; i < handles.size(); ++i) {
    sources[i] = PieceSource{&data, 0};
    handles[i] = qmoCompressionDecompInit(1, &PieceSource::read, &sources[i]);
    // Handles are slot numbers counted from 1, which leaves 0 free to mean failure.
    EXPECT_EQ(handles[i], int32_t(i + 1));
  }
  sources[4] = PieceSource{&data, 0};
  EXPECT_EQ(qmoCompressionDecompInit(0, &PieceSource::read, &sources[4]), 0);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_NO_SLOT);
  // Closing handle 3 frees the third slot, and the next init gets that same number back. A handle
  // kept after its final can therefore come to name somebody else's stream.
  EXPECT_EQ(qmoCompressionDecompFinal(handles[2]), QMO_SUCCESS);
  EXPECT_EQ(qmoCompressionDecompInit(0, &PieceSource::read, &sources[4]), 3);
  for (int32_t h = 1; h <= 4; ++h) EXPECT_EQ(qmoCompressionDecompFinal(h), QMO_SUCCESS);
  // A second final of the same handle is an error, not a quiet success.
  EXPECT_EQ(qmoCompressionDecompFinal(1), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_PARAM);
}

// Read and Final with every stream handle that names no open stream: refused with
// QMO_ERR_PARAM. With the module off every entry fails with QMO_ERR_NOT_INITIALISED.
TEST_F(CompressionFixture, AStreamThatIsNotOpenIsRefused) {
  const Bytes data = {1, 2, 3};
  PieceSource before{&data, 0}, source{&data, 0};
  // This stream is left open on purpose, so that the restart below has to drop it.
  const int32_t fromBeforeARestart = qmoCompressionDecompInit(1, &PieceSource::read, &before);
  ASSERT_NE(fromBeforeARestart, 0);
  qmoDeviceTerminate(QMO_MODULE_COMPRESSION);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_COMPRESSION), QMO_SUCCESS);
  const int32_t finalised = qmoCompressionDecompInit(1, &PieceSource::read, &source);
  ASSERT_NE(finalised, 0);
  ASSERT_EQ(qmoCompressionDecompFinal(finalised), QMO_SUCCESS);
  uint8_t out[4];
  // The list covers zero, a negative number, one past the four slots, a closed stream and one from
  // before the restart. No new stream may be opened before this loop is done: slot numbers are
  // used again, and a stale handle could then name an open stream.
  for (const int32_t h : {0, -1, 5, finalised, fromBeforeARestart}) {
    SCOPED_TRACE(h);
    uint32_t length = sizeof out;
    EXPECT_EQ(qmoCompressionDecompRead(h, out, &length), QMO_FAILURE);
    EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_PARAM);
    EXPECT_EQ(qmoCompressionDecompFinal(h), QMO_FAILURE);
    EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_PARAM);
  }
  // Opened just before the module goes off, so the refusals that follow come from the module's
  // state and not from a bad handle.
  const int32_t open = qmoCompressionDecompInit(1, &PieceSource::read, &source);
  ASSERT_NE(open, 0);
  qmoDeviceTerminate(QMO_MODULE_COMPRESSION);
  uint32_t length = sizeof out;
  EXPECT_EQ(qmoCompressionDecompInit(1, &PieceSource::read, &source), 0);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoCompressionDecompRead(open, out, &length), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoCompressionDecompFinal(open), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_NOT_INITIALISED);
  // A real buffer and real data, so nothing but the module's state can make the whole-buffer call
  // fail.
  void* whole = out;
  EXPECT_EQ(qmoCompressionDecomp(data.data(), uint32_t(data.size()), &whole, &length, 1), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_NOT_INITIALISED);
  // Off, bad arguments too answer the module's state, not their own refusal.
  const std::function<int64_t()> offAndBad[] = {
      [] { return int64_t(qmoCompressionDecompInit(9, nullptr, nullptr)); },
      [] { return int64_t(qmoCompressionDecompRead(0, nullptr, nullptr)); },
      [] { return int64_t(qmoCompressionDecompFinal(0)); },
      [] { return int64_t(qmoCompressionDecomp(nullptr, 0, nullptr, nullptr, 9)); },
  };
  // Init reports failure as handle 0 while the other three return QMO_FAILURE; the widening to
  // int64_t lets one table hold both kinds.
  for (size_t i = 0; i < std::size(offAndBad); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(offAndBad[i](), i == 0 ? 0 : int64_t(QMO_FAILURE));
    EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_NOT_INITIALISED);
  }
  EXPECT_STREQ(qmoCompressionGetErrorString(), "") << "the error getters answer while off";
  // Leaves the module running, as the test found it.
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_COMPRESSION), QMO_SUCCESS);
}

TEST_F(CompressionFixture, ArgumentsAndAlgorithmsAreChecked) {
  const Bytes gz = corpus("text.gz"), zz = corpus("text.zz");
  PieceSource a{&gz, 0}, b{&zz, 0};
  // 5 lies above the known algorithms and is refused as an argument. 2 is a known algorithm that
  // does not fit gzip data, so the init below fails with the data error 1000 instead. Either way
  // no handle is given out.
  EXPECT_EQ(qmoCompressionDecompInit(5, &PieceSource::read, &a), 0);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoCompressionDecompInit(0, nullptr, &a), 0);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoCompressionDecompInit(2, &PieceSource::read, &a), 0);
  EXPECT_EQ(qmoCompressionGetError(), 1000);
  const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &b);
  ASSERT_NE(h, 0);
  uint8_t out[4];
  // Room for no bytes is refused as a bad argument, even on an open stream.
  uint32_t length = 0;
  EXPECT_EQ(qmoCompressionDecompRead(h, out, &length), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_PARAM);
  length = 4;
  EXPECT_EQ(qmoCompressionDecompRead(5, out, &length), QMO_FAILURE);
  // A bad handle and a NULL buffer give the same error code; only the priority in the thread's
  // error record tells them apart, 2 for the handle and 1 for the buffer.
  EXPECT_EQ(tls().errors[QMO_DEVICE_COMPRESSION].priority, 2u);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoCompressionDecompRead(h, nullptr, &length), QMO_FAILURE);
  EXPECT_EQ(tls().errors[QMO_DEVICE_COMPRESSION].priority, 1u);
  qmoCompressionDecompFinal(h);
}

TEST_F(CompressionFixture, StoredDataComesInOrderThenEnds) {
  const Bytes data = {'a', 'b', 'c', 'd', 'e'};
  PieceSource source{&data, 0};
  const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &source);
  std::string got;
  // Five bytes in reads of two come as 2, 2 and 1. The short third read still succeeds; the end is
  // reported by the next read alone.
  for (int i = 0; i < 3; ++i) {
    char two[2];
    uint32_t length = 2;
    ASSERT_EQ(qmoCompressionDecompRead(h, two, &length), QMO_SUCCESS);
    got.append(two, length);
  }
  EXPECT_EQ(got, "abcde");
  char one;
  uint32_t length = 1;
  EXPECT_EQ(qmoCompressionDecompRead(h, &one, &length), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), 1002);
  // A failed read can bring the length back as 0, and a length of 0 would be refused with
  // QMO_ERR_PARAM before the end is looked at. The second read shows that the end stays reported.
  length = 1;
  EXPECT_EQ(qmoCompressionDecompRead(h, &one, &length), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), 1002);
  qmoCompressionDecompFinal(h);
}

// An answer shorter than the ask ends the source: it is not asked again, and what it
// delivered is all the stream has. The source hands out stale bytes if asked again.
TEST_F(CompressionFixture, AShortAnswerEndsTheSource) {
  const Bytes letters = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
  const Bytes gz = corpus("text.gz"), zz = corpus("text.zz"), lzma = corpus("text.lzma"), one = {'Q'};
  // The detection first asks for 2 bytes and then for the other 11 of a 13-byte LZMA-alone header.
  // With pieces of 7 the second answer is short, so the source ends after 2 + 7 = 9 bytes. The
  // single byte falls short on the very first ask, hence its one ask.
  struct Case {
    const char* name;
    const Bytes* data;
    size_t piece;
    uint32_t detected;
    int asks;
    Bytes delivered;  // before the stream fails
    int32_t error;    // of the read after them
  } cases[] = {
      // Two bytes for the detection, then 7 of the 11 asked for: nine bytes in all.
      {"stored", &letters, 7, QMO_COMPRESSION_STORED, 2, Bytes(letters.begin(), letters.begin() + 9), 1002},
      {"one byte", &one, 0, QMO_COMPRESSION_STORED, 1, one, 1002},
      // Nine bytes cannot hold the ten of a gzip header.
      {"gzip", &gz, 7, QMO_COMPRESSION_GZIP, 2, {}, 1000},
      // Nine bytes of a zlib stream are a stream cut short.
      {"zlib", &zz, 7, QMO_COMPRESSION_ZLIB, 2, {}, 1000},
      // Nine bytes are too few for an LZMA-alone header: they pass as stored data.
      {"lzma", &lzma, 7, QMO_COMPRESSION_STORED, 2, Bytes(lzma.begin(), lzma.begin() + 9), 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceSource source{c.data, c.piece};
    const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &source);
    ASSERT_NE(h, 0);
    EXPECT_EQ(streamOf(h)->algorithm, c.detected);
    Bytes out, buffer(4096);
    for (;;) {
      uint32_t length = uint32_t(buffer.size());
      if (qmoCompressionDecompRead(h, buffer.data(), &length) != QMO_SUCCESS) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + length);
      // A stream that went on asking would be fed stale bytes and might never fail; output longer
      // than the input stops the loop in that case.
      if (length == 0 || out.size() > c.data->size()) break;
    }
    EXPECT_EQ(qmoCompressionGetError(), c.error);
    // The delivered bytes are compared for stored data only. The packed rows are judged by their
    // error and by the number of asks.
    if (c.detected == QMO_COMPRESSION_STORED) {
      EXPECT_TRUE(out == c.delivered) << ::testing::PrintToString(out);
    }
    EXPECT_EQ(source.asks, c.asks);
    EXPECT_EQ(source.asksAfterEnd, 0);
    qmoCompressionDecompFinal(h);
  }
}

// A negative answer, or 0, ends the source as a short one does: the first ask, for the
// two bytes that name the format, answered 0 or less, leaves an empty stored stream
// whose source is never asked again.
TEST_F(CompressionFixture, ANegativeAnswerEndsTheSource) {
  const Bytes letters(16, 'x');
  // The lowest value is INT32_MIN + 2 because 2 is taken off below: the result is then exactly
  // INT32_MIN and does not overflow.
  for (const int32_t answer : {0, -1, -2, INT32_MIN + 2}) {
    SCOPED_TRACE(answer);
    PieceSource source{&letters, 0};
    // The extra is added to the true count of the first ask, which is 2. For an answer of -1 the
    // extra is -3, and 2 - 3 = -1.
    source.extra = answer - 2;
    const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &source);
    ASSERT_NE(h, 0);
    EXPECT_EQ(streamOf(h)->algorithm, QMO_COMPRESSION_STORED);
    // Several reads, because a stream that retried its source after the first failure would show
    // up only in the later ones and in the count of asks.
    for (int i = 0; i < 3; ++i) {
      uint8_t out[8];
      uint32_t length = sizeof out;
      EXPECT_EQ(qmoCompressionDecompRead(h, out, &length), QMO_FAILURE);
      EXPECT_EQ(qmoCompressionGetError(), QMO_COMPRESSION_ERR_END);
    }
    EXPECT_EQ(source.asks, 1);
    qmoCompressionDecompFinal(h);
  }
}

// 0x1F 0x8B with method 7: the bytes after the flag byte are read as a zlib stream.
TEST_F(CompressionFixture, AGzipMagicWithAnotherMethodIsReadOnAsZlib) {
  // The two magic bytes are enough to be detected as gzip, so the method is found to be wrong only
  // when the header is read. The zlib stream starts at offset 4, right after the flag byte, and
  // has to decode to the full text from there.
  const Bytes zz = corpus("text.zz");
  Bytes data(4 + zz.size());
  data[0] = 0x1F, data[1] = 0x8B, data[2] = 7, data[3] = 0;
  std::copy(zz.begin(), zz.end(), data.begin() + 4);
  PieceSource source{&data, 0};
  const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &source);
  Bytes out;
  EXPECT_TRUE(drain(h, out, 3, zz.size() * 100));
  EXPECT_TRUE(out == corpus("text.raw"));
  qmoCompressionDecompFinal(h);
}

// A callback that claims more than it was asked for is held to what was asked.
TEST_F(CompressionFixture, ASourcesResultIsClampedToWhatWasAsked) {
  const Bytes raw = corpus("text.raw");
  // Stored data is handed on as it comes and zlib data is decoded, so the limit is checked on both
  // ways through the stream.
  for (const char* file : {"text.raw", "text.zz"}) {
    const Bytes data = corpus(file);
    PieceSource source{&data, 0};
    // Each answer claims 1048576 bytes too many. Were the claim believed, the stream would read
    // far past what the source wrote into its buffer.
    source.extra = 1 << 20;
    const int32_t h = qmoCompressionDecompInit(0, &PieceSource::read, &source);
    Bytes out;
    EXPECT_TRUE(drain(h, out, 65536, raw.size())) << file;
    EXPECT_TRUE(out == raw) << file;
    qmoCompressionDecompFinal(h);
  }
}

// A final from inside the stream's own callback closes it once the callback is back.
struct ClosingSource {
  const Bytes* data;
  // Stays 0 until the test has the handle, so an ask made during init does not call back into the
  // module.
  int32_t handle = 0;
  // -1 stands for "not called yet"; the callback tests it so that the nested calls are not
  // repeated once the final has answered.
  qmoResult finalResult = -1;
  qmoResult readResult = -1;
  static int32_t read(qmoDecompressionReadInfo* request, void* self) {
    auto& s = *static_cast<ClosingSource*>(self);
    if (s.handle != 0 && s.finalResult == -1) {
      uint8_t b;
      uint32_t one = 1;
      // The read comes before the final, so its failure is owed to the stream being busy and not
      // to its being closed.
      s.readResult = qmoCompressionDecompRead(s.handle, &b, &one);
      s.finalResult = qmoCompressionDecompFinal(s.handle);
    }
    const uint32_t n = std::min<uint32_t>(request->wanted, 100);
    // The callback still writes to the request's buffer after its final has succeeded. That is why
    // the stream may not be torn down until the callback has returned. Copying from the start each
    // time does no harm, as the data is one repeated letter.
    std::memcpy(reinterpret_cast<void*>(request->buffer), s.data->data(), n);
    return int32_t(n);
  }
};

TEST_F(CompressionFixture, AStreamFinalisedByItsOwnCallbackClosesAfterIt) {
  const Bytes data(4096, 'x');
  ClosingSource source{&data};
  const int32_t h = qmoCompressionDecompInit(1, &ClosingSource::read, &source);
  ASSERT_NE(h, 0);
  source.handle = h;
  Bytes out(1000);
  uint32_t length = uint32_t(out.size());
  // The outer read fails and reports no bytes, although the callback delivered some: once the
  // final is accepted, the stream gives out nothing more.
  EXPECT_EQ(qmoCompressionDecompRead(h, out.data(), &length), QMO_FAILURE);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(source.readResult, QMO_FAILURE) << "the stream is busy inside its callback";
  EXPECT_EQ(source.finalResult, QMO_SUCCESS);
  EXPECT_EQ(streamOf(h), nullptr);
  EXPECT_EQ(qmoCompressionDecompFinal(h), QMO_FAILURE);
}

TEST(CompressionGrowth, OutputGrowsByHalfOrFourKiBUpToFourGiB) {
  // The step is the larger of half the size and 4096; the two meet at 8192. From 10000 it is 5000,
  // giving 15000. 0xC0000000 would become 0x120000000, so the result is held at 0xFFFFFFFF, the
  // largest length 32 bits can hold. From there no growth is left, and the answer is 0. The sizes
  // are 64 bits wide so that the sum does not wrap before it is held.
  struct Case {
    uint64_t size, next;
  } cases[] = {{0, 4096},          {1, 4097},
               {8192, 12288},      {10000, 15000},
               {0xC0000000ull, 0xFFFFFFFFull}, {0xFFFFFFFEull, 0xFFFFFFFFull},
               {0xFFFFFFFFull, 0}};
  for (const Case& c : cases) EXPECT_EQ(grownSize(c.size), c.next) << c.size;
}

TEST_F(WholeBuffer, GrowsABufferForEachFormat) {
  for (const char* payload : {"one", "text", "random"}) {
    const Bytes raw = corpus(std::string(payload) + ".raw");
    for (const char* suffix : {".gz", ".zz", ".lzma", ".raw"}) {
      const Bytes packed = corpus(std::string(payload) + suffix);
      // A NULL pointer asks the call to allocate the output. The buffer then belongs to the
      // caller, who gives it back with qmoFree.
      void* out = nullptr;
      uint32_t length = 0;
      ASSERT_EQ(qmoCompressionDecomp(packed.data(), uint32_t(packed.size()), &out, &length, 0), QMO_SUCCESS)
          << payload << suffix << " " << qmoCompressionGetError();
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(length, raw.size());
      EXPECT_EQ(std::memcmp(out, raw.data(), raw.size()), 0) << payload << suffix;
      qmoFree(out);
    }
  }
}

// With no buffer given, the length handed in is not read: whatever it says, the new
// buffer takes the whole output and the length comes back as its size.
TEST_F(WholeBuffer, ANewBuffersLengthIsOnlyWritten) {
  const Bytes gz = corpus("text.gz"), raw = corpus("text.raw");
  // Keeps the lengths 100 and raw.size() - 1 below true size of the output, so that a call which
  // honoured them would cut it short.
  ASSERT_GT(raw.size(), 100u);
  for (const uint32_t given : {0u, 1u, 100u, uint32_t(raw.size() - 1), 0xFFFFFFFFu}) {
    void* out = nullptr;
    uint32_t length = given;
    ASSERT_EQ(qmoCompressionDecomp(gz.data(), uint32_t(gz.size()), &out, &length, 0), QMO_SUCCESS) << given;
    ASSERT_NE(out, nullptr) << given;
    EXPECT_EQ(length, raw.size()) << given;
    EXPECT_EQ(std::memcmp(out, raw.data(), raw.size()), 0) << given;
    qmoFree(out);
  }
}

TEST_F(WholeBuffer, ACallersBufferIsFilledAndFailuresClearTheResult) {
  const Bytes gz = corpus("text.gz"), raw = corpus("text.raw");
  Bytes small(100);
  void* out = small.data();
  uint32_t length = uint32_t(small.size());
  EXPECT_EQ(qmoCompressionDecomp(gz.data(), uint32_t(gz.size()), &out, &length, 0), QMO_SUCCESS);
  // A full buffer ends the call with success, even though more output was to come. The caller
  // can't tell from the result that the text was cut.
  EXPECT_EQ(length, 100u);
  EXPECT_EQ(std::memcmp(small.data(), raw.data(), 100), 0);

  // The pointer still names the small buffer, so this is a caller's buffer without room, not a
  // request for a new one.
  length = 0;
  EXPECT_EQ(qmoCompressionDecomp(gz.data(), uint32_t(gz.size()), &out, &length, 0), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), QMO_ERR_PARAM);
  out = small.data();
  length = 100;
  EXPECT_EQ(qmoCompressionDecomp(gz.data(), uint32_t(gz.size()), &out, &length, 2), QMO_FAILURE);
  EXPECT_EQ(qmoCompressionGetError(), 1000);
  // Only the caller's variable is cleared; the memory is still the vector's. A caller whose sole
  // pointer to a buffer is the one passed in would lose it here.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(length, 0u);
  out = nullptr;
  // A gzip stream ends with 8 bytes of check sum and size, so 3 bytes fewer leave the packed text
  // whole and damage the trailer alone. The call still fails, and it hands out no partly filled
  // buffer.
  EXPECT_EQ(qmoCompressionDecomp(gz.data(), uint32_t(gz.size() - 3), &out, &length, 0), QMO_FAILURE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(length, 0u);
}

}  // namespace

namespace {

using quillon::test::Bytes;
using quillon::test::corpus;

// Every failure of the whole-buffer call given the caller's buffer: a refused argument
// leaves the pointer and the length as they were; a failure of the data brings the
// pointer back NULL and the length 0.
TEST_F(WholeBuffer, ARefusalKeepsTheCallersPointerAndOtherFailuresClearIt) {
  const Bytes gz = corpus("text.gz"), raw = corpus("text.raw");
  // With less room, the row that is cut short could fill the buffer and succeed before it reached
  // the missing data.
  Bytes mine(raw.size());  // room for the whole output
  const uint32_t room = uint32_t(mine.size());
  const struct {
    const char* what;
    const void* source;
    uint32_t sourceLength;
    uint32_t length;
    int32_t algorithm;
    int32_t error;
  } cases[] = {
      {"a buffer of size 0", gz.data(), uint32_t(gz.size()), 0, 0, QMO_ERR_PARAM},
      {"an algorithm of 5", gz.data(), uint32_t(gz.size()), room, 5, QMO_ERR_PARAM},
      {"a NULL source", nullptr, uint32_t(gz.size()), room, 0, QMO_ERR_PARAM},
      {"a source of 0 bytes", gz.data(), 0, room, 0, QMO_ERR_PARAM},
      {"another format asked", gz.data(), uint32_t(gz.size()), room, QMO_COMPRESSION_ZLIB, QMO_COMPRESSION_ERR_DATA},
      {"the data cut short", gz.data(), uint32_t(gz.size() / 2), room, 0, QMO_COMPRESSION_ERR_DATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set afresh for each row, because a failure of the data in the row before leaves both
    // cleared.
    void* out = mine.data();
    uint32_t length = c.length;
    EXPECT_EQ(qmoCompressionDecomp(c.source, c.sourceLength, &out, &length, c.algorithm), QMO_FAILURE);
    EXPECT_EQ(qmoCompressionGetError(), c.error);
    // The error code alone decides which rule applies: QMO_ERR_PARAM means the call stopped before
    // it touched the caller's variables.
    const bool refused = c.error == QMO_ERR_PARAM;
    EXPECT_EQ(out, refused ? static_cast<void*>(mine.data()) : nullptr);
    EXPECT_EQ(length, refused ? c.length : 0u);
  }
}

}  // namespace
