/* Decompression of gzip, zlib and LZMA data. */
#ifndef QUILLON_COMPRESSION_H
#define QUILLON_COMPRESSION_H

#include "quillon/compression_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* *destination NULL: a buffer is allocated for the whole output (free it with qmoFree)
 * and *destinationLength is only written. Otherwise *destinationLength is in/out: the
 * buffer's size in (0 is refused with QMO_ERR_PARAM), the bytes written out (output
 * past the buffer is left out). A refused argument (QMO_ERR_PARAM) leaves both as they
 * were; any other failure sets *destination to NULL and *destinationLength to 0, also
 * when the buffer was the caller's. */
qmoResult qmoCompressionDecomp(const void* source, uint32_t sourceLength, void** destination,
                               uint32_t* destinationLength, int32_t algorithm);
/* A stream handle 1-4, or 0. qmoCompressionDecompRead and qmoCompressionDecompFinal
 * refuse a handle that names no open stream (0, a finalised one, one opened before the
 * module last started) with QMO_ERR_PARAM. While the module is off every entry but the
 * two error getters fails (this one with 0) with QMO_ERR_NOT_INITIALISED, whatever its
 * arguments. */
int32_t qmoCompressionDecompInit(int32_t algorithm, qmoDecompressionReadCallback read, void* userData);
qmoResult qmoCompressionDecompRead(int32_t stream, void* destination, uint32_t* length);
qmoResult qmoCompressionDecompFinal(int32_t stream);
int32_t qmoCompressionGetError(void);
const char* qmoCompressionGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
