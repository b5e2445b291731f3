// The compression module's entries: stream slots, format detection, reads and finals.
#include "services/compression/compression.h"

#include <cstring>
#include <new>

#include "core/device/device.h"
#include "core/error/error.h"
#include "services/compression/compression_internal.h"

// Runs a fixed pool of four decompression streams kept in these globals. Opening claims a slot,
// pulls the first bytes through the read callback to detect the format, and sets up the matching
// decoder; later reads dispatch on that format. A handle is the slot index plus one, leaving 0 for
// failure. A callback may finalise its own stream: that only marks it closing, and the open or
// read in progress releases it afterwards.
qmoCompressionGlobals g_qmoCompressionGlobals;

namespace quillon::compression {

void setError(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(QMO_DEVICE_COMPRESSION, code, priority); }

// The status sticks: qmoCompressionDecompRead reports it again on later calls without running the
// decoder.
void fail(qmoDecompressionStruct& s, uint32_t code) noexcept {
  s.status = code;
  setError(int32_t(code), 1);
}

qmoDecompressionStruct* streamOf(int32_t handle) noexcept {
  if (handle < 1 || handle > QMO_COMPRESSION_STREAMS) return nullptr;
  qmoCompressionSlot& slot = g_qmoCompressionGlobals.slots[handle - 1];
  return slot.inUse ? &slot.stream : nullptr;
}

namespace {

bool started() noexcept {
  if (qmoDeviceIsInitialised(QMO_MODULE_COMPRESSION)) return true;
  setError(QMO_ERR_NOT_INITIALISED, 1);
  return false;
}

bool isZlibHeader(uint8_t cmf, uint8_t flg) noexcept {
  // For 78 9C, 0x789C is 30876 = 31 * 996, the low nibble is 8 (deflate), the window field is 7
  // and the preset dictionary bit is clear, so it passes.
  return (flg & 0x20) == 0 && (cmf * 256u + flg) % 31 == 0 && (cmf & 0x0F) == 8 && (cmf >> 4) < 8;
}

// Reads up to 13 bytes into the peek buffer and names the format they begin.
uint32_t detect(qmoDecompressionStruct& s) noexcept {
  // The bytes are handed on later: the count is kept only once all are in.
  const uint32_t first = takeInput(s, s.peek, 2);
  s.peekPosition = 0;
  s.peekLeft = first;
  if (first < 2) return QMO_COMPRESSION_STORED;
  if (s.peek[0] == 0x1F && s.peek[1] == 0x8B) return QMO_COMPRESSION_GZIP;
  if (isZlibHeader(s.peek[0], s.peek[1])) return QMO_COMPRESSION_ZLIB;
  // The two bytes leave the count while more input is pulled, then rejoin it: 2 + 11 makes the
  // full 13.
  s.peekLeft = 0;
  s.peekLeft = 2 + takeInput(s, s.peek + 2, QMO_COMPRESSION_PEEK - 2);
  if (s.peekLeft < QMO_COMPRESSION_PEEK) return QMO_COMPRESSION_STORED;
  const uint8_t* h = s.peek;
  // Little-endian: bytes 00 00 80 00 give 0x800000, which is accepted, while 00 00 00 01 give
  // 0x1000000, over the limit, and the data counts as stored.
  const uint32_t dictionary = h[1] | uint32_t(h[2]) << 8 | uint32_t(h[3]) << 16 | uint32_t(h[4]) << 24;
  // These are the upper four bytes of the 64-bit unpacked size. Sizes of 4 GiB or more, and the
  // all-ones mark for an unknown size, therefore fall through to stored.
  const bool sizeFits = h[9] == 0 && h[10] == 0 && h[11] == 0 && h[12] == 0;
  return sizeFits && h[0] < 226 && dictionary <= 0x900000 ? QMO_COMPRESSION_LZMA : QMO_COMPRESSION_STORED;
}

void release(qmoCompressionSlot& slot) noexcept {
  qmoDecompressionStruct& s = slot.stream;
  if (s.lzma) lzmaRelease(s);
  if (s.algorithm == QMO_COMPRESSION_ZLIB || s.algorithm == QMO_COMPRESSION_GZIP) inflateRelease(s);
  // Also clears inUse, which frees the slot and makes its handle invalid.
  std::memset(static_cast<void*>(&slot), 0, sizeof slot);
}

qmoCompressionSlot& slotOf(qmoDecompressionStruct& s) noexcept {
  // Valid only for a stream that sits inside a slot, since it steps back from the member to its
  // container.
  return *reinterpret_cast<qmoCompressionSlot*>(reinterpret_cast<uint8_t*>(&s) - offsetof(qmoCompressionSlot, stream));
}

bool readsFromHostedCode() noexcept {
  if (!qmoDeviceAppIsRunning()) return false;
  const qmoDeviceTLS* tls = qmoDeviceGetTLS();
  return tls == nullptr || tls->internalCallDepth == 0;
}

qmoResult storedRead(qmoDecompressionStruct& s, uint8_t* to, uint32_t* length) noexcept {
  const uint32_t got = takeInput(s, to, *length);
  *length = got;
  // A short read succeeds; the end is reported only when nothing came. If 100 bytes are asked for
  // and 40 remain, this call yields 40 and the next one fails.
  if (got > 0) return QMO_SUCCESS;
  fail(s, QMO_COMPRESSION_ERR_END);
  return QMO_FAILURE;
}

}  // namespace

int32_t open(uint32_t algorithm, qmoDecompressionReadCallback read, void* userData, bool direct) noexcept {
  if (algorithm >= QMO_COMPRESSION_ALGORITHMS || read == nullptr) {
    setError(QMO_ERR_PARAM, 1);
    return 0;
  }
  qmoCompressionGlobals& g = g_qmoCompressionGlobals;
  int32_t index = -1;
  for (int32_t i = 0; i < QMO_COMPRESSION_STREAMS && index < 0; ++i) {
    // The search starts at a rotating position, so slots are not always reused lowest first:
    // rotation 6 tries 2, 3, 0, 1.
    const int32_t at = int32_t((g.rotation + uint64_t(i)) % QMO_COMPRESSION_STREAMS);
    if (!g.slots[at].inUse) index = at;
  }
  if (index < 0) {
    setError(QMO_ERR_NO_SLOT, 2);
    return 0;
  }
  ++g.rotation;
  qmoCompressionSlot& slot = g.slots[index];
  std::memset(static_cast<void*>(&slot), 0, sizeof slot);
  // Claimed before detect runs the callback, so a stream opened from inside that callback cannot
  // take this slot.
  slot.inUse = 1;
  qmoDecompressionStruct& s = slot.stream;
  s.read = read;
  s.userData = userData;
  s.directCall = direct ? 1 : 0;
  const uint32_t detected = detect(s);
  bool ready = false;
  if (s.closing) {
    setError(QMO_ERR_PARAM, 2);  // finalised by its own callback before it was handed out
  } else if (algorithm != QMO_COMPRESSION_ANY && algorithm != detected) {
    setError(QMO_COMPRESSION_ERR_DATA, 1);
  } else {
    s.algorithm = detected;
    // Stored data needs no decoder. If a set-up fails, release runs with the algorithm already
    // set, so the decoder's release must cope with a partial set-up.
    ready = detected == QMO_COMPRESSION_STORED ||
            (detected == QMO_COMPRESSION_LZMA ? lzmaSetUp(s) : inflateSetUp(s, detected));
  }
  if (!ready) {
    release(slot);
    return 0;
  }
  return index + 1;
}

// Grows by half or by 4096, whichever is more: 1000 becomes 5096 and 10000 becomes 15000. The
// result is capped at UINT32_MAX, and 0 means no further growth is possible.
uint64_t grownSize(uint64_t size) noexcept {
  constexpr uint64_t kLimit = UINT32_MAX;
  if (size >= kLimit) return 0;
  const uint64_t half = size + size / 2, step = size + 4096;
  const uint64_t next = half > step ? half : step;
  return next < kLimit ? next : kLimit;
}

}  // namespace quillon::compression

using namespace quillon::compression;

extern "C" {

qmoResult qmoCompressionInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_COMPRESSION, &g_qmoCompressionGlobals, sizeof g_qmoCompressionGlobals);
  std::memset(static_cast<void*>(&g_qmoCompressionGlobals), 0, sizeof g_qmoCompressionGlobals);
  return QMO_SUCCESS;
}

void qmoCompressionTerminate() noexcept {
  // Decoder state must go first, while the slots that point to it still exist.
  for (qmoCompressionSlot& slot : g_qmoCompressionGlobals.slots)
    if (slot.inUse) release(slot);
  qmoFreeGlobals(QMO_GLOBALS_COMPRESSION, &g_qmoCompressionGlobals, sizeof g_qmoCompressionGlobals);
}

int32_t qmoCompressionGetError() noexcept { return qmoErrorGet(QMO_DEVICE_COMPRESSION); }

const char* qmoCompressionGetErrorString() noexcept { return ""; }

int32_t qmoCompressionDecompInit(int32_t algorithm, qmoDecompressionReadCallback read, void* userData) noexcept {
  if (!started()) return 0;
  // Direct calling is chosen unless an application is running and this thread is outside any
  // internal call.
  return open(uint32_t(algorithm), read, userData, !readsFromHostedCode());
}

qmoResult qmoCompressionDecompRead(int32_t stream, void* destination, uint32_t* length) noexcept {
  if (!started()) return QMO_FAILURE;
  qmoDecompressionStruct* s = streamOf(stream);
  // A busy stream is refused, so a read callback cannot read from the stream it is feeding.
  if (s == nullptr || s->busy) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  if (destination == nullptr || length == nullptr || *length == 0) {
    setError(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  if (s->status != 0) {
    setError(int32_t(s->status), 1);
    *length = 0;
    return QMO_FAILURE;
  }
  auto* to = static_cast<uint8_t*>(destination);
  qmoResult r;
  switch (s->algorithm) {
    case QMO_COMPRESSION_LZMA: r = lzmaRead(*s, to, length); break;
    case QMO_COMPRESSION_ZLIB:
    case QMO_COMPRESSION_GZIP: r = inflateRead(*s, to, length); break;
    default: r = storedRead(*s, to, length); break;
  }
  // Checked only after the decoder has returned, because it was still using the slot when the
  // callback finalised it. The read then fails even if it produced bytes.
  if (s->closing) {
    release(slotOf(*s));
    *length = 0;
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  return r;
}

qmoResult qmoCompressionDecompFinal(int32_t stream) noexcept {
  if (!started()) return QMO_FAILURE;
  qmoDecompressionStruct* s = streamOf(stream);
  // A second final from within the callback is refused, as the first has already marked the stream
  // closing.
  if (s == nullptr || s->closing) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  // Inside the stream's own callback: closed once the callback has returned.
  if (s->busy) {
    s->closing = 1;
    return QMO_SUCCESS;
  }
  release(slotOf(*s));
  return QMO_SUCCESS;
}

}  // extern "C"
