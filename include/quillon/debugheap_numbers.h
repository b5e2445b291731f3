/* The debug heap extension's names and numbers, read by hosted programs (through
 * debugheap.h) and by the runtime alike. */
#ifndef QUILLON_DEBUGHEAP_NUMBERS_H
#define QUILLON_DEBUGHEAP_NUMBERS_H

#define QMO_DEBUGHEAP_EXT_NAME "qmoDebugHeap"
#define QMO_DEBUGHEAP_EXT_HASH 0xC3EBA8D7u
#define QMO_DEBUGHEAP_EXT_OTHER_NAME "qmoExtDebugHeap"
#define QMO_DEBUGHEAP_EXT_OTHER_HASH 0x3F4B7048u

/* The block's size in bytes when the setting MemSizeDebug is absent (5 MiB). */
#define QMO_DEBUG_HEAP_DEFAULT_SIZE 0x500000

#endif
