/* What the demo draws into the application surface for frame n (from 1), as plain
 * functions of the pixel position, so that whoever reads a picture of the screen
 * can tell what each pixel should be.
 *
 * - The strip (rows 0-15): 16 cells of 16 x 16 pixels, white for a 1 bit, black for
 *   a 0 bit, of demoStripBits (bit 0 leftmost); black right of the cells.
 * - Below it a checkerboard of 32-pixel squares that moves 4 pixels a frame to the
 *   left: odd squares in the configured colour, even squares a gradient (red across,
 *   green down, blue with the frame number).
 * - After the first touch, a 48 x 48 square in DEMO_MARKER_RGB centred on where it
 *   went down; the debug text printer's lines near the top left. */
#ifndef QUILLON_DEMO_PATTERN_H
#define QUILLON_DEMO_PATTERN_H

#include <stdint.h>

#define DEMO_STRIP_HEIGHT 16
#define DEMO_STRIP_CELL 16
#define DEMO_STRIP_CELLS 16
#define DEMO_SQUARE 32
#define DEMO_SCROLL 4
#define DEMO_MARKER_HALF 24
#define DEMO_MARKER_RGB 0xFF00FFu
/* Strip bits: 0-11 the frame number, 12-14 the signature 0b101, 15 a touch was seen. */
#define DEMO_FRAME_BITS 0x0FFFu
#define DEMO_SIGNATURE 0x5000u
#define DEMO_SIGNATURE_MASK 0x7000u
#define DEMO_TOUCHED_BIT 0x8000u
/* The exit value of a run that went as it should. */
#define DEMO_EXIT_VALUE 42

static inline uint32_t demoStripBits(uint32_t frame, int touched) {
  return (frame & DEMO_FRAME_BITS) | DEMO_SIGNATURE | (touched ? DEMO_TOUCHED_BIT : 0u);
}

static inline uint32_t demoRGB(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

/* 1 for a square in the configured colour, 0 for a gradient square. */
static inline int demoSquareIsColoured(int32_t x, int32_t y, uint32_t frame) {
  return (int)((((uint32_t)x + DEMO_SCROLL * frame) / DEMO_SQUARE + (uint32_t)y / DEMO_SQUARE) & 1u);
}

static inline uint32_t demoGradientRed(int32_t x, int32_t width) {
  return width > 1 ? (uint32_t)x * 255u / (uint32_t)(width - 1) : 0u;
}
static inline uint32_t demoGradientGreen(int32_t y, int32_t height) {
  return height > 1 ? (uint32_t)y * 255u / (uint32_t)(height - 1) : 0u;
}
static inline uint32_t demoGradientBlue(uint32_t frame) { return (frame * 8u) & 0xFFu; }

/* The colour (0xRRGGBB) of pixel (x, y) of frame n, marker and text aside. */
static inline uint32_t demoPatternAt(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t frame,
                                     int touched, uint32_t colour) {
  if (y < DEMO_STRIP_HEIGHT) {
    const int32_t cell = x / DEMO_STRIP_CELL;
    if (cell >= DEMO_STRIP_CELLS) return 0;
    return (demoStripBits(frame, touched) >> cell) & 1u ? 0xFFFFFFu : 0u;
  }
  if (demoSquareIsColoured(x, y, frame)) return colour & 0xFFFFFFu;
  return demoRGB(demoGradientRed(x, width), demoGradientGreen(y, height), demoGradientBlue(frame));
}

#endif
