// The touch algorithms: slots for OS touches, the point conversion, touch and button
// changes, motion, the release of everything and the key emulation of the first touch.
// Every function here runs with the state lock held.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "core/surface/surface.h"
#include "input/pointer/pointer_internal.h"

namespace quillon::pointer {
namespace {

// Turns raw touches and button changes into updates of the shared pointer state plus an ordered
// list of events and keys in the caller's Outbox. A touch going down or up enters through
// setTouchState, which converts the point and finds a slot; motion enters through setPos with a
// point already converted. Slot 0 also drives button 0, the primary position and the emulated
// keys, while the other slots report touch events only. setReleasedAll feeds releases back through
// the same paths, and mapOSTouchID calls it when the slots run out.
constexpr int32_t kDragDistance = 10;
constexpr int32_t kSoftKeyBand = 30;
constexpr int32_t kLeftSoftKeyMaxX = 39;
constexpr int32_t kRightSoftKeyFromRight = 40;
constexpr int32_t kKeyLeft = 9;
constexpr int32_t kKeyUp = 10;
constexpr int32_t kKeyRight = 11;
constexpr int32_t kKeyDown = 12;
constexpr int32_t kKeyRightSoft = 72;
constexpr int32_t kKeyLeftSoft = 73;
constexpr int32_t kKeyOk = 78;
constexpr int32_t kFirstHeldKey = 8;
constexpr int32_t kMapUnit = 4096;

// 32-bit arithmetic that wraps as the machine's does, without undefined behaviour.
int32_t wrapSub(int32_t a, int32_t b) noexcept { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t wrapMul(int32_t a, int32_t b) noexcept { return int32_t(uint32_t(a) * uint32_t(b)); }
// Division toward zero; a divisor of 0 gives 0 and INT_MIN / -1 wraps.
int32_t wrapDiv(int32_t a, int32_t b) noexcept {
  // Zero divisors can arrive from the area settings or from a native surface of zero size, so the
  // mapping yields 0 instead of trapping.
  if (b == 0) return 0;
  if (b == -1) return wrapSub(0, a);
  return a / b;
}

// Differs from `base` by less than the threshold (no overflow for any pair).
bool withinThreshold(int32_t pressure, int32_t base) noexcept {
  // A threshold of 0 makes this false even for equal pressures, so setPos then reports a touch
  // that has not changed at all.
  return std::llabs(int64_t(pressure) - int64_t(base)) < int64_t(G().pressureThreshold);
}

// Sends a key only when its held state changes, so repeated drags on one side give a single press.
// The key must lie in 8 to 17, the range heldKeys covers.
void pressKey(Outbox& out, int32_t key, bool down) noexcept {
  uint8_t& held = G().heldKeys[key - kFirstHeldKey];
  if (down) {
    if (held) return;
    held = 1;
    out.key(key, 1);
  } else if (held) {
    held = 0;
    out.key(key, 0);
  }
}

void emulateDown(int32_t x, int32_t y) noexcept {
  if (!G().emulationOn) return;
  G().downX = int16_t(x);
  G().downY = int16_t(y);
  G().moved = 0;
}

// Compares with the point where the touch went down, not with the last move. From a down at x 100,
// 111 holds the right key and 110 lets it go; a diagonal drag holds two keys.
void emulateDrag(Outbox& out, int32_t x, int32_t y) noexcept {
  qmoPointerGlobals& g = G();
  if (!g.emulationOn || g.buttonLive[0] == 0) return;
  const int32_t dx = g.downX, dy = g.downY;
  const struct {
    bool beyond;
    int32_t key;
  } axes[] = {{x > dx + kDragDistance, kKeyRight},
              {x < dx - kDragDistance, kKeyLeft},
              {y > dy + kDragDistance, kKeyDown},
              {y < dy - kDragDistance, kKeyUp}};
  for (const auto& a : axes) {
    // Stays set when the finger comes back, so the lift after a drag is not taken for a tap.
    if (a.beyond) g.moved = 1;
    pressKey(out, a.key, a.beyond);
  }
}

void emulateUp(Outbox& out, int32_t x, int32_t y) noexcept {
  qmoPointerGlobals& g = G();
  if (!g.emulationOn) return;
  // A tap picks its key by place. On a 320 by 480 surface, y above 450 gives key 73 for x up to 39
  // and key 72 for x above 280; anywhere else gives 78.
  if (!g.moved) {
    const qmoSurfaceInfo app = qmoSurfaceGetAppInfo();
    const int32_t w = int32_t(app.width), h = int32_t(app.height);
    const bool softKeyBand = y > h - kSoftKeyBand;
    int32_t key = kKeyOk;
    if (softKeyBand && x <= kLeftSoftKeyMaxX)
      key = kKeyLeftSoft;
    else if (softKeyBand && x > w - kRightSoftKeyFromRight)
      key = kKeyRightSoft;
    // These keys bypass pressKey because their numbers lie beyond the end of heldKeys.
    out.key(key, 1);
    out.key(key, 0);
  }
  for (int32_t k = 0; k < int32_t(sizeof g.heldKeys); ++k) pressKey(out, kFirstHeldKey + k, false);
}

void emulate(Outbox& out, bool down, int32_t x, int32_t y) noexcept {
  if (down)
    emulateDown(x, y);
  else
    emulateUp(out, x, y);
}

// Moves the primary pointer (after the first update only the live position).
void movePrimary(int32_t x, int32_t y, int32_t pressure) noexcept {
  qmoPointerGlobals& g = G();
  g.liveX = int16_t(x);
  g.liveY = int16_t(y);
  g.livePressure = pressure;
  if (!g.polling) {
    g.frameX = x;
    g.frameY = y;
  }
}

// With nonZeroTouchIds set, slot 0 is not handed out, so new touches no longer move the primary
// pointer or emulate keys.
int32_t firstSlot() noexcept { return G().nonZeroTouchIds ? 1 : 0; }

// Callers rule out QMO_POINTER_NO_TOUCH first, since that value would match a free slot.
int32_t findSlot(uint64_t id) noexcept {
  for (int32_t s = firstSlot(); s < int32_t(QMO_POINTER_SLOTS); ++s)
    if (G().osTouchIds[s] == id) return s;
  return -1;
}

}  // namespace

_qmoPoint16 convertPoint(int32_t x, int32_t y) noexcept {
  const qmoPointerGlobals& g = G();
  const qmoSurfaceInfo native = qmoSurfaceGetNativeInfo();
  const int32_t W = int32_t(native.width), H = int32_t(native.height);
  // Only the upper edges are capped here; negative coordinates pass through.
  if (g.capTouchArea) {
    if (x >= W) x = W - 1;
    if (y >= H) y = H - 1;
  }
  int32_t px = x, py = y;
  // On a native surface 640 wide, orientation 1 turns (100, 200) into (200, 539).
  switch (qmoSurfaceGetUserOrientation()) {
    case 1: px = y, py = wrapSub(W - 1, x); break;
    case 2: px = wrapSub(W - 1, x), py = wrapSub(H - 1, y); break;
    case 3: px = wrapSub(H - 1, y), py = x; break;
    default: break;
  }
  if (g.areaEnabled) {
    // Positions become fractions in units of 4096. With areaX 0, a divisor of 4096 and W 640, px
    // 320 gives u 2048, which an outputWidth of 320 turns into 160.
    const int32_t u = wrapDiv(wrapMul(wrapDiv(wrapMul(wrapSub(px, g.areaX), kMapUnit), g.areaWidthDivisor), kMapUnit), W);
    const int32_t v =
        wrapDiv(wrapMul(wrapDiv(wrapMul(wrapSub(py, g.areaY), kMapUnit), g.areaHeightDivisor), kMapUnit), H);
    int32_t q = g.areaRotation % 4;
    if (q < 0) q = 0;
    int32_t s = u, t = v;
    switch (q) {
      case 1: s = v, t = wrapSub(kMapUnit, u); break;
      case 2: s = wrapSub(kMapUnit, u), t = wrapSub(kMapUnit, v); break;
      case 3: s = wrapSub(kMapUnit, v), t = u; break;
      default: break;
    }
    px = wrapMul(s, g.outputWidth) / kMapUnit;
    py = wrapMul(t, g.outputHeight) / kMapUnit;
  }
  return {int16_t(px), int16_t(py)};
}

int32_t mapOSTouchID(Outbox& out, uint64_t id, bool allocate) noexcept {
  if (id == QMO_POINTER_NO_TOUCH) return -1;
  if (const int32_t s = findSlot(id); s >= 0 || !allocate) return s;
  // When the first pass finds no free slot, everything is released and the second pass takes a
  // slot that this freed. The releases land in the Outbox ahead of the new touch's events.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t s = firstSlot(); s < int32_t(QMO_POINTER_SLOTS); ++s) {
      if (G().osTouchIds[s] == QMO_POINTER_NO_TOUCH) {
        G().osTouchIds[s] = id;
        return s;
      }
    }
    if (pass == 0) setReleasedAll(out);
  }
  return -1;
}

void setTouchState(Outbox& out, uint64_t id, uint32_t pressed, int32_t x, int32_t y, int32_t pressure) noexcept {
  qmoPointerGlobals& g = G();
  const _qmoPoint16 p = convertPoint(x, y);
  const bool down = pressed != 0;
  // Only a press may claim a slot; the release of an unknown touch ends here without an event.
  const int32_t slot = mapOSTouchID(out, id, down);
  if (slot < 0) return;
  if (!down)
    for (uint64_t& held : g.osTouchIds)
      if (held == id) held = QMO_POINTER_NO_TOUCH;

  g.touchLiveX[slot] = p.x;
  g.touchLiveY[slot] = p.y;
  g.touchLivePressure[slot] = pressure;
  const qmoPointerTouchEvent touch{uint32_t(slot), down ? 1u : 0u, p.x, p.y, pressure};
  out.event(QMO_POINTER_CALLBACK_TOUCH, &touch, sizeof touch);

  uint8_t& state = g.touchLive[slot];
  // A repeated press or release has already updated the position and queued its touch event, but
  // must not set the state bits or reach the button again.
  if (down == ((state & QMO_POINTER_DOWN) != 0)) return;
  state = down ? uint8_t(state | QMO_POINTER_DOWN | QMO_POINTER_PRESSED)
               : uint8_t((state & 0xFA) | QMO_POINTER_RELEASED);
  if (slot != 0) return;

  // Button 0 mirrors slot 0. Emulation runs before the button event is queued, so its keys come
  // first in the Outbox.
  g.buttonLive[0] = state;
  emulate(out, down, p.x, p.y);
  movePrimary(p.x, p.y, pressure);
  const qmoPointerEvent button{0, down ? 1u : 0u, p.x, p.y, pressure};
  out.event(QMO_POINTER_CALLBACK_BUTTON, &button, sizeof button);
}

void setPos(Outbox& out, _qmoPoint16 point, uint64_t id, int32_t pressure) noexcept {
  qmoPointerGlobals& g = G();
  // A coordinate of -1 keeps the live one, axis by axis, and other negatives become 0: with liveX
  // 30, (-1, 50) gives (30, 50) and (-5, 50) gives (0, 50).
  int32_t x = point.x == -1 ? g.liveX : point.x;
  int32_t y = point.y == -1 ? g.liveY : point.y;
  if (x < 0) x = 0;
  if (y < 0) y = 0;

  if (id != QMO_POINTER_NO_TOUCH) {
    const int32_t slot = findSlot(id);
    if (slot < 0) return;
    const bool still = x == g.touchLiveX[slot] && y == g.touchLiveY[slot];
    // Pressure is compared with the last stored value, so slow drift adds up: at threshold 100,
    // going from 1000 to 1060 is ignored, but 1120 is reported.
    if (!still || !withinThreshold(pressure, g.touchLivePressure[slot])) {
      g.touchLiveX[slot] = x;
      g.touchLiveY[slot] = y;
      g.touchLivePressure[slot] = pressure;
      const qmoPointerTouchMotionEvent motion{uint32_t(slot), x, y, pressure};
      out.event(QMO_POINTER_CALLBACK_TOUCH_MOTION, &motion, sizeof motion);
    }
    if (slot != 0) return;
  } else if (x == g.liveX && y == g.liveY && withinThreshold(pressure, g.livePressure)) {
    return;
  }

  emulateDrag(out, x, y);
  movePrimary(x, y, pressure);
  const qmoPointerMotionEvent motion{x, y, pressure};
  out.event(QMO_POINTER_CALLBACK_MOTION, &motion, sizeof motion);
}

void setButtonState(Outbox& out, uint32_t button, uint32_t pressed, int32_t x, int32_t y) noexcept {
  qmoPointerGlobals& g = G();
  if (button >= QMO_POINTER_BUTTONS) return;
  // Moving first lets the emulation and the button event below use the new live position.
  if (x != -1 && y != -1) setPos(out, convertPoint(x, y), QMO_POINTER_NO_TOUCH, -1);

  uint8_t& state = g.buttonLive[button];
  if (pressed != 0) {
    // Buttons 3 and 4 report each press even while down; the others ignore a second press until
    // released.
    const bool alwaysPresses = button == 3 || button == 4;
    if (!alwaysPresses && (state & QMO_POINTER_DOWN) != 0) return;
    state |= QMO_POINTER_DOWN | QMO_POINTER_PRESSED;
  } else {
    if (button == 0 && g.emulationOn) state = 0;
    state = uint8_t((state & 0xFA) | QMO_POINTER_RELEASED);
  }
  if (button == 0) emulate(out, pressed != 0, g.liveX, g.liveY);
  const qmoPointerEvent event{button, pressed, g.liveX, g.liveY, 0};
  out.event(QMO_POINTER_CALLBACK_BUTTON, &event, sizeof event);
}

void setReleasedAll(Outbox& out) noexcept {
  qmoPointerGlobals& g = G();
  for (uint32_t b = 0; b < QMO_POINTER_BUTTONS; ++b)
    if (g.buttonFrame[b] & QMO_POINTER_DOWN) setButtonState(out, b, 0, 0, 0);
  // Each release clears its slot's OS id, which is what the second pass of mapOSTouchID relies on.
  // A release never allocates, so the two functions cannot recurse further.
  for (uint32_t s = 0; s < QMO_POINTER_SLOTS; ++s)
    if (const uint64_t id = g.osTouchIds[s]; id != QMO_POINTER_NO_TOUCH) setTouchState(out, id, 0, 0, 0, -1);
}

void endEmulation() noexcept { G().emulationOn = 0; }

}  // namespace quillon::pointer

// Works in place, so a second call would turn and map the point again. The conversion reads the
// module's state, so the lock must be held.
void _qmoPoint16::RotateWithScreen() noexcept { *this = quillon::pointer::convertPoint(x, y); }
