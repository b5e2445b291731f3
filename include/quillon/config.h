/* Configuration values. */
#ifndef QUILLON_CONFIG_H
#define QUILLON_CONFIG_H

#include "quillon/config_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

qmoResult qmoConfigGetInt(const char* section, const char* key, int32_t* value);
qmoResult qmoConfigGetString(const char* section, const char* key, char value[QMO_CONFIG_STRING_MAX]);
qmoResult qmoConfigGetIntHash(uint32_t hash, int32_t* value);
qmoResult qmoConfigGetStringHash(uint32_t hash, char value[QMO_CONFIG_STRING_MAX]);
int32_t qmoConfigGetError(void);
const char* qmoConfigGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
