/* Picks a picture from the photo library into memory through the image picker
 * extension "qmoImagePicker", decodes the PNG it is handed (its IDAT data inflated by
 * the compression entries) and checks the pixels; a second pick is cancelled. Then it
 * takes live frames from "qmoCamera" through the callback queue: the rear camera, the
 * only one, whose frames move from one to the next. Last it takes a picture with
 * "qmoCameraCapture", whose camera interface is answered as the picker is. The script
 * makes the choices (picker.script); the library holds one 3 x 2 picture
 * (library/pixels.png). */
#include "quillon/compression.h"
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

static int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/* Whether the PNG is 8-bit RGBA of width x height whose pixels are `expected`. */
static int pngHolds(const uint8_t* png, uint32_t size, uint32_t width, uint32_t height, const uint8_t* expected) {
  static uint8_t packed[4096], rows[4096];
  uint32_t at = 8, packedLength = 0;
  if (size < 33 || be32(png + 16) != width || be32(png + 20) != height || png[24] != 8 || png[25] != 6 || png[28] != 0)
    return 0;
  while (at + 12 <= size) {
    const uint32_t length = be32(png + at);
    if (length > size - at - 12) return 0;
    if (png[at + 4] == 'I' && png[at + 5] == 'D' && png[at + 6] == 'A' && png[at + 7] == 'T') {
      if (packedLength + length > sizeof packed) return 0;
      for (uint32_t i = 0; i < length; ++i) packed[packedLength++] = png[at + 8 + i];
    }
    at += length + 12;
  }
  const uint32_t stride = width * 4 + 1;
  void* out = rows;
  uint32_t outLength = sizeof rows;
  if (qmoCompressionDecomp(packed, packedLength, &out, &outLength, QMO_COMPRESSION_ZLIB) != QMO_SUCCESS ||
      outLength != stride * height)
    return 0;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = rows + y * stride + 1;
    const uint8_t* up = y > 0 ? rows + (y - 1) * stride + 1 : 0;
    for (uint32_t i = 0; i < width * 4; ++i) {
      const int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0, c = up && i >= 4 ? up[i - 4] : 0;
      switch (row[-1]) {
        case 0: break;
        case 1: row[i] = (uint8_t)(row[i] + a); break;
        case 2: row[i] = (uint8_t)(row[i] + b); break;
        case 3: row[i] = (uint8_t)(row[i] + (a + b) / 2); break;
        case 4: row[i] = (uint8_t)(row[i] + paeth(a, b, c)); break;
        default: return 0;
      }
      if (row[i] != expected[y * width * 4 + i]) return 0;
    }
  }
  return 1;
}

static volatile int frames, framesRight, framesMoved, stopped, lastNumber = -1;

static int32_t onFrame(void* systemData, void* userData) {
  const qmoCameraFrameData* f = (const qmoCameraFrameData*)systemData;
  (void)userData;
  const uint8_t* p = (const uint8_t*)f->pixels;
  /* From one pixel to the next on the right blue grows by 7 and red by 1, whatever the frame. */
  if (f->width == 192 && f->height == 144 && f->pitch >= 192 * 4 && f->pixelType == QMO_CAMERA_PIXEL_BGRA8888 &&
      (uint8_t)(p[4] - p[0]) == 7 && (uint8_t)(p[6] - p[2]) == 1 && p[3] == 0xFF)
    ++framesRight;
  /* The blue of pixel (0, 0) is the frame's number in its session. */
  if (lastNumber >= 0 && p[0] != lastNumber) ++framesMoved;
  lastNumber = p[0];
  ++frames;
  return 0;
}

static int32_t onStopped(void* systemData, void* userData) {
  (void)systemData, (void)userData;
  stopped = 1;
  return 0;
}

int main(void) {
  static const uint8_t expected[] = {255, 0, 0, 255, 0, 255, 0, 255, 0,   0,   255, 255,
                                     10,  20, 30, 255, 200, 100, 50, 128, 1, 2, 3, 255};
  qmoImagePickerFns p;
  if (qmoExtGet(QMO_IMAGEPICKER_EXT_NAME, &p, sizeof p) != QMO_SUCCESS) return say("picker: no extension", 0), 1;
  const int32_t picked = p.ToBuffer(QMO_IMAGEPICKER_PNG, 1, -1, -1, 300, 300, 0);
  const qmoImagePickerResult* r = p.GetCount() == 1 ? p.GetIndex(0) : 0;
  say("picker: picked, count, format, in memory, pixels", 5, picked, p.GetCount(), r ? r->format : -1,
      r ? r->isFile == 0 : 0, r ? pngHolds((const uint8_t*)r->data, r->size, 3, 2, expected) : 0);
  const int32_t cancelled = p.ToBuffer(QMO_IMAGEPICKER_PNG, 1, -1, -1, 300, 300, 0);
  say("picker: cancelled pick, error", 2, cancelled, p.GetError() == QMO_IMAGEPICKER_ERR_CANCELLED);
  p.Reset();

  qmoCameraFns c;
  if (qmoExtGet(QMO_CAMERA_EXT_NAME, &c, sizeof c) != QMO_SUCCESS) return say("camera: no extension", 0), 1;
  c.Register(QMO_CAMERA_CALLBACK_STOPPED, onStopped, 0);
  c.Register(QMO_CAMERA_CALLBACK_FRAME, onFrame, 0);
  const int32_t chosen = c.GetInt(QMO_CAMERA_PROP_CAMERA);
  const qmoResult frontChosen = c.SetInt(QMO_CAMERA_PROP_CAMERA, QMO_CAMERA_FRONT);
  const qmoResult frontStarted = c.Start(0, QMO_CAMERA_PIXEL_BGRA8888, 1);
  const int32_t frontError = c.GetError();
  say("camera: chosen, front chosen, front started, error", 4, chosen, frontChosen, frontStarted, frontError);
  c.SetInt(QMO_CAMERA_PROP_CAMERA, QMO_CAMERA_REAR);
  const qmoResult started = c.Start(0, QMO_CAMERA_PIXEL_BGRA8888, 1);
  for (int i = 0; i < 2000 && frames < 3; ++i) qmoDeviceYield(10);
  const qmoResult stop = c.Stop();
  for (int i = 0; i < 2000 && !stopped; ++i) qmoDeviceYield(10);
  say("camera: start, three frames, all right, stop, stopped heard", 5, started, frames >= 3, framesRight == frames,
      stop, stopped);
  say("camera: each frame moved on from the one before", 1, framesMoved == frames - 1);

  qmoCameraCaptureFns cc;
  if (qmoExtGet(QMO_CAMERA_CAPTURE_EXT_NAME, &cc, sizeof cc) != QMO_SUCCESS) return say("capture: no extension", 0), 1;
  qmoCameraCaptureResult* shot = cc.ToBuffer(QMO_CAPTURE_PNG);
  say("capture: taken, format, pixels", 3, shot != 0, shot ? (int32_t)shot->format : -1,
      shot ? pngHolds((const uint8_t*)shot->data, shot->size, 3, 2, expected) : 0);
  say("capture: released", 1, shot ? (int32_t)cc.Release(shot) : -1);
  return 0;
}
