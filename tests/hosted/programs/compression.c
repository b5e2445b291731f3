/* The compression and secure-storage entries from the hosted program: a gzip stream read
 * 7 bytes at a time through the program's own callback, a source whose short answer ends
 * the data before its end, LZMA-alone data decompressed
 * into a buffer the runtime grows, cut-short data refused, and a block kept, checked and
 * deleted. */
#include "compression_data.h"
#include "quillon/quillon.h"
#include "say.h"

static uint8_t expected[1024];
static uint32_t expectedLength;

/* "hosted line N\n" for N from 0 to 59, as the data was made. */
static void makeExpected(void) {
  for (int i = 0; i < 60; ++i) {
    const char* text = "hosted line ";
    while (*text) expected[expectedLength++] = (uint8_t)*text++;
    if (i >= 10) expected[expectedLength++] = (uint8_t)('0' + i / 10);
    expected[expectedLength++] = (uint8_t)('0' + i % 10);
    expected[expectedLength++] = '\n';
  }
}

static int same(const uint8_t* a, uint32_t length) {
  if (length != expectedLength) return 0;
  for (uint32_t i = 0; i < length; ++i)
    if (a[i] != expected[i]) return 0;
  return 1;
}

typedef struct {
  const uint8_t* data;
  uint32_t size, at, piece; /* piece 0: answers all that is asked until the data ends */
  int asks;
} Source;

static int32_t readSource(qmoDecompressionReadInfo* request, void* user) {
  Source* s = (Source*)user;
  uint32_t n = request->wanted;
  if (s->piece != 0 && n > s->piece) n = s->piece;
  if (n > s->size - s->at) n = s->size - s->at;
  uint8_t* to = (uint8_t*)(uintptr_t)request->buffer;
  for (uint32_t i = 0; i < n; ++i) to[i] = s->data[s->at + i];
  s->at += n;
  ++s->asks;
  return (int32_t)n;
}

static void streams(void) {
  Source source = {kGzip, sizeof kGzip, 0, 0, 0};
  const int32_t h = qmoCompressionDecompInit(QMO_COMPRESSION_ANY, readSource, &source);
  static uint8_t out[1024];
  uint32_t total = 0;
  int reads = 0;
  qmoResult r;
  for (;;) {
    uint32_t length = 7;
    r = qmoCompressionDecompRead(h, out + total, &length);
    if (r != 0 || length == 0) break;
    total += length;
    ++reads;
  }
  say("compression: stream, read result, length, same, reads, asks", 6, h, r, total, same(out, total), reads,
      source.asks);
  const qmoResult closed = qmoCompressionDecompFinal(h);
  const qmoResult again = qmoCompressionDecompFinal(h);
  say("compression: final, again, error", 3, closed, again, qmoCompressionGetError());

  /* 7 bytes where 2046 were asked: the source has ended inside the gzip header. */
  Source shortSource = {kGzip, sizeof kGzip, 0, 7, 0};
  const int32_t s = qmoCompressionDecompInit(QMO_COMPRESSION_ANY, readSource, &shortSource);
  uint32_t length = 7;
  const qmoResult cut = qmoCompressionDecompRead(s, out, &length);
  say("compression: short answer, read result, error, asks", 4, s, cut, qmoCompressionGetError(), shortSource.asks);
  qmoCompressionDecompFinal(s);
}

static void wholeBuffers(void) {
  void* grown = 0;
  uint32_t length = 0;
  const qmoResult r = qmoCompressionDecomp(kLzma, sizeof kLzma, &grown, &length, QMO_COMPRESSION_LZMA);
  say("compression: whole LZMA, error, length, same", 4, r, qmoCompressionGetError(), length,
      same((const uint8_t*)grown, length));
  qmoFree(grown);
  void* none = 0;
  const qmoResult cut = qmoCompressionDecomp(kGzip, sizeof kGzip - 4, &none, &length, QMO_COMPRESSION_ANY);
  say("compression: cut short, error, nothing handed back", 3, cut, qmoCompressionGetError(), none == 0 && length == 0);
}

static void secureStorage(void) {
  static const char block[] = "kept across runs";
  char back[17];
  for (int i = 0; i < 17; ++i) back[i] = '#';
  const qmoResult put = qmoSecureStoragePut(block, 16);
  const qmoResult got = qmoSecureStorageGet(back, 16);
  int kept = 1;
  for (int i = 0; i < 16; ++i) kept &= back[i] == block[i];
  const qmoResult longer = qmoSecureStorageGet(back, 17);
  const int longerError = qmoSecureStorageGetError();
  const qmoResult deleted = qmoSecureStoragePut(0, 0);
  const qmoResult gone = qmoSecureStorageGet(back, 16);
  say("securestorage: put, get, same, longer get, error, delete, get, error", 8, put, got, kept, longer, longerError,
      deleted, gone, qmoSecureStorageGetError());
}

int main(void) {
  makeExpected();
  streams();
  wholeBuffers();
  secureStorage();
  return 0;
}
