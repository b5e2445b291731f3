/* The compression module's numbers and records, read by hosted programs (through
 * compression.h) and by the runtime alike. */
#ifndef QUILLON_COMPRESSION_NUMBERS_H
#define QUILLON_COMPRESSION_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Algorithms of qmoCompressionDecomp and qmoCompressionDecompInit: the data must be in
 * this format (QMO_COMPRESSION_ANY: whichever is found; data in none of the compressed
 * formats is then passed through as stored). */
typedef QMO_ENUM(qmoCompressionAlgorithms, uint32_t) {
  QMO_COMPRESSION_ANY = 0,
  QMO_COMPRESSION_STORED = 1, /* not compressed */
  QMO_COMPRESSION_ZLIB = 2,
  QMO_COMPRESSION_GZIP = 3,
  QMO_COMPRESSION_LZMA = 4    /* the LZMA-alone format, see below */
} qmoCompressionAlgorithms;
/* LZMA-alone data is found only behind a 13-byte header that gives the size (below
 * 4 GiB; a size left unknown, all bytes 0xFF, is not given) and a dictionary of at most
 * 9 MiB; data behind any other header is not in that format (ANY passes it through as
 * stored). */

/* Error codes of qmoCompressionGetError beyond the common ones (qmoErrorCode). */
QMO_NUMBER(QMO_COMPRESSION_ERR_DATA, 1000); /* wrong algorithm, corrupt or cut-short data */
QMO_NUMBER(QMO_COMPRESSION_ERR_END, 1002);  /* the end of the stored data */

/* What a read callback is asked for. */
typedef struct qmoDecompressionReadInfo {
  uint64_t buffer; /* address to fill */
  uint32_t wanted;
} qmoDecompressionReadInfo;
QMO_STATIC_ASSERT(offsetof(qmoDecompressionReadInfo, wanted) == 8, "qmoDecompressionReadInfo.wanted");
QMO_STATIC_ASSERT(sizeof(qmoDecompressionReadInfo) == 16, "qmoDecompressionReadInfo size");

/* Fills request->buffer with up to request->wanted bytes and returns how many it
 * delivered. An answer smaller than wanted (0 or negative included) ends the source: the
 * callback is not asked again for that stream. It runs inside qmoCompressionDecompInit
 * and qmoCompressionDecompRead, on the calling thread. */
typedef int32_t (*qmoDecompressionReadCallback)(qmoDecompressionReadInfo* request, void* userData);

#ifdef __cplusplus
}
#endif

#endif
