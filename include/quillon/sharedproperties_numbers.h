/* The shared properties extension's names, read by hosted programs (through sharedproperties.h) and by the
 * runtime alike. */
#ifndef QUILLON_SHAREDPROPERTIES_NUMBERS_H
#define QUILLON_SHAREDPROPERTIES_NUMBERS_H

#define ZEL_SHARED_PROPERTIES_EXT_NAME "zelSharedProperties"
#define ZEL_SHARED_PROPERTIES_EXT_HASH 0x190DC3D4u

#endif
