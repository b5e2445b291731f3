/* Fetching an extension's table through its SDK header, for the table programs. */
#ifndef HOSTED_TABLES_H
#define HOSTED_TABLES_H

#include "quillon/quillon.h"
#include "say.h"

static uint8_t byName[512], byHash[512];

/* 1 when the name and the hash give the same table of exactly `size` bytes and the
 * constant is the name's hash. */
static inline int fetched(const char* name, uint32_t hash, void* table, uint32_t size) {
  if (size + 8 > sizeof byName) return say(name, 1, (int32_t)size), 0;
  const int hashMatches = qmoExtNameHash(name) == hash;
  const int named = qmoExtGet(name, byName, size) == 0;
  const int hashed = qmoExtGetHash(hash, byHash, size) == 0;
  int same = 1;
  for (uint32_t i = 0; i < size; ++i) same &= byName[i] == byHash[i];
  const int notLarger = qmoExtGet(name, byName, size + 8) != 0 && qmoExtGetError() == QMO_ERR_PARAM;
  const int ok = hashMatches && named && hashed && same && notLarger;
  if (!ok) say(name, 5, hashMatches, named, hashed, same, notLarger);
  for (uint32_t i = 0; i < size; ++i) ((uint8_t*)table)[i] = byHash[i];
  return ok;
}

#endif
