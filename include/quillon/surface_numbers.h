/* The surface's numbers and records, read by hosted programs (through surface.h) and
 * by the runtime alike. */
#ifndef QUILLON_SURFACE_NUMBERS_H
#define QUILLON_SURFACE_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A pixel type: bits 4-6 the bytes per pixel (0x10 one to 0x40 four), bits 0-3 the
 * channel layout, QMO_SURFACE_RGB red in the high bits, QMO_SURFACE_BGR blue in the
 * high bits. qmoSurfaceSetup accepts the eight RGB types below and each of them with
 * QMO_SURFACE_BGR in place of QMO_SURFACE_RGB (QMO_SURFACE_TO_BGR). */
typedef uint32_t qmoSurfacePixelType;
#define QMO_SURFACE_RGB 0x400u
#define QMO_SURFACE_BGR 0x800u
#define QMO_SURFACE_PIXEL_444 1057u  /* 2 bytes, 4-4-4 */
#define QMO_SURFACE_PIXEL_565 1058u  /* 2 bytes, 5-6-5: the default of the application surface */
#define QMO_SURFACE_PIXEL_555 1059u  /* 2 bytes, 5-5-5 */
#define QMO_SURFACE_PIXEL_5551 1062u /* 2 bytes, 5-5-5-1 */
#define QMO_SURFACE_PIXEL_888_24 1077u /* 3 bytes, 8-8-8 */
#define QMO_SURFACE_PIXEL_666 1092u  /* 4 bytes, 6-6-6 */
#define QMO_SURFACE_PIXEL_NATIVE 1093u /* 4 bytes, 8-8-8: 0xFFRRGGBB words, the screen's own type */
#define QMO_SURFACE_PIXEL_8888 1095u /* 4 bytes, 8-8-8-8 */
/* The same layout with blue in the high bits. */
#define QMO_SURFACE_TO_BGR(type) (((type) & ~QMO_SURFACE_RGB) | QMO_SURFACE_BGR)
/* Bytes per pixel of a pixel type. */
#define QMO_SURFACE_PIXEL_BYTES(type) ((int32_t)(((type) >> 4) & 7u))

/* Blit direction of qmoSurfaceSetup: 0-3 quarter turns clockwise on the way to the
 * screen; QMO_SURFACE_BLIT_NATIVE draws straight into the screen's own buffer, or with
 * the setting DoubleBuffer=1 into a buffer of the screen's size that stands in for it.
 * A larger one is refused (1, QMO_ERR_PARAM) and changes nothing. */
typedef uint32_t qmoSurfaceBlitDirection;
#define QMO_SURFACE_BLIT_NATIVE 4u

/* Properties of qmoSurfaceGetInt; qmoSurfaceSetInt takes only
 * QMO_SURFACE_ORIENTATION_LOCK. */
typedef QMO_ENUM(qmoSurfaceProperty, int32_t) {
  QMO_SURFACE_WIDTH = 0,               /* application surface width in pixels */
  QMO_SURFACE_HEIGHT = 1,              /* application surface height in pixels */
  QMO_SURFACE_PITCH = 2,               /* bytes from one row to the next, at least width x bytes per pixel */
  QMO_SURFACE_PIXEL_TYPE = 3,          /* a qmoSurfacePixelType */
  QMO_SURFACE_NATIVE_WIDTH = 4,        /* the screen's buffer in pixels */
  QMO_SURFACE_NATIVE_HEIGHT = 5,
  QMO_SURFACE_NATIVE_PIXEL_TYPE = 6,   /* QMO_SURFACE_PIXEL_NATIVE */
  QMO_SURFACE_NATIVE_PITCH = 7,
  QMO_SURFACE_BLIT_DIRECTION = 8,      /* as given to qmoSurfaceSetup */
  QMO_SURFACE_OS_ORIENTATION = 11,     /* always 0: the views turn with the device */
  QMO_SURFACE_QUANTISED_WIDTH = 12,    /* native width rounded up to the next of these sizes, a
                                          larger one as it is: 128 176 208 220 240 288 320 352
                                          416 480 512 540 600 640 768 800 960 1024 1152 1280
                                          1366 1400 1440 1536 1600 1680 1920 2048 2160 2400
                                          2560 2732 3072 3200 3840 4096 4320 4800 5120 6400
                                          7680 */
  QMO_SURFACE_QUANTISED_HEIGHT = 13,   /* native height, rounded the same way */
  QMO_SURFACE_ORIENTATION_LOCK = 14,   /* 0-4; settable: another value is refused (1,
                                          QMO_ERR_PARAM) and the lock stays */
  QMO_SURFACE_DEVICE_WIDTH = 16,       /* the screen in points, before scaling */
  QMO_SURFACE_DEVICE_HEIGHT = 17
} qmoSurfaceProperty;

/* Callback ids of qmoSurfaceRegister (device 2). DRAW and SCREENSIZE run at once, on
 * the calling thread, and only for that thread's own registrations: another thread's
 * registration hears neither. DRAW runs inside qmoSurfaceShow; SCREENSIZE inside the
 * qmoSurfaceShow or eglSwapBuffers that takes the size change up. ORIENTATION is queued and
 * runs inside a yield of each registered thread, or a wait of it that takes a suspend
 * (docs/programs/rules.md). A show while a quit is requested copies
 * nothing and raises no DRAW. */
typedef QMO_ENUM(qmoSurfaceCallbackId, int32_t) {
  QMO_SURFACE_CALLBACK_DRAW = 0,        /* qmoSurfaceDrawEvent, during each show that puts a picture up; a
                                           result not 0 stops the runtime's copy, but not with a rotation */
  QMO_SURFACE_CALLBACK_SCREENSIZE = 1,  /* qmoSurfaceSizeEvent, when a size change was taken up */
  QMO_SURFACE_CALLBACK_ORIENTATION = 2, /* no data: the status-bar orientation changed */
  QMO_SURFACE_CALLBACK_MAX = 3
} qmoSurfaceCallbackId;

/* A pixel surface. */
typedef struct qmoSurfaceInfo {
  uint32_t width;
  uint32_t height;
  uint32_t pitch; /* bytes from one row to the next */
  uint32_t pixelType;
  void* pixels;   /* the first pixel of the first row */
} qmoSurfaceInfo;
QMO_STATIC_ASSERT(sizeof(qmoSurfaceInfo) == 24, "qmoSurfaceInfo size");
QMO_STATIC_ASSERT(offsetof(qmoSurfaceInfo, pixelType) == 12, "qmoSurfaceInfo.pixelType");
QMO_STATIC_ASSERT(offsetof(qmoSurfaceInfo, pixels) == 16, "qmoSurfaceInfo.pixels");

/* The draw event, valid during the callback. */
typedef struct __attribute__((packed, aligned(4))) qmoSurfaceDrawEvent {
  qmoSurfaceInfo source;      /* the application surface */
  qmoSurfaceInfo destination; /* the screen's buffer (the application surface when turned) */
  uint32_t zero0;
  uint32_t zero1;
  uint32_t nativeWidth;
  uint32_t nativeHeight;
  uint32_t zero2;
} qmoSurfaceDrawEvent;
QMO_STATIC_ASSERT(sizeof(qmoSurfaceDrawEvent) == 68, "qmoSurfaceDrawEvent size");
QMO_STATIC_ASSERT(offsetof(qmoSurfaceDrawEvent, destination) == 24, "qmoSurfaceDrawEvent.destination");
QMO_STATIC_ASSERT(offsetof(qmoSurfaceDrawEvent, nativeWidth) == 56, "qmoSurfaceDrawEvent.nativeWidth");
QMO_STATIC_ASSERT(offsetof(qmoSurfaceDrawEvent, zero2) == 64, "qmoSurfaceDrawEvent.zero2");

/* The screen-size event: the application surface after the change. */
typedef struct qmoSurfaceSizeEvent {
  uint8_t noNewSize; /* 1: the surface kept its size (the screen's buffer for the new one
                        could not be had); 0: the size below is new */
  uint8_t unused[3];
  uint32_t width;
  uint32_t height;
  uint32_t osOrientation; /* 0 */
  uint32_t pitch;
} qmoSurfaceSizeEvent;
QMO_STATIC_ASSERT(sizeof(qmoSurfaceSizeEvent) == 20, "qmoSurfaceSizeEvent size");
QMO_STATIC_ASSERT(offsetof(qmoSurfaceSizeEvent, width) == 4, "qmoSurfaceSizeEvent.width");
QMO_STATIC_ASSERT(offsetof(qmoSurfaceSizeEvent, pitch) == 16, "qmoSurfaceSizeEvent.pitch");

#ifdef __cplusplus
}
#endif

#endif
