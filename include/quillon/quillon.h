/* The runtime's interface for hosted programs. A hosted program is C, built
 * freestanding; every function here is imported from the runtime through the
 * SDK's import stubs. The OpenGL ES and EGL entries are declared by Khronos's
 * headers (<GLES/gl.h>, <GLES2/gl2.h>, <GLES3/gl3*.h>, <EGL/egl.h>), which the
 * SDK carries. */
#ifndef QUILLON_QUILLON_H
#define QUILLON_QUILLON_H

#include "quillon/types.h"
#include "quillon/device.h"
#include "quillon/debug.h"
#include "quillon/timer.h"
#include "quillon/memory.h"
#include "quillon/file.h"
#include "quillon/config.h"
#include "quillon/surface.h"
#include "quillon/sound.h"
#include "quillon/audio.h"
#include "quillon/video.h"
#include "quillon/pointer.h"
#include "quillon/keyboard.h"
#include "quillon/accelerometer.h"
#include "quillon/vibra.h"
#include "quillon/inet.h"
#include "quillon/socket.h"
#include "quillon/crypto.h"
#include "quillon/compression.h"
#include "quillon/securestorage.h"
#include "quillon/ext.h"
#include "quillon/thread.h"
#include "quillon/gl.h"

/* The built-in extensions' tables, fetched with qmoExtGet (ext.h). */
#include "quillon/backgroundaudio.h"
#include "quillon/camera.h"
#include "quillon/clipboard.h"
#include "quillon/compass.h"
#include "quillon/contacts.h"
#include "quillon/debugheap.h"
#include "quillon/deviceid.h"
#include "quillon/email.h"
#include "quillon/imagepicker.h"
#include "quillon/library.h"
#include "quillon/location.h"
#include "quillon/osexec.h"
#include "quillon/osreadstring.h"
#include "quillon/socketopt.h"
#include "quillon/soundrecord.h"
#include "quillon/testhooks.h"
#include "quillon/vfs.h"

/* The add-on extensions' tables, fetched with qmoExtGet (ext.h). */
#include "quillon/analytics.h"
#include "quillon/deviceinfo.h"
#include "quillon/dialog.h"
#include "quillon/facebook.h"
#include "quillon/gamecenter.h"
#include "quillon/icloud.h"
#include "quillon/notifications.h"
#include "quillon/platformutils.h"
#include "quillon/readstring.h"
#include "quillon/sharedproperties.h"
#include "quillon/vkontakte.h"
#include "quillon/webview.h"

#endif
