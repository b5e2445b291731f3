// The keyboard module's entries: start and stop, the key and character paths, the frame
// update, the getters and properties of the hosted program.
#include "input/keyboard/keyboard.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "input/keyboard/keyboard_platform.h"

// Keeps two copies of each key's state: live, changed as keys arrive, and frame, which the program
// polls. qmoKeyboardUpdate copies live to frame once a frame and then drops the pressed and
// released marks from live. Typed characters skip that step and go straight into a ring that
// qmoKeyboardGetChar empties. Both paths change state under gLock, collect their events in an
// Outbox and queue them once the lock is released. Abstract keys are looked up in a map that init
// builds from the configuration, and their polled state is combined from the mapped device keys.
// Until init has succeeded, arriving keys and characters are ignored.
qmoKeyboardGlobals g_qmoKeyboardGlobals;

namespace {

// Guards the states, the ring and the flags: keys come from the UI thread while the
// program reads on its own. Nothing that calls out runs while it is held.
pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
bool gStarted = false;  // guarded by gLock

using Lock = quillon::thread::MutexLock<gLock>;

// The events one key produces (a character, the key, one per abstract pair), queued
// after the lock is released.
class Outbox {
 public:
  void key(uint32_t key, uint32_t pressed) noexcept {
    if (count_ < kCapacity) items_[count_++] = {QMO_KEYBOARD_CALLBACK_KEY, key, pressed};
  }
  void character(uint16_t c) noexcept {
    if (count_ < kCapacity) items_[count_++] = {QMO_KEYBOARD_CALLBACK_CHAR, c, 0};
  }
  // Call it with gLock released. Events leave in the order they were added: the character, the
  // key, then its abstract keys.
  void flush() noexcept {
    for (uint32_t i = 0; i < count_; ++i) {
      const Item& item = items_[i];
      if (item.id == QMO_KEYBOARD_CALLBACK_KEY) {
        qmoKeyboardEvent e{item.a, item.b};
        qmoCallbacksEnqueue(QMO_DEVICE_KEYBOARD, item.id, &e, sizeof e, nullptr, 0, nullptr, nullptr);
      } else {
        qmoKeyboardCharEvent e{uint16_t(item.a)};
        qmoCallbacksEnqueue(QMO_DEVICE_KEYBOARD, item.id, &e, sizeof e, nullptr, 0, nullptr, nullptr);
      }
    }
    count_ = 0;
  }

 private:
  struct Item {
    int32_t id;
    uint32_t a;
    uint32_t b;
  };
  // One key yields at most a character, its own event and one event per pair, so 18 entries hold
  // everything as long as each key gets its own Outbox.
  static constexpr uint32_t kCapacity = 2 + QMO_KEY_ABS_PAIRS;
  Item items_[kCapacity];
  uint32_t count_ = 0;
};

qmoKeyboardGlobals& G() noexcept { return g_qmoKeyboardGlobals; }

void notStarted() noexcept { qmoErrorSet_internal(QMO_DEVICE_KEYBOARD, QMO_ERR_NOT_INITIALISED, 1); }
void badParam() noexcept { qmoErrorSet_internal(QMO_DEVICE_KEYBOARD, QMO_ERR_PARAM, 1); }

// Lock held.
void appendChar(Outbox& out, uint16_t c) noexcept {
  qmoKeyboardGlobals& g = G();
  out.character(c);
  // A full ring gives up its oldest character. With ringRead 3 and 16 stored, the read position
  // moves to 4 and the new character goes to (4 + 15) % 16 = 3, the slot just freed.
  if (g.ringCount == QMO_KEY_RING) {
    --g.ringCount;
    g.ringRead = uint8_t((g.ringRead + 1) % QMO_KEY_RING);
  }
  g.ring[(g.ringRead + g.ringCount) % QMO_KEY_RING] = c;
  ++g.ringCount;
}

// The key path (lock held, module started).
void setKeyState(Outbox& out, int32_t key, uint32_t pressed) noexcept {
  qmoKeyboardGlobals& g = G();
  if (key < 1 || key >= QMO_KEY_COUNT) return;
  // Codes 9 to 12 run left, up, right, down, so adding steps walks around the pad: key 12 with one
  // step gives 9 + (3 + 1) % 4 = 9, and key 9 with -1 gives 12.
  if (g.dpadRotation && key >= 9 && key <= 12) {
    const int32_t steps = qmoKeyboardGetInt_platform(3);
    if (steps != 0) key = 9 + (((key - 9 + steps) % 4) + 4) % 4;
  }
  uint8_t& state = g.live[key];
  if (pressed == 0) {
    if ((state & QMO_KEY_STATE_DOWN) == 0) return;
    // The pressed mark stays, so a key tapped between two updates still shows both its press and
    // its release in the next frame.
    state = uint8_t((state & ~(QMO_KEY_STATE_DOWN | QMO_KEY_STATE_RELEASED)) | QMO_KEY_STATE_RELEASED);
  } else {
    // This comes before the check for a key already down: a repeated press of a held key types
    // another character but makes no second key event.
    if (g.charInput) {
      if (const uint16_t c = quillon::keyboard::characterOfKey(key)) appendChar(out, c);
    }
    if (state & QMO_KEY_STATE_DOWN) return;
    state |= QMO_KEY_STATE_DOWN | QMO_KEY_STATE_PRESSED;
  }
  out.key(uint32_t(key), pressed);
  for (const qmoKeyboardAbstractPair& p : g.abstractMap)
    if (p.deviceKey == uint32_t(key) && p.abstractKey != 0) out.key(p.abstractKey, pressed);
}

// No release events are queued here. A key held at this moment loses its down bit, so setKeyState
// ignores its later release.
void clearStateLocked() noexcept {
  qmoKeyboardGlobals& g = G();
  std::memset(g.live, 0, sizeof g.live);
  std::memset(g.frame, 0, sizeof g.frame);
  g.ringRead = 0;
  g.ringCount = 0;
}

// Takes the first free slot; when all 16 are taken the pair is dropped silently. An unknown name
// still uses a slot, with device key 0.
void addPair(uint32_t abstractKey, uint32_t deviceKey) noexcept {
  for (qmoKeyboardAbstractPair& p : G().abstractMap) {
    if (p.abstractKey == 0 && p.deviceKey == 0) {
      p = {abstractKey, deviceKey};
      return;
    }
  }
}

void buildAbstractMap() noexcept {
  static constexpr struct {
    const char* key;
    uint32_t fallback;
  } kAbstract[] = {
      {"KeyAbsGameA", 14}, {"KeyAbsGameB", 15}, {"KeyAbsGameC", 16}, {"KeyAbsGameD", 17},
      {"KeyAbsUp", 10},    {"KeyAbsDown", 12},  {"KeyAbsLeft", 9},   {"KeyAbsRight", 11},
      {"KeyAbsOk", 78},    {"KeyAbsASK", 72},   {"KeyAbsBSK", 73},
  };
  static_assert(std::size(kAbstract) == QMO_KEY_ABS_LAST - QMO_KEY_ABS_FIRST + 1);
  std::memset(G().abstractMap, 0, sizeof G().abstractMap);
  // The longest configuration value.
  static char value[1024];
  char name[64];
  for (uint32_t i = 0; i < std::size(kAbstract); ++i) {
    // The code comes from the row's position, so the table must keep the order of the abstract
    // keys: row 8, KeyAbsOk, is 208.
    const uint32_t abstractKey = QMO_KEY_ABS_FIRST + i;
    if (qmoConfigGetStringQMO(kAbstract[i].key, value) == QMO_SUCCESS)
      addPair(abstractKey, uint32_t(qmoKeyboardCodeFromKeyMappingName(value)));
    else
      addPair(abstractKey, kAbstract[i].fallback);
    // Further mappings are numbered from 2, as in KeyAbsGameA2 and KeyAbsGameA3, and the first
    // missing number ends the search. The 11 abstract keys share 16 slots, filled in table order,
    // so extra mappings of early rows can use up the room of later ones.
    for (int32_t n = 2;; ++n) {
      std::snprintf(name, sizeof name, "%s%d", kAbstract[i].key, n);
      if (qmoConfigGetStringQMO(name, value) != QMO_SUCCESS) break;
      addPair(abstractKey, uint32_t(qmoKeyboardCodeFromKeyMappingName(value)));
    }
  }
}

int32_t firstMapping(int32_t abstractKey) noexcept {
  for (const qmoKeyboardAbstractPair& p : G().abstractMap)
    if (p.abstractKey == uint32_t(abstractKey)) return int32_t(p.deviceKey);
  return 0;
}

// Capability properties 0-2: the configured value, else the platform's.
int32_t capability(int32_t property) noexcept {
  const uint32_t bit = 1u << property;
  const qmoKeyboardGlobals& g = G();
  // The mask separates a configured 0 from no setting at all: KeyHasKeypad set to 0 answers 0
  // without asking the platform.
  if (g.capabilityMask & bit) return (g.capabilityValues & bit) != 0 ? 1 : 0;
  return property == 0 ? qmoKeyboardGetInt_platform(0) : 0;
}

// Runs on the UI thread through run-on-OS.
uint64_t showOnUI() noexcept { return qmoKeyboardStartKeyInput_platform() ? 1 : 0; }
uint64_t hideOnUI() noexcept {
  qmoKeyboardStopKeyInput_platform(true);
  return 0;
}

qmoResult setCharInputProperty(int32_t value) noexcept {
  if (value != 0 && value != 1) {
    badParam();
    return QMO_FAILURE;
  }
  {
    // The lock covers only the comparison. It has to be free before the switch to the UI thread,
    // because the key paths there take it too.
    Lock lock;
    if (G().charInput == uint8_t(value)) return QMO_SUCCESS;
  }
  if (value == 0) {
    {
      Lock lock;
      // Cleared before the soft keyboard is hidden, so characters that arrive while it goes away
      // are already refused.
      G().charInput = 0;
    }
    qmoThreadRunOnOS(reinterpret_cast<void*>(&hideOnUI), 0);
    return QMO_SUCCESS;
  }
  // Character input goes on only with a soft keyboard to type on.
  if (qmoThreadRunOnOS(reinterpret_cast<void*>(&showOnUI), 0) == 0) return QMO_FAILURE;
  Lock lock;
  G().charInput = 1;
  return QMO_SUCCESS;
}

}  // namespace

namespace quillon::keyboard {

bool charInputOn() noexcept {
  Lock lock;
  return G().charInput != 0;
}

void setCharInput(bool on) noexcept {
  Lock lock;
  G().charInput = on ? 1 : 0;
}

int32_t softKeyboardType() noexcept {
  Lock lock;
  return G().softKeyboardType;
}

}  // namespace quillon::keyboard

extern "C" {

qmoResult qmoKeyboardInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_KEYBOARD, &g_qmoKeyboardGlobals, sizeof g_qmoKeyboardGlobals);
  {
    Lock lock;
    std::memset(&g_qmoKeyboardGlobals, 0, sizeof g_qmoKeyboardGlobals);
  }
  // The setting is a disable switch with default 1, so character input starts off unless the
  // configuration says 0.
  const uint8_t charInput = qmoConfigGetBool("KeyCharDisable", 1) != 0 ? 0 : 1;
  const uint8_t rotation = qmoConfigGetBool("KeyDpadRotWithSur", 0);
  // A failure here doesn't end the init: the map, the layout and the capabilities are still filled
  // in, and gStarted and the result carry the failure.
  const bool platformStarted = qmoKeyboardInit_platform() == QMO_SUCCESS;
  buildAbstractMap();
  int32_t* sides = g_qmoDeviceGlobals.keyboardLayout;
  if (sides[0] == 0 && sides[1] == 0) {
    // Applies only when no layout has been set. 209 is the abstract key of KeyAbsASK and 73 the
    // device key that KeyAbsBSK falls back to, so the left side is chosen when the configuration
    // swaps ASK onto that key; the fallback 72 gives the right.
    const bool askOnLeft = platformStarted && firstMapping(209) == 73;
    sides[0] = askOnLeft ? 1 : 0;
    sides[1] = askOnLeft ? 0 : 1;
  }
  static constexpr const char* kCapabilityKeys[] = {"KeyHasKeypad", "KeyHasAlphaKeys", "KeyHasDirnKeys"};
  uint32_t mask = 0, values = 0;
  for (uint32_t i = 0; i < std::size(kCapabilityKeys); ++i) {
    int32_t v = 0;
    if (qmoConfigGetIntQMO(kCapabilityKeys[i], &v) != QMO_SUCCESS) continue;
    // Bit i belongs to property i, the numbering that capability() relies on. A name without a
    // value leaves its mask bit clear.
    mask |= 1u << i;
    if (v != 0) values |= 1u << i;
  }
  Lock lock;
  qmoKeyboardGlobals& g = G();
  g.charInput = charInput;
  g.dpadRotation = rotation;
  g.capabilityMask = mask;
  g.capabilityValues = values;
  gStarted = platformStarted;
  return platformStarted ? QMO_SUCCESS : QMO_FAILURE;
}

void qmoKeyboardTerminate() noexcept {
  // Runs outside the lock, so a key reported during the shutdown can still take it. Once gStarted
  // is false, the key paths return before they touch the globals.
  qmoKeyboardTerminate_platform();
  Lock lock;
  gStarted = false;
  qmoFreeGlobals(QMO_GLOBALS_KEYBOARD, &g_qmoKeyboardGlobals, sizeof g_qmoKeyboardGlobals);
}

int32_t qmoKeyboardGetError() noexcept { return qmoErrorGet(QMO_DEVICE_KEYBOARD); }
const char* qmoKeyboardGetErrorString() noexcept { return ""; }

qmoResult qmoKeyboardUpdate() noexcept {
  {
    Lock lock;
    if (!gStarted) return QMO_FAILURE;
  }
  // Runs unlocked and before the copy, so a key that arrives during the yield can take the lock
  // and still count for this frame.
  qmoDeviceYield_platform();
  Lock lock;
  qmoKeyboardGlobals& g = G();
  for (int32_t k = 0; k < QMO_KEY_COUNT; ++k) {
    g.frame[k] = g.live[k];
    // Down survives while the two marks last one frame: a held key reads down and pressed first,
    // then only down.
    g.live[k] &= uint8_t(~(QMO_KEY_STATE_PRESSED | QMO_KEY_STATE_RELEASED));
  }
  return QMO_SUCCESS;
}

int32_t qmoKeyboardGetState(int32_t key) noexcept {
  {
    Lock lock;
    if (gStarted) {
      if (key < 0 || key >= QMO_KEY_COUNT) {
        badParam();
        return 0;
      }
      const qmoKeyboardGlobals& g = G();
      if (key < QMO_KEY_ABS_FIRST || key > QMO_KEY_ABS_LAST) return g.frame[key];
      // The states of all mapped device keys are merged, so with two keys on one action, one held
      // and one just released, both bits show. The bound on deviceKey keeps a configured code from
      // indexing past the frame array.
      int32_t state = 0;
      for (const qmoKeyboardAbstractPair& p : g.abstractMap)
        if (p.abstractKey == uint32_t(key) && p.deviceKey < uint32_t(QMO_KEY_COUNT)) state |= g.frame[p.deviceKey];
      return state;
    }
  }
  notStarted();
  return 0;
}

int32_t qmoKeyboardAnyKey() noexcept {
  {
    Lock lock;
    if (gStarted) {
      // Returns the lowest code pressed in this frame, not one merely held. Key 0 never gets a
      // state, so 0 can mean none.
      for (int32_t k = 0; k < QMO_KEY_ABS_FIRST; ++k)
        if (G().frame[k] & QMO_KEY_STATE_PRESSED) return k;
      return 0;
    }
  }
  notStarted();
  return 0;
}

void qmoKeyboardClearState() noexcept {
  {
    Lock lock;
    if (gStarted) return clearStateLocked();
  }
  notStarted();
}

uint16_t qmoKeyboardGetChar() noexcept {
  Lock lock;
  qmoKeyboardGlobals& g = G();
  // Reads the ring directly, without waiting for an update, and reports an empty ring and a
  // stopped module alike, with no error set.
  if (!gStarted || g.ringCount == 0) return QMO_KEY_NO_CHAR;
  const uint16_t c = g.ring[g.ringRead];
  g.ringRead = uint8_t((g.ringRead + 1) % QMO_KEY_RING);
  --g.ringCount;
  return c;
}

int32_t qmoKeyboardGetInt(int32_t property) noexcept {
  {
    // The lock is released before the switch because charInputOn and some cases take it again, and
    // a second lock on the same thread would deadlock.
    Lock lock;
    if (!gStarted) {
      notStarted();
      return 0;
    }
  }
  switch (property) {
    case 0:
    case 1:
    case 2: {
      Lock lock;
      return capability(property);
    }
    case 3: return qmoKeyboardGetInt_platform(3);
    case 4: return quillon::keyboard::charInputOn() ? 1 : 0;
    case 5: return qmoKeyboardGetInt_platform(5);
    case 6: {
      Lock lock;
      return G().property6;
    }
    default: badParam(); return -1;
  }
}

qmoResult qmoKeyboardSetInt(int32_t property, int32_t value) noexcept {
  switch (property) {
    case 0:
    case 1:
    case 2:
    case 3: return qmoKeyboardSetInt_platform(property, value);
    case 4: return setCharInputProperty(value);
    case 5: {
      Lock lock;
      G().softKeyboardType = value;
      return QMO_SUCCESS;
    }
    case 6: {
      Lock lock;
      G().property6 = value != 0 ? 1 : 0;
      return QMO_SUCCESS;
    }
    default: badParam(); return QMO_FAILURE;
  }
}

qmoResult qmoKeyboardGetDisplayName(char* destination, int32_t key, int32_t terminate) noexcept {
  return qmoKeyboardGetDisplayName_platform(destination, key, terminate);
}

void qmoKeyboardSetKeyState(int32_t key, uint32_t pressed) noexcept {
  // Declared outside the locked block so that its events outlive the lock and flush can run after
  // it.
  Outbox out;
  {
    Lock lock;
    if (!gStarted) return;
    setKeyState(out, key, pressed);
  }
  out.flush();
}

void qmoKeyboardAddChar(uint16_t character) noexcept {
  // This value is what qmoKeyboardGetChar returns for an empty ring, so it can't be stored as a
  // character.
  if (character == QMO_KEY_NO_CHAR) return;
  Outbox out;
  {
    Lock lock;
    if (!gStarted || !G().charInput) return;
    appendChar(out, character);
  }
  out.flush();
}

int32_t qmoKeyboardNativeKeyToqmoKey(uint16_t character) noexcept {
  // '0' gives 13, '7' gives 20 and '9' gives 22; 0 means the character has no key.
  return character >= '0' && character <= '9' ? 13 + (character - '0') : 0;
}

int32_t qmoKeyboardSetKeyStateNative(uint16_t character, uint32_t pressed) noexcept {
  const int32_t key = qmoKeyboardNativeKeyToqmoKey(character);
  // The result tells only whether the character maps to a key: a digit returns 1 even if the
  // module is off or the state doesn't change.
  if (key == 0) return 0;
  qmoKeyboardSetKeyState(key, pressed);
  return 1;
}

void qmoKeyboardClear(uint32_t release) noexcept {
  {
    Lock lock;
    if (!gStarted) {
      notStarted();
      return;
    }
  }
  if (release != 0) {
    // Every key still down in its live state, whatever the last frame saw.
    for (int32_t k = 1; k < QMO_KEY_COUNT; ++k) {
      // A fresh Outbox and a separate lock for each key keep within the capacity and let the
      // events go out unlocked between keys.
      Outbox out;
      {
        Lock lock;
        // The module may have been stopped while the lock was free for the previous flush.
        if (!gStarted) return;
        if ((G().live[k] & QMO_KEY_STATE_DOWN) == 0) continue;
        setKeyState(out, k, 0);
      }
      out.flush();
    }
  }
  Lock lock;
  // Wipes the released marks set above as well, so polling never shows these releases; only the
  // queued events tell of them.
  if (gStarted) clearStateLocked();
}

int32_t qmoKeyboardGetAbstractGameKeyMapping(int32_t abstractKey) noexcept {
  Lock lock;
  return gStarted ? firstMapping(abstractKey) : 0;
}

}  // extern "C"
