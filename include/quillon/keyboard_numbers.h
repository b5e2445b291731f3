/* The keyboard's numbers and event records, read by hosted programs (through
 * keyboard.h) and by the runtime alike. */
#ifndef QUILLON_KEYBOARD_NUMBERS_H
#define QUILLON_KEYBOARD_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Key codes. A quoted text alone is the key's name in the configuration (game-key
 * mappings), and qmoKeyboardGetDisplayName writes its short name; shown "..." is what
 * qmoKeyboardGetDisplayName writes for a key that has no name in the configuration. A
 * device key with no quoted text is named by what follows QMO_KEY_, case as written
 * ("A", "F10", "CLR"); no name in the configuration stands for a game key (its comment
 * gives its setting). Device keys are 1-199 and 211-218, game keys 200-210. */
typedef QMO_ENUM(qmoKey, int32_t) {
  QMO_KEY_NONE = 0,
  QMO_KEY_ESC = 1, /* "Esc" */
  QMO_KEY_TAB = 2, /* "Tab" */
  QMO_KEY_BACKSPACE = 3, /* "Backspace" */
  QMO_KEY_ENTER = 4, /* "Enter" */
  QMO_KEY_SHIFT = 5, /* "Shift" */
  QMO_KEY_CONTROL = 6, /* "Control" */
  QMO_KEY_SPACE = 8, /* "Space" */
  QMO_KEY_LEFT = 9, /* "Left" */
  QMO_KEY_UP = 10, /* "Up" */
  QMO_KEY_RIGHT = 11, /* "Right" */
  QMO_KEY_DOWN = 12, /* "Down" */
  QMO_KEY_0 = 13,
  QMO_KEY_1 = 14,
  QMO_KEY_2 = 15,
  QMO_KEY_3 = 16,
  QMO_KEY_4 = 17,
  QMO_KEY_5 = 18,
  QMO_KEY_6 = 19,
  QMO_KEY_7 = 20,
  QMO_KEY_8 = 21,
  QMO_KEY_9 = 22,
  QMO_KEY_A = 23,
  QMO_KEY_B = 24,
  QMO_KEY_C = 25,
  QMO_KEY_D = 26,
  QMO_KEY_E = 27,
  QMO_KEY_F = 28,
  QMO_KEY_G = 29,
  QMO_KEY_H = 30,
  QMO_KEY_I = 31,
  QMO_KEY_J = 32,
  QMO_KEY_K = 33,
  QMO_KEY_L = 34,
  QMO_KEY_M = 35,
  QMO_KEY_N = 36,
  QMO_KEY_O = 37,
  QMO_KEY_P = 38,
  QMO_KEY_Q = 39,
  QMO_KEY_R = 40,
  QMO_KEY_S = 41,
  QMO_KEY_T = 42,
  QMO_KEY_U = 43,
  QMO_KEY_V = 44,
  QMO_KEY_W = 45,
  QMO_KEY_X = 46,
  QMO_KEY_Y = 47,
  QMO_KEY_Z = 48,
  QMO_KEY_F1 = 49,
  QMO_KEY_F2 = 50,
  QMO_KEY_F3 = 51,
  QMO_KEY_F4 = 52,
  QMO_KEY_F5 = 53,
  QMO_KEY_F6 = 54,
  QMO_KEY_F7 = 55,
  QMO_KEY_F8 = 56,
  QMO_KEY_F9 = 57,
  QMO_KEY_F10 = 58,
  QMO_KEY_NUMPAD_0 = 59, /* "NumPad0" */
  QMO_KEY_NUMPAD_1 = 60, /* "NumPad1" */
  QMO_KEY_NUMPAD_2 = 61, /* "NumPad2" */
  QMO_KEY_NUMPAD_3 = 62, /* "NumPad3" */
  QMO_KEY_NUMPAD_4 = 63, /* "NumPad4" */
  QMO_KEY_NUMPAD_5 = 64, /* "NumPad5" */
  QMO_KEY_NUMPAD_6 = 65, /* "NumPad6" */
  QMO_KEY_NUMPAD_7 = 66, /* "NumPad7" */
  QMO_KEY_NUMPAD_8 = 67, /* "NumPad8" */
  QMO_KEY_NUMPAD_9 = 68, /* "NumPad9" */
  QMO_KEY_NUMPAD_PLUS = 69, /* "NumPadPlus" */
  QMO_KEY_NUMPAD_MINUS = 70, /* "NumPadMinus" */
  QMO_KEY_NUMPAD_ENTER = 71, /* "NumPadEnter" */
  QMO_KEY_RSK = 72, /* RSK, the right soft key */
  QMO_KEY_LSK = 73, /* LSK, the left soft key */
  QMO_KEY_LS = 74,
  QMO_KEY_RS = 75,
  QMO_KEY_HASH = 76, /* "Hash" */
  QMO_KEY_STAR = 77, /* "Star" */
  QMO_KEY_OK = 78, /* "Ok" */
  QMO_KEY_CLR = 79,
  QMO_KEY_VOL_UP = 80, /* "VolUp" */
  QMO_KEY_VOL_DOWN = 81, /* "VolDown" */
  QMO_KEY_CAMERA = 82, /* "Camera" */
  QMO_KEY_MIC = 83, /* "Mic" */
  QMO_KEY_FN = 84, /* "Fn" */
  QMO_KEY_SYM = 85, /* "Sym" */
  QMO_KEY_ACCEPT = 86, /* "Accept" */
  QMO_KEY_END = 87, /* "End", a phone's end-call key */
  QMO_KEY_HOME_PAGE = 88, /* "HomePage" */
  QMO_KEY_BUTTON_1 = 89, /* "Button1" */
  QMO_KEY_BUTTON_2 = 90, /* "Button2" */
  QMO_KEY_BUTTON_3 = 91, /* "Button3" */
  QMO_KEY_BUTTON_4 = 92, /* "Button4" */
  QMO_KEY_BUTTON_5 = 93, /* "Button5" */
  QMO_KEY_BUTTON_6 = 94, /* "Button6" */
  QMO_KEY_BUTTON_7 = 95, /* "Button7" */
  QMO_KEY_BUTTON_8 = 96, /* "Button8" */
  QMO_KEY_F11 = 97,
  QMO_KEY_F12 = 98,
  QMO_KEY_ALT = 99, /* "Alt" */
  QMO_KEY_R_CONTROL = 100, /* shown "R Ctrl" */
  QMO_KEY_R_ALT = 101, /* shown "R Alt" */
  QMO_KEY_R_SHIFT = 102, /* shown "R Shift" */
  QMO_KEY_BACKTICK = 103, /* shown "Backtick" */
  QMO_KEY_COMMA = 104, /* "Comma" */
  QMO_KEY_PERIOD = 105, /* "Period" */
  QMO_KEY_SLASH = 106, /* shown "Slash" */
  QMO_KEY_BACKSLASH = 107, /* shown "Back Slash" */
  QMO_KEY_SEMICOLON = 108, /* shown ";" */
  QMO_KEY_APOSTROPHE = 109, /* shown "'" */
  QMO_KEY_L_BRACKET = 110, /* shown "L Brkt" */
  QMO_KEY_R_BRACKET = 111, /* shown "R Brkt" */
  QMO_KEY_EQUALS = 112, /* shown "Equals" */
  QMO_KEY_MINUS = 113, /* "Minus" */
  QMO_KEY_CAPS_LOCK = 114, /* shown "Caps Lock" */
  QMO_KEY_NUMPAD_PERIOD = 115, /* shown "NP Period" */
  QMO_KEY_NUMPAD_SLASH = 116, /* shown "NP Slash" */
  QMO_KEY_NUM_LOCK = 117, /* shown "Num Lock" */
  QMO_KEY_INSERT = 118, /* shown "Insert" */
  QMO_KEY_HOME = 119, /* "Home" */
  QMO_KEY_PAGE_UP = 120, /* shown "Page Up" */
  QMO_KEY_PAGE_DOWN = 121, /* shown "Page Down" */
  QMO_KEY_PC_END = 122, /* a computer keyboard's End, shown "End" */
  QMO_KEY_DELETE = 123, /* shown "Delete" */
  QMO_KEY_PAUSE = 124, /* shown "Pause" */
  QMO_KEY_AT = 125, /* "At" */
  QMO_KEY_BACK = 126, /* "Back" */
  QMO_KEY_MENU = 127, /* "Menu" */
  QMO_KEY_SEARCH = 128, /* "Search" */
  QMO_KEY_PRINT_SCREEN = 131, /* shown "Print Screen" */
  QMO_KEY_SCROLL_LOCK = 132, /* shown "Scroll Lock" */
  QMO_KEY_L_WINDOWS = 211, /* shown "L Windows" */
  QMO_KEY_R_WINDOWS = 212, /* shown "R Windows" */
  QMO_KEY_L_BACKSLASH = 213, /* the backslash key beside the left shift, shown "L \" */
  /* Game keys. Each is mapped to a device key by its setting ([QMO] KeyAbsOk=Enter, by
   * the names above), else to its default, and to one more for each numbered setting
   * (KeyAbsOk2=Space, KeyAbsOk3, ... up to the first number missing). A setting that
   * names no key gives key 0, no device key, and still counts: KeyAbsOk=Nothing leaves
   * Ok without its default, and KeyAbsOk2=Nothing does not stop KeyAbsOk3 being read. The
   * mappings are made game key by game key in the order below, each one's numbered
   * settings right after it; 16 in all are kept and the rest dropped. A press of a
   * mapped device key raises the device key's event and then the game key's;
   * qmoKeyboardGetState of a game key ORs its device keys' states. */
  QMO_KEY_ABS_GAME_A = 200, /* KeyAbsGameA; default QMO_KEY_1 */
  QMO_KEY_ABS_GAME_B = 201, /* KeyAbsGameB; default QMO_KEY_2 */
  QMO_KEY_ABS_GAME_C = 202, /* KeyAbsGameC; default QMO_KEY_3 */
  QMO_KEY_ABS_GAME_D = 203, /* KeyAbsGameD; default QMO_KEY_4 */
  QMO_KEY_ABS_UP = 204, /* KeyAbsUp; default QMO_KEY_UP */
  QMO_KEY_ABS_DOWN = 205, /* KeyAbsDown; default QMO_KEY_DOWN */
  QMO_KEY_ABS_LEFT = 206, /* KeyAbsLeft; default QMO_KEY_LEFT */
  QMO_KEY_ABS_RIGHT = 207, /* KeyAbsRight; default QMO_KEY_RIGHT */
  QMO_KEY_ABS_OK = 208, /* KeyAbsOk; default QMO_KEY_OK */
  QMO_KEY_ABS_ASK = 209, /* KeyAbsASK; default QMO_KEY_RSK */
  QMO_KEY_ABS_BSK = 210, /* KeyAbsBSK; default QMO_KEY_LSK */
} qmoKey;

/* Bits of qmoKeyboardGetState. */
typedef QMO_ENUM(qmoKeyState, int32_t) {
  QMO_KEY_STATE_DOWN = 1,     /* held now */
  QMO_KEY_STATE_PRESSED = 2,  /* went down since the last qmoKeyboardUpdate */
  QMO_KEY_STATE_RELEASED = 4  /* went up since the last qmoKeyboardUpdate */
} qmoKeyState;

/* What qmoKeyboardGetChar gives when no character is waiting. */
#define QMO_KEY_NO_CHAR 0xFFFF

/* Properties of qmoKeyboardGetInt and qmoKeyboardSetInt. The gets below are those of a
 * running module: while it is off every get reads 0, whatever the settings. */
typedef QMO_ENUM(qmoKeyboardProperty, int32_t) {
  QMO_KEYBOARD_HAS_KEYPAD = 0,      /* get: 1 when KeyHasKeypad is set non-zero, else 0 */
  QMO_KEYBOARD_HAS_ALPHA_KEYS = 1,  /* get: 1 when KeyHasAlphaKeys is set non-zero, else 0 */
  QMO_KEYBOARD_HAS_DIRN_KEYS = 2,   /* get: 1 when KeyHasDirnKeys is set non-zero, else 0 */
  QMO_KEYBOARD_DPAD_ROTATION = 3,   /* get: quarter turns applied to the arrow keys: 0 */
  QMO_KEYBOARD_CHAR_INPUT = 4,      /* get/set 0 or 1: character input, and with it the
                                       soft keyboard shown (1) or hidden (0); the user
                                       closing the keyboard sets it to 0. 0 at the start
                                       by default; KeyCharDisable off (0, false, off,
                                       or a number whose low byte is 0) starts it at 1 with
                                       the keyboard hidden until an interface rotation
                                       (a set of 1 then shows nothing). A key of the soft
                                       keyboard (a script's key step) reaches the program
                                       only while the keyboard is shown: not at 0, nor in
                                       that hidden start */
  QMO_KEYBOARD_SOFT_KEYBOARD_TYPE = 5, /* set: a qmoKeyboardSoftKeyboardType for the next
                                          soft keyboard shown */
  QMO_KEYBOARD_PROPERTY_6 = 6       /* get/set: a flag kept for the program, no effect */
} qmoKeyboardProperty;

/* QMO_KEYBOARD_SOFT_KEYBOARD_TYPE. */
typedef QMO_ENUM(qmoKeyboardSoftKeyboardType, int32_t) {
  QMO_SOFT_KEYBOARD_DEFAULT = 0,
  QMO_SOFT_KEYBOARD_URL = 1,
  QMO_SOFT_KEYBOARD_EMAIL = 2,
  QMO_SOFT_KEYBOARD_NUMBER_PAD = 3,
  QMO_SOFT_KEYBOARD_PHONE_PAD = 4
} qmoKeyboardSoftKeyboardType;

/* Callback ids of qmoKeyboardRegister (device 13). */
typedef QMO_ENUM(qmoKeyboardCallbackId, int32_t) {
  QMO_KEYBOARD_CALLBACK_KEY = 0, /* qmoKeyboardEvent */
  QMO_KEYBOARD_CALLBACK_CHAR = 1 /* qmoKeyboardCharEvent */
} qmoKeyboardCallbackId;

/* A key went down or up. */
typedef struct qmoKeyboardEvent {
  uint32_t key;     /* a qmoKey */
  uint32_t pressed; /* 1 down, 0 up */
} qmoKeyboardEvent;
QMO_STATIC_ASSERT(sizeof(qmoKeyboardEvent) == 8 && offsetof(qmoKeyboardEvent, pressed) == 4, "qmoKeyboardEvent layout");

/* A character typed: one UTF-16 unit. */
typedef struct qmoKeyboardCharEvent {
  uint16_t character;
} qmoKeyboardCharEvent;
QMO_STATIC_ASSERT(sizeof(qmoKeyboardCharEvent) == 2, "qmoKeyboardCharEvent size");

#ifdef __cplusplus
}
#endif

#endif
