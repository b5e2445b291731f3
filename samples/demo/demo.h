/* The demo's parts: text building and output, drawing, and the state they share. */
#ifndef QUILLON_DEMO_H
#define QUILLON_DEMO_H

#include <quillon/quillon.h>

#include "demo_pattern.h"

/* A line of text built piece by piece; what does not fit is dropped. */
typedef struct DemoLine {
  char text[192];
  uint32_t length;
} DemoLine;

void lineStart(DemoLine* line, const char* text);
void lineAdd(DemoLine* line, const char* text);
void lineInt(DemoLine* line, int64_t value);
void lineHex(DemoLine* line, uint32_t value, int digits);
/* Writes the line to the debug output. */
void lineSay(const DemoLine* line);
void say(const char* text);
uint32_t textLength(const char* text);
int textSame(const char* a, const char* b, uint32_t length);

/* The application surface as the program sees it, with the pixel values of every
 * channel level in its pixel type. */
typedef struct DemoSurface {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t pitch;
  int32_t type;
  int32_t bytesPerPixel;
  uint32_t red[256];
  uint32_t green[256];
  uint32_t blue[256];
} DemoSurface;

/* Reads the surface's geometry; builds the channel tables when the type changed.
 * 0 when there is no surface to draw into. */
int surfaceRead(DemoSurface* surface);
/* Draws frame n: pattern and, when touched, the marker at (touchX, touchY). */
void drawFrame(const DemoSurface* surface, uint32_t frame, uint32_t colour, int touched, int32_t touchX,
               int32_t touchY);

#endif
