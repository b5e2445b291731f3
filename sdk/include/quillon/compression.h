/* Decompression of gzip, zlib and LZMA data. */
#ifndef QUILLON_COMPRESSION_H
#define QUILLON_COMPRESSION_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* *destination NULL: the buffer is allocated. *destinationLength is in/out. */
qmoResult qmoCompressionDecomp(const void* source, uint32_t sourceLength, void** destination,
                               uint32_t* destinationLength, int32_t algorithm);
/* A stream handle 1-4, or 0. */
int32_t qmoCompressionDecompInit(int32_t algorithm, qmoDecompressionReadCallback read, void* userData);
qmoResult qmoCompressionDecompRead(int32_t stream, void* destination, uint32_t* length);
qmoResult qmoCompressionDecompFinal(int32_t stream);
int32_t qmoCompressionGetError(void);
const char* qmoCompressionGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
