/* The shared properties extension "zelSharedProperties": small sets of key=value
 * properties in numbered slots that every application of the same maker reads and
 * writes (one keychain item shared by the maker's applications).
 *
 *   zelSharedPropertiesFns props;
 *   qmoExtGet(ZEL_SHARED_PROPERTIES_EXT_NAME, &props, sizeof props);
 *   props.Write(3, "level=4;name=Ada");        merged into slot 3's pairs
 *   char text[64];
 *   props.Read(text, sizeof text, 3);           "level=4;name=Ada" (pairs in any order)
 *
 * A slot's text is pairs "key=value" joined by ';'; keys and values hold neither ';'
 * nor '=' (a Write keeps a pair's text only up to its second '=': "k=1=2" is "k=1").
 * Pairs are never removed, only given new values. What another application writes
 * while this one runs shows at this one's next Read, and its next Write merges into
 * it. Every entry runs on the calling thread; no callbacks, no error codes. The fetch
 * may show a "Keychain access denied" alert when the application is not entitled to
 * the shared group.
 *
 * A headless run keeps the keychain in the file Library/Keychains/items.json of its data
 * folder. While that is no regular file (a folder, a pipe, a device, which is not
 * waited on), or a file whose bytes cannot be read, the keychain cannot be read: every
 * slot reads as absent and a Write keeps nothing. */
#ifndef QUILLON_SHAREDPROPERTIES_H
#define QUILLON_SHAREDPROPERTIES_H

#include "quillon/sharedproperties_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "zelSharedProperties": 3 entries. */
typedef struct zelSharedPropertiesFns {
  /* Zero-fills size bytes of buffer, then copies the slot's text into at most size
   * bytes (a buffer of GetBufSize bytes gets it whole with its zero). 0, also for a slot
   * that does not exist or a store that cannot be read (the buffer stays zero) and for
   * size 0 (nothing written); 1 for a null buffer or a negative size. */
  qmoResult (*Read)(char* buffer, int32_t size, int32_t slot);
  /* Merges the pairs of text into the slot (a given key replaces the same key) and
   * writes the store: 0 when written. 1, the store's text left as it was, for a null
   * text, a text that is no UTF-8 or holds the store's own separators "%=%" or
   * "%slot_end%" or would form one beside them (a value ending in "%slot_end" before
   * another slot, a slot's first key beginning with "slot_end%"), and when the store cannot be read or written (no shared group this
   * application may write, a keychain that refuses the write or cannot be read). */
  int32_t (*Write)(int32_t slot, const char* text);
  /* The slot's text length in bytes plus 1, or 0 when the slot does not exist, and for
   * every slot while the store cannot be read (no shared group this application may
   * write, a keychain that cannot be read). */
  int32_t (*GetBufSize)(int32_t slot);
} zelSharedPropertiesFns;
QMO_STATIC_ASSERT(sizeof(zelSharedPropertiesFns) == 3 * 8, "zelSharedPropertiesFns: 3 slots");

#ifdef __cplusplus
}
#endif

#endif
