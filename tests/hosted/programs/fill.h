/* Fills the whole application surface with one colour, in its pixel type (2 or 4 bytes). */
#ifndef QUILLON_TEST_FILL_H
#define QUILLON_TEST_FILL_H

#include "quillon/quillon.h"

/* Stores colour unconverted, so it must already be in the surface's format; two-byte pixels keep
   its low 16 bits: 0x12345678 becomes 0x5678. */
static inline void fill(uint32_t colour) {
  uint8_t* pixels = (uint8_t*)qmoSurfacePtr();
  const int32_t width = qmoSurfaceGetInt(QMO_SURFACE_WIDTH), height = qmoSurfaceGetInt(QMO_SURFACE_HEIGHT);
  const int32_t pitch = qmoSurfaceGetInt(QMO_SURFACE_PITCH);
  const int32_t bytes = QMO_SURFACE_PIXEL_BYTES((uint32_t)qmoSurfaceGetInt(QMO_SURFACE_PIXEL_TYPE));
  if (pixels == 0 || (bytes != 2 && bytes != 4)) return;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      /* The pitch counts bytes, so y * pitch is added before the cast; x then steps in pixels. */
      if (bytes == 2)
        ((uint16_t*)(pixels + y * pitch))[x] = (uint16_t)colour;
      else
        ((uint32_t*)(pixels + y * pitch))[x] = colour;
    }
}

#endif
