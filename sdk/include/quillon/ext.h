/* Extensions: tables of functions fetched by name. */
#ifndef QUILLON_EXT_H
#define QUILLON_EXT_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* buffer NULL asks whether the extension exists. */
qmoResult qmoExtGet(const char* name, void* buffer, uint32_t bufferSize);
qmoResult qmoExtGetHash(uint32_t hash, void* buffer, uint32_t bufferSize);
int32_t qmoExtGetError(void);
const char* qmoExtGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
