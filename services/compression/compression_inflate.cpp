// zlib and gzip streams through the system zlib: the gzip header and trailer are read
// here, the deflate data between them by a raw inflate stream.
#include <cstring>

#include "services/compression/compression_internal.h"

namespace quillon::compression {

namespace {

constexpr char kZlibVersion[] = "1.2.5";

enum GzipFlag : uint8_t { kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10, kReserved = 0xE0 };

// The header's fields in order; each step is done when its bytes have been read.
enum GzipStep : uint8_t { kFixed, kRest, kExtraLength, kExtraData, kNameText, kCommentText, kCrc16, kHeaderDone };

bool refill(qmoDecompressionStruct& s) noexcept {
  if (s.zlib.avail_in > 0) return true;
  s.zlib.next_in = s.input;
  s.zlib.avail_in = takeInput(s, s.input, QMO_COMPRESSION_INFLATE_INPUT);
  return s.zlib.avail_in > 0;
}

bool nextByte(qmoDecompressionStruct& s, uint8_t& b) noexcept {
  if (!refill(s)) return false;
  b = *s.zlib.next_in++;
  --s.zlib.avail_in;
  return true;
}

int initInflate(qmoDecompressionStruct& s, int windowBits) noexcept {
  return inflateInit2_(&s.zlib, windowBits, kZlibVersion, int(sizeof(z_stream)));
}

// The magic, method or flags were not those of gzip: the bytes after them are read as
// a zlib stream.
bool restartAsZlib(qmoDecompressionStruct& s) noexcept {
  Bytef* next = s.zlib.next_in;
  const uInt left = s.zlib.avail_in;
  inflateEnd(&s.zlib);
  std::memset(static_cast<void*>(&s.zlib), 0, sizeof s.zlib);
  s.zlib.next_in = next;
  s.zlib.avail_in = left;
  s.gzipHeaderPending = 0;
  s.algorithm = QMO_COMPRESSION_ZLIB;
  if (initInflate(s, MAX_WBITS) != Z_OK) {
    fail(s, QMO_ERR_SYSTEM);
    return false;
  }
  return true;
}

// Reads the gzip header, however the input is cut. False after a failure.
bool readGzipHeader(qmoDecompressionStruct& s) noexcept {
  qmoGzipState& g = s.gzip;
  while (g.step != kHeaderDone) {
    const bool collecting = g.step == kFixed || g.step == kRest || g.step == kExtraLength || g.step == kCrc16;
    const uint8_t need = g.step == kFixed ? 4 : g.step == kRest ? 6 : 2;
    uint8_t b;
    if (!nextByte(s, b)) {
      fail(s, QMO_COMPRESSION_ERR_DATA);  // the data ended inside the header
      return false;
    }
    if (g.step != kCrc16) g.crc = uint32_t(crc32(g.crc, &b, 1));
    if (collecting) {
      g.bytes[g.have++] = b;
      if (g.have < need) continue;
      g.have = 0;
    }
    switch (g.step) {
      case kFixed:
        if (g.bytes[0] != 0x1F || g.bytes[1] != 0x8B || g.bytes[2] != Z_DEFLATED || (g.bytes[3] & kReserved) != 0)
          return restartAsZlib(s);
        g.flags = g.bytes[3];
        g.step = kRest;
        break;
      case kRest: g.step = (g.flags & kExtra) ? kExtraLength : kNameText; break;
      case kExtraLength:
        g.fieldLeft = g.bytes[0] | uint32_t(g.bytes[1]) << 8;
        g.step = g.fieldLeft > 0 ? kExtraData : kNameText;
        break;
      case kExtraData:
        if (--g.fieldLeft == 0) g.step = kNameText;
        break;
      case kNameText:
      case kCommentText:
        if (b == 0) g.step = uint8_t(g.step + 1);
        break;
      case kCrc16:
        if ((g.bytes[0] | uint32_t(g.bytes[1]) << 8) != (g.crc & 0xFFFF)) {
          fail(s, QMO_COMPRESSION_ERR_DATA);
          return false;
        }
        g.step = kHeaderDone;
        break;
      default: break;
    }
    // Fields the flags leave out are passed over.
    if (g.step == kNameText && !(g.flags & kName)) g.step = kCommentText;
    if (g.step == kCommentText && !(g.flags & kComment)) g.step = kCrc16;
    if (g.step == kCrc16 && !(g.flags & kHeaderCrc)) g.step = kHeaderDone;
  }
  s.gzipHeaderPending = 0;
  g.phase = QMO_GZIP_BODY;
  g.crc = uint32_t(crc32(0, nullptr, 0));
  g.size = 0;
  return true;
}

// The CRC-32 and length after the deflate data must match what was produced.
bool readGzipTrailer(qmoDecompressionStruct& s) noexcept {
  qmoGzipState& g = s.gzip;
  uint8_t t[8];
  for (uint8_t& b : t)
    if (!nextByte(s, b)) {
      fail(s, QMO_COMPRESSION_ERR_DATA);
      return false;
    }
  const uint32_t crc = t[0] | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
  const uint32_t size = t[4] | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24;
  if (crc != g.crc || size != g.size) {
    fail(s, QMO_COMPRESSION_ERR_DATA);
    return false;
  }
  g.phase = QMO_GZIP_DONE;
  return true;
}

}  // namespace

bool inflateSetUp(qmoDecompressionStruct& s, uint32_t algorithm) noexcept {
  const bool gzip = algorithm == QMO_COMPRESSION_GZIP;
  if (initInflate(s, gzip ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
    setError(QMO_ERR_SYSTEM, 1);
    return false;
  }
  s.gzipHeaderPending = gzip ? 1 : 0;
  return true;
}

void inflateRelease(qmoDecompressionStruct& s) noexcept { inflateEnd(&s.zlib); }

qmoResult inflateRead(qmoDecompressionStruct& s, uint8_t* to, uint32_t* length) noexcept {
  const uint32_t wanted = *length;
  *length = 0;
  if (s.gzipHeaderPending && !readGzipHeader(s)) return QMO_FAILURE;
  const bool gzip = s.algorithm == QMO_COMPRESSION_GZIP;
  uint32_t produced = 0;
  while (!s.inflateEnded && produced < wanted) {
    refill(s);
    s.zlib.next_out = to + produced;
    s.zlib.avail_out = wanted - produced;
    const int r = inflate(&s.zlib, Z_NO_FLUSH);
    const uint32_t made = (wanted - produced) - s.zlib.avail_out;
    if (gzip) {
      s.gzip.crc = uint32_t(crc32(s.gzip.crc, to + produced, made));
      s.gzip.size += made;
    }
    produced += made;
    if (r == Z_STREAM_END) {
      if (gzip && !readGzipTrailer(s)) return QMO_FAILURE;
      s.inflateEnded = 1;
    } else if (r == Z_BUF_ERROR) {
      // No progress: either more input is needed, or the data ended before its end.
      if (s.zlib.avail_in == 0 && s.inputEnded) {
        fail(s, QMO_COMPRESSION_ERR_DATA);
        return QMO_FAILURE;
      }
    } else if (r == Z_DATA_ERROR || r == Z_NEED_DICT) {
      fail(s, QMO_COMPRESSION_ERR_DATA);
      return QMO_FAILURE;
    } else if (r != Z_OK) {
      fail(s, QMO_ERR_SYSTEM);
      return QMO_FAILURE;
    }
  }
  *length = produced;
  return QMO_SUCCESS;
}

}  // namespace quillon::compression
