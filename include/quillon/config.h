/* Configuration values. */
#ifndef QUILLON_CONFIG_H
#define QUILLON_CONFIG_H

#include "quillon/config_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Section and key are found without regard to ASCII case. On failure the output is left
 * as it was: QMO_ERR_PARAM (a null argument), QMO_ERR_NOT_FOUND (no such setting),
 * QMO_ERR_SYSTEM (an integer asked for, a value that is not a number). */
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
