// The pointer module's entries: start and stop, the getters and properties, the frame
// update and the registrations of the hosted program, and the UI thread's entry points.
#include "input/pointer/pointer.h"

#include <pthread.h>

#include <cstring>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "input/keyboard/keyboard.h"
#include "input/pointer/pointer_internal.h"
#include "input/pointer/pointer_platform.h"

// Keeps pointer state in two copies inside this one block: live values, and the frame values that
// the state, position and pressure getters read. qmoPointerUpdate copies live to frame, so what
// the program reads stays steady between updates. Access goes through StateLock, since the UI
// thread's entry points and the program share the block. Those entry points run their algorithm
// under the lock and collect events and keys in an Outbox, which is flushed after the lock is
// released. They do nothing before qmoPointerInit or after qmoPointerTerminate.
qmoPointerGlobals g_qmoPointerGlobals;

namespace quillon::pointer {
namespace {

pthread_mutex_t gStateLock = PTHREAD_MUTEX_INITIALIZER;
bool gStarted = false;  // guarded by gStateLock

}  // namespace

// Holds the state lock for the life of the object. The mutex is a plain one, not recursive, so
// code that already has a StateLock must not create another.
StateLock::StateLock() noexcept { qmoThreadLockAcquire_platform(&gStateLock, -1); }
StateLock::~StateLock() { qmoThreadLockRelease_platform(&gStateLock); }

// Takes no lock itself: call it, and setStarted, with a StateLock held.
bool started() noexcept { return gStarted; }
void setStarted(bool on) noexcept { gStarted = on; }

// Copies the record, so the caller's may go out of scope before the flush. An event is dropped
// without notice when the box is full or the record is larger than an item's words, which keeps
// the memcpy in bounds.
void Outbox::event(int32_t callbackId, const void* record, uint32_t size) noexcept {
  if (count_ == kCapacity || size > sizeof items_[0].words) return;
  Item& item = items_[count_++];
  item.callbackId = callbackId;
  item.size = size;
  std::memcpy(item.words, record, size);
}

// Keys share the queue with events so that their order is kept. A callback id of -1 marks a key,
// with the code in word 0 and the pressed state in word 1; real events therefore need ids of 0 or
// more.
void Outbox::key(int32_t key, uint32_t pressed) noexcept {
  if (count_ == kCapacity) return;
  items_[count_++] = {-1, 0, {uint32_t(key), pressed, 0, 0, 0}};
}

// Delivers in the order of arrival and empties the box. Call it without the state lock, as it goes
// into the keyboard and callback modules.
void Outbox::flush() noexcept {
  for (uint32_t i = 0; i < count_; ++i) {
    Item& item = items_[i];
    if (item.callbackId < 0)
      qmoKeyboardSetKeyState(int32_t(item.words[0]), item.words[1]);
    else
      qmoCallbacksEnqueue(QMO_DEVICE_POINTER, item.callbackId, item.words, item.size, nullptr, 0, nullptr, nullptr);
  }
  count_ = 0;
}

}  // namespace quillon::pointer

namespace pointer = quillon::pointer;

namespace {

// Runs an algorithm on the state while the module is started, then hands its events
// and keys on without the lock.
template <class F>
void whileStarted(F&& f) noexcept {
  // Declared outside the inner block so that it outlives the lock. When the module is not started
  // the function returns before `f` runs, and there is nothing to flush.
  pointer::Outbox out;
  {
    pointer::StateLock lock;
    if (!pointer::started()) return;
    f(out);
  }
  out.flush();
}

// A getter's read of the state; `off` when the module is not started (with error 5
// when `offError`).
template <class F>
int32_t read(int32_t off, bool offError, F&& f) noexcept {
  {
    // `f` runs with the lock held and must not take it again. The block ends before the error is
    // set, so the error module is called without the lock.
    pointer::StateLock lock;
    if (pointer::started()) return f(g_qmoPointerGlobals);
  }
  if (offError) qmoErrorSet_internal(QMO_DEVICE_POINTER, QMO_ERR_NOT_INITIALISED, 1);
  return off;
}

// Expects the caller to hold the state lock, which read() does. endEmulation comes first, so the
// position returned is the one after it.
int32_t primaryX(qmoPointerGlobals& g) noexcept {
  pointer::endEmulation();
  return g.frameX;
}
int32_t primaryY(qmoPointerGlobals& g) noexcept {
  pointer::endEmulation();
  return g.frameY;
}

}  // namespace

extern "C" {

qmoResult qmoPointerInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_POINTER, &g_qmoPointerGlobals, sizeof g_qmoPointerGlobals);
  // Configuration is read before the lock is taken, keeping calls into that module out of the
  // locked part.
  const uint8_t cap = qmoConfigGetBool("PointCapTouchArea", 0);
  const uint8_t nonZero = qmoConfigGetBool("PointNonZeroTouchIds", 0);
  pointer::StateLock lock;
  qmoPointerGlobals& g = g_qmoPointerGlobals;
  g.framePressure = -1;
  g.livePressure = -1;
  for (uint32_t s = 0; s < QMO_POINTER_SLOTS; ++s) {
    g.osTouchIds[s] = QMO_POINTER_NO_TOUCH;
    g.touchFramePressure[s] = -1;
    g.touchLivePressure[s] = -1;
  }
  // The largest int32_t, so no pressure value can exceed it until another threshold is set.
  g.pressureThreshold = 0x7FFFFFFF;
  g.normalPressure = -1;
  g.largestPressure = -1;
  g.capTouchArea = cap;
  g.nonZeroTouchIds = nonZero;
  g.emulationOn = 1;
  // Set after the defaults and under the same lock, so another thread sees either a stopped module
  // or a fully prepared one. The lock is still held during qmoPointerInit_platform.
  pointer::setStarted(true);
  return qmoPointerInit_platform();
}

void qmoPointerTerminate() noexcept {
  // The platform half goes first, before the lock is taken and while the state is still marked
  // started.
  qmoPointerTerminate_platform();
  // Callbacks are dropped here only on a quit request, and only if the callback module is still
  // running to be asked.
  if (qmoDeviceCheckQuitRequest() != 0 && qmoDeviceIsInitialised(QMO_MODULE_CALLBACKS))
    qmoCallbacksUnRegisterDevice(QMO_DEVICE_POINTER, nullptr);
  pointer::StateLock lock;
  // Cleared under the lock before the block is given up, so an entry point that gets the lock
  // later finds the module stopped and leaves the state alone.
  pointer::setStarted(false);
  qmoFreeGlobals(QMO_GLOBALS_POINTER, &g_qmoPointerGlobals, sizeof g_qmoPointerGlobals);
}

int32_t qmoPointerGetError() noexcept { return qmoErrorGet(QMO_DEVICE_POINTER); }
const char* qmoPointerGetErrorString() noexcept { return qmoErrorGetString(QMO_DEVICE_POINTER); }

int32_t qmoPointerGetInt(int32_t property) noexcept {
  pointer::StateLock lock;
  int32_t result = -1;
  // The platform gets the first say and can answer any property; the switch handles what it
  // declines. It is called with the state lock held.
  if (qmoPointerGetInt_platform(property, &result)) return result;
  const qmoPointerGlobals& g = g_qmoPointerGlobals;
  switch (property) {
    case 0: return pointer::started() ? 1 : 0;
    case 1: return 0;
    case 2: return 2;
    case 3: return 2;
    case 4: return 1;
    // The two pressure limits answer -1 when the module is not started, without recording an
    // error.
    case 15: return pointer::started() ? g.normalPressure : -1;
    case 16: return pointer::started() ? g.largestPressure : -1;
    default:
      qmoErrorSet_internal(QMO_DEVICE_POINTER, QMO_ERR_PARAM, 1);
      return -1;
  }
}

qmoResult qmoPointerSetInt(int32_t property, int32_t value) noexcept {
  pointer::StateLock lock;
  qmoResult result = QMO_FAILURE;
  if (qmoPointerSetInt_platform(property, value, &result)) return result;
  qmoPointerGlobals& g = g_qmoPointerGlobals;
  switch (property) {
    // Only the low byte decides: 1 and 0x101 switch the area on, 0 and 0x100 switch it off.
    case 5: g.areaEnabled = uint8_t(value & 0xFF) != 0 ? 1 : 0; break;
    case 6: g.areaRotation = value; break;
    case 7: g.areaX = value; break;
    case 8: g.areaY = value; break;
    case 9: g.outputWidth = value; break;
    case 10: g.outputHeight = value; break;
    case 11: g.areaWidthDivisor = value; break;
    case 12: g.areaHeightDivisor = value; break;
    default:
      qmoErrorSet_internal(QMO_DEVICE_POINTER, QMO_ERR_PARAM, 1);
      return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

// Returns 0 with no error when the module is not started, and QMO_POINTER_STATE_INVALID for a
// button outside the array.
int32_t qmoPointerGetState(int32_t button) noexcept {
  return read(0, false, [&](qmoPointerGlobals& g) -> int32_t {
    pointer::endEmulation();
    return button >= 0 && button < int32_t(QMO_POINTER_BUTTONS) ? g.buttonFrame[button] : QMO_POINTER_STATE_INVALID;
  });
}

int32_t qmoPointerGetTouchState(uint32_t slot) noexcept {
  return read(0, false, [&](qmoPointerGlobals& g) -> int32_t {
    // Slot 0 is the primary pointer, whose state is kept with the buttons; slots from 1 up use the
    // touch arrays. The slot is unsigned, so a negative argument turns into a huge one and the
    // single upper bound check rejects it.
    if (slot == 0) return g.buttonFrame[0];
    return slot < QMO_POINTER_SLOTS ? g.touchFrame[slot] : QMO_POINTER_STATE_INVALID;
  });
}

int32_t qmoPointerGetX() noexcept { return read(0, true, primaryX); }
int32_t qmoPointerGetY() noexcept { return read(0, true, primaryY); }

// Does not check whether the module is started. After init it gives -1 until an update copies a
// live pressure.
int32_t qmoPointerGetPressure() noexcept {
  pointer::StateLock lock;
  return g_qmoPointerGlobals.framePressure;
}

// An out-of-range slot gives 0 without an error, while a stopped module gives 0 and records one.
// Slot 0 goes through primaryX and so ends emulation as qmoPointerGetX does.
int32_t qmoPointerGetTouchX(uint32_t slot) noexcept {
  return read(0, true, [&](qmoPointerGlobals& g) -> int32_t {
    if (slot == 0) return primaryX(g);
    return slot < QMO_POINTER_SLOTS ? g.touchFrameX[slot] : 0;
  });
}

int32_t qmoPointerGetTouchY(uint32_t slot) noexcept {
  return read(0, true, [&](qmoPointerGlobals& g) -> int32_t {
    if (slot == 0) return primaryY(g);
    return slot < QMO_POINTER_SLOTS ? g.touchFrameY[slot] : 0;
  });
}

int32_t qmoPointerGetTouchPressure(uint32_t slot) noexcept {
  return read(0, true, [&](qmoPointerGlobals& g) -> int32_t {
    if (slot == 0) return g.framePressure;
    return slot < QMO_POINTER_SLOTS ? g.touchFramePressure[slot] : 0;
  });
}

// Takes the whole snapshot under one lock, so the positions, states and pressures of a frame
// belong to the same moment.
qmoResult qmoPointerUpdate() noexcept {
  pointer::StateLock lock;
  if (!pointer::started()) return QMO_FAILURE;
  qmoPointerGlobals& g = g_qmoPointerGlobals;
  g.polling = 1;
  g.framePressure = g.livePressure;
  g.frameX = g.liveX;
  g.frameY = g.liveY;
  for (uint32_t b = 0; b < QMO_POINTER_BUTTONS; ++b) {
    g.buttonFrame[b] = g.buttonLive[b];
    // 0xF9 clears bits 0x02 and 0x04 after the copy, so each shows up in one frame unless it is
    // set again. A live value of 0x03 is read as 0x03 in this frame and as 0x01 in the next.
    // Clearing before the copy would lose them.
    g.buttonLive[b] &= 0xF9;
  }
  for (uint32_t s = 0; s < QMO_POINTER_SLOTS; ++s) {
    g.touchFrame[s] = g.touchLive[s];
    g.touchLive[s] &= 0xF9;
    g.touchFrameX[s] = g.touchLiveX[s];
    g.touchFrameY[s] = g.touchLiveY[s];
    g.touchFramePressure[s] = g.touchLivePressure[s];
  }
  pointer::endEmulation();
  return QMO_SUCCESS;
}

qmoResult qmoPointerRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  {
    pointer::StateLock lock;
    // Done in its own block so that the lock is free again before the callback registry is called.
    if (pointer::started()) pointer::endEmulation();
  }
  // The registry takes any id below the count; a negative one could never be raised.
  if (callbackId < 0) {
    qmoErrorSet_internal(QMO_DEVICE_POINTER, QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  return qmoCallbacksRegister(QMO_DEVICE_POINTER, QMO_POINTER_CALLBACK_MAX, callbackId, fn, userData, 0);
}

qmoResult qmoPointerUnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoCallbacksUnRegister(QMO_DEVICE_POINTER, QMO_POINTER_CALLBACK_MAX, callbackId, fn, nullptr);
}

void qmoPointerSetTouchState(uint64_t osTouchId, uint32_t pressed, int32_t x, int32_t y, int32_t pressure) noexcept {
  whileStarted([&](pointer::Outbox& out) { pointer::setTouchState(out, osTouchId, pressed, x, y, pressure); });
}

void qmoPointerSetPos(int32_t x, int32_t y, uint64_t osTouchId, int32_t pressure) noexcept {
  // The point is converted inside the lambda, so under the lock and only while started.
  // qmoPointerSetTouchState and qmoPointerSetButtonState pass their coordinates on unconverted.
  whileStarted(
      [&](pointer::Outbox& out) { pointer::setPos(out, pointer::convertPoint(x, y), osTouchId, pressure); });
}

void qmoPointerSetReleasedAll() noexcept {
  whileStarted([](pointer::Outbox& out) { pointer::setReleasedAll(out); });
}

void qmoPointerSetButtonState(uint32_t button, uint32_t pressed, int32_t x, int32_t y) noexcept {
  whileStarted([&](pointer::Outbox& out) { pointer::setButtonState(out, button, pressed, x, y); });
}

int32_t qmoPointerMapOSTouchID(uint64_t osTouchId, uint8_t allocate) noexcept {
  // Stays -1 when the module is not started, because the lambda is then not run. Otherwise the
  // slot is known before the flush sends whatever the mapping queued.
  int32_t slot = -1;
  whileStarted([&](pointer::Outbox& out) { slot = pointer::mapOSTouchID(out, osTouchId, allocate != 0); });
  return slot;
}

}  // extern "C"
