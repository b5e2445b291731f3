// The text printer: draws with the debug font straight into the application surface.
#include <cstring>

#include "core/debug/debug.h"
#include "core/surface/surface.h"

namespace {

// Draws text by writing font pixels directly into the application surface. qmoDebugPrint reads the
// surface's layout, then walks the text once, moving a pen and obeying backtick codes that change
// how later characters look. Each visible character goes to drawGlyph, which clips at the right
// and bottom edges; the left and top are covered by the checks made before it is called. Every
// call starts with a fresh pen, so codes do not carry over to the next text.
struct Surface {
  uint8_t* pixels;
  int64_t width, height, pitch;
  int64_t bytesPerPixel;  // 2 or 4
};

// Codes only switch these flags on, so an effect lasts until the end of the text.
struct Pen {
  int64_t x = 0, y = 0;
  uint32_t colour = 0xFFFFFFFFu;
  bool colourChosen = false, opaque = false, exclusiveOr = false, inverse = false;
};

// Copies bytes instead of casting the pointer, so alignment does not matter. The caller must have
// checked that the position is inside the surface.
uint32_t readPixel(const Surface& s, int64_t px, int64_t py) noexcept {
  const uint8_t* at = s.pixels + py * s.pitch + px * s.bytesPerPixel;
  if (s.bytesPerPixel == 4) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}

void writePixel(const Surface& s, int64_t px, int64_t py, uint32_t value) noexcept {
  uint8_t* at = s.pixels + py * s.pitch + px * s.bytesPerPixel;
  if (s.bytesPerPixel == 4) {
    std::memcpy(at, &value, 4);
  } else {
    const uint16_t v = uint16_t(value);
    std::memcpy(at, &v, 2);
  }
}

// The cell is 8 glyph columns wide while the advance is 6, so its right part can
// reach past the surface's edge: pixels outside the surface are never written.
void drawGlyph(const Surface& s, const Pen& pen, unsigned char code, int64_t scale, uint32_t white,
               uint32_t black) noexcept {
  // Codes of 128 and above fall back to glyph 0, since the font ends at 127.
  const uint8_t* glyph = g_FontBasicData.data() + (code < 128 ? code : 0) * 7;
  // An opaque cell gets an eighth, empty row below the seven of the font.
  const int rows = pen.opaque ? 8 : 7;
  for (int row = 0; row < rows; ++row) {
    uint32_t bits = row < 7 ? glyph[row] : 0;
    // Flips only the six columns of the advance, leaving the two beyond it unset: 0x04 becomes
    // 0x3B.
    if (pen.inverse) bits = ~bits & 0x3Fu;
    for (int64_t sy = 0; sy < scale; ++sy) {
      const int64_t py = pen.y + row * scale + sy;
      // Later rows lie lower still, so the glyph is finished; past the right edge only the current
      // run of pixels stops.
      if (py >= s.height) return;
      for (int column = 0; column < 8; ++column) {
        const bool set = (bits >> column) & 1;
        if (!set && !pen.inverse && !pen.opaque) continue;
        for (int64_t sx = 0; sx < scale; ++sx) {
          const int64_t px = pen.x + column * scale + sx;
          if (px >= s.width) break;
          uint32_t value = black;
          if (set) {
            // A chosen colour or inverse takes precedence over exclusive-or. Exclusive-or
            // therefore works with the initial all-ones colour and flips every bit of the pixel.
            if (pen.colourChosen || pen.inverse)
              value = pen.colour;
            else if (pen.exclusiveOr)
              value = readPixel(s, px, py) ^ pen.colour;
            else
              value = white;
          }
          writePixel(s, px, py, value);
        }
      }
    }
  }
}

// Letters must be lower case: 'a' is 97, and 97 - 87 gives 10.
int32_t hexDigit(char c) noexcept { return c >= '0' && c <= '9' ? c - '0' : c - 87; }

}  // namespace

extern "C" void qmoDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap) noexcept {
  if (text == nullptr || text[0] == '\0') return;
  Surface s{};
  s.pixels = static_cast<uint8_t*>(qmoSurfacePtr());
  if (s.pixels == nullptr) return;
  s.width = qmoSurfaceGetInt(0);
  s.height = qmoSurfaceGetInt(1);
  s.pitch = qmoSurfaceGetInt(2);
  // Bits 4-6 of the pixel type give the bytes per pixel; only 16- and 32-bit
  // surfaces are drawn on.
  s.bytesPerPixel = (uint32_t(qmoSurfaceGetInt(3)) >> 4) & 7;
  if (s.bytesPerPixel != 2 && s.bytesPerPixel != 4) return;
  if (s.width <= 0 || s.height <= 0 || s.pitch < s.width * s.bytesPerPixel) return;
  const int64_t scale = g_qmoDebugGlobals.textScale != 0 ? g_qmoDebugGlobals.textScale : 1;
  // A start without room for eight scaled rows draws nothing: at height 720 and scale 2 the last
  // accepted y is 704.
  if (y < 0 || y > s.height - 8 * scale) return;

  const uint32_t white = qmoSurfaceConvertRGB(255, 255, 255);
  const uint32_t black = qmoSurfaceConvertRGB(0, 0, 0);
  Pen pen;
  pen.x = x;
  pen.y = y;
  const char* p = text;
  while (*p != '\0') {
    const char c = *p++;
    if (c == '\r') {
      // carriage returns take no room
    } else if (c == '\t') {
      // Moves to the next multiple of 32 scaled pixels, counted from the surface's edge and not
      // from x: at scale 1, 40 goes to 64 and 64 goes to 96.
      pen.x = (pen.x + 32 * scale) / (32 * scale) * (32 * scale);
    } else if (c == '\n') {
      pen.y += 9 * scale;
      pen.x = x;
    } else if (c == '`' && (*p == '1' || *p == 'a' || *p == 's' || *p == 'i' || *p == 'x')) {
      const char letter = *p++;
      if (letter == '1') {
        pen.colour = 0xFFFFFFFFu;
        pen.colourChosen = true;
      } else if (letter == 'a') {
        pen.opaque = pen.colourChosen = true;
      } else if (letter == 's') {
        pen.exclusiveOr = true;
      } else if (letter == 'i') {
        pen.inverse = true;
      } else {
        uint32_t rgb = 0;
        // Takes up to six digits and stops early at the end of the text. The digits ff8000 give
        // red 255, green 128 and blue 0.
        for (int i = 0; i < 6 && *p != '\0'; ++i) rgb = rgb * 16 + uint32_t(hexDigit(*p++));
        pen.colour = qmoSurfaceConvertRGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
        pen.colourChosen = true;
      }
    } else {
      if (wrap != 0 && pen.x > s.width - 8 * scale) {
        // Wrapped lines start two pixels right of x at any scale, unlike lines begun by a newline.
        pen.x = int64_t(x) + 2;
        pen.y += 9 * scale;
      }
      // Below the last full line a character is skipped without moving the pen.
      if (pen.y <= s.height - 9 * scale) {
        // A character outside the left or right edge is not drawn, but the pen still advances, so
        // text starting at a negative x can come into view.
        if (pen.x >= 0 && pen.x <= s.width - 6 * scale)
          drawGlyph(s, pen, static_cast<unsigned char>(c), scale, white, black);
        pen.x += 6 * scale;
      }
    }
    // The pen never moves up, so nothing after this point could be drawn.
    if (pen.y >= s.height - 7 * scale) break;
  }
}
