/* Drawing the pattern of demo_pattern.h into the application surface, for any
 * pixel type the surface accepts (2, 3 or 4 bytes a pixel). */
#include "demo.h"

/* The widest surface drawn; columns beyond it are left as they are. */
#define DEMO_MAX_WIDTH 4096

/* Red level of each column for the current width, worked out once per surfaceRead so that
   drawFrame needs no division for it at every pixel. */
static uint8_t gRedOfColumn[DEMO_MAX_WIDTH];

int surfaceRead(DemoSurface* s) {
  const int32_t type = qmoSurfaceGetInt(QMO_SURFACE_PIXEL_TYPE);
  s->pixels = (uint8_t*)qmoSurfacePtr();
  s->width = qmoSurfaceGetInt(QMO_SURFACE_WIDTH);
  s->height = qmoSurfaceGetInt(QMO_SURFACE_HEIGHT);
  s->pitch = qmoSurfaceGetInt(QMO_SURFACE_PITCH);
  if (s->pixels == 0 || s->width <= 0 || s->height <= 0 || s->pitch <= 0 || type <= 0) return 0;
  if (type != s->type) {
    s->type = type;
    s->bytesPerPixel = QMO_SURFACE_PIXEL_BYTES((uint32_t)type);
    /* Packed types: a colour is the sum of its channels' values. */
    for (int i = 0; i < 256; ++i) {
      s->red[i] = qmoSurfaceConvertRGB((uint8_t)i, 0, 0);
      s->green[i] = qmoSurfaceConvertRGB(0, (uint8_t)i, 0);
      s->blue[i] = qmoSurfaceConvertRGB(0, 0, (uint8_t)i);
    }
  }
  /* Outside the block above, so that a later call with the same unsupported type is refused too. */
  if (s->bytesPerPixel < 2 || s->bytesPerPixel > 4) return 0;
  /* Refilled on every call, because the width can change while the type stays. At width 320,
     column 160 gets 160 * 255 / 319 = 127 and column 319 gets 255. */
  for (int32_t x = 0; x < s->width && x < DEMO_MAX_WIDTH; ++x)
    gRedOfColumn[x] = (uint8_t)demoGradientRed(x, s->width);
  return 1;
}

/* 0x3060C0 combines red[0x30], green[0x60] and blue[0xC0]. */
static uint32_t pixelOf(const DemoSurface* s, uint32_t rgb) {
  return s->red[(rgb >> 16) & 0xFFu] | s->green[(rgb >> 8) & 0xFFu] | s->blue[rgb & 0xFFu];
}

static void put(const DemoSurface* s, uint8_t* at, uint32_t value) {
  switch (s->bytesPerPixel) {
    case 2: *(uint16_t*)at = (uint16_t)value; break;
    case 3:
      /* Lowest byte first: 0x112233 is stored as 33 22 11. */
      at[0] = (uint8_t)value;
      at[1] = (uint8_t)(value >> 8);
      at[2] = (uint8_t)(value >> 16);
      break;
    default: *(uint32_t*)at = value; break;
  }
}

/* x1 and y1 are exclusive. Clipping lets callers pass positions off the surface: a marker at x =
   10 spans -14 to 34 and fills columns 0 to 33. A rectangle wholly outside draws nothing. */
static void fillRect(const DemoSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > s->width) x1 = s->width;
  if (x1 > DEMO_MAX_WIDTH) x1 = DEMO_MAX_WIDTH;
  if (y1 > s->height) y1 = s->height;
  for (int32_t y = y0; y < y1; ++y) {
    /* The pitch counts bytes, not pixels, and may exceed the width's bytes. */
    uint8_t* row = s->pixels + (int64_t)y * s->pitch;
    for (int32_t x = x0; x < x1; ++x) put(s, row + x * s->bytesPerPixel, value);
  }
}

void drawFrame(const DemoSurface* s, uint32_t frame, uint32_t colour, int touched, int32_t touchX,
               int32_t touchY) {
  const int32_t width = s->width < DEMO_MAX_WIDTH ? s->width : DEMO_MAX_WIDTH;
  const uint32_t white = pixelOf(s, 0xFFFFFFu), black = pixelOf(s, 0);
  const uint32_t bits = demoStripBits(frame, touched);
  const int32_t stripRows = s->height < DEMO_STRIP_HEIGHT ? s->height : DEMO_STRIP_HEIGHT;
  /* Clearing first leaves only the 1 bits to draw. Frame 5 before a touch gives 0x5005, so cells
     0, 2, 12 and 14 turn white. */
  fillRect(s, 0, 0, width, stripRows, black);
  for (int32_t cell = 0; cell < DEMO_STRIP_CELLS; ++cell)
    if ((bits >> cell) & 1u)
      fillRect(s, cell * DEMO_STRIP_CELL, 0, (cell + 1) * DEMO_STRIP_CELL, stripRows, white);

  /* Blue depends on the frame alone and green on the row, so only red is looked up per pixel. */
  const uint32_t coloured = pixelOf(s, colour), blue = s->blue[demoGradientBlue(frame)];
  for (int32_t y = DEMO_STRIP_HEIGHT; y < s->height; ++y) {
    uint8_t* at = s->pixels + (int64_t)y * s->pitch;
    const uint32_t rowBase = s->green[demoGradientGreen(y, s->height)] | blue;
    for (int32_t x = 0; x < width; ++x, at += s->bytesPerPixel)
      put(s, at, demoSquareIsColoured(x, y, frame) ? coloured : rowBase | s->red[gRedOfColumn[x]]);
  }
  /* Drawn last, so the marker covers the pattern and, near the top, the strip. */
  if (touched)
    fillRect(s, touchX - DEMO_MARKER_HALF, touchY - DEMO_MARKER_HALF, touchX + DEMO_MARKER_HALF,
             touchY + DEMO_MARKER_HALF, pixelOf(s, DEMO_MARKER_RGB));
}
