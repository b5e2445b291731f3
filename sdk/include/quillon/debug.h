/* Debug output. */
#ifndef QUILLON_DEBUG_H
#define QUILLON_DEBUG_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one line to the system log. */
void qmoDebugOutputString(const char* text);

#ifdef __cplusplus
}
#endif

#endif
