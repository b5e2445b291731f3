// The keyboard's core: key states across updates, characters and the ring, abstract
// keys, names, properties, the release of held keys, and a module that is not started.
#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/error/error.h"
#include "tests/keyboard/keyboard_fixture.h"
#include "tests/support/entry_answers.h"

namespace quillon::test {
namespace {

int32_t noop(void*, void*) { return 0; }

using Events = std::vector<std::string>;

TEST_F(KeyboardTest, KeyStatesAcrossUpdates) {
  // Each row: what happens before the update, then the frame state of key 30 it gives.
  struct Step {
    const char* what;
    std::vector<uint32_t> presses;  // 1 down, 0 up, in order
    int32_t state;
  };
  const Step steps[] = {
      {"down", {1}, 3},        {"held", {}, 1},          {"repeat", {1}, 1},     {"up", {0}, 4},
      {"idle", {}, 0},         {"tap", {1, 0}, 6},       {"after tap", {}, 0},   {"up alone", {0}, 0},
      {"up then down", {1, 0, 1}, 7},
  };
  for (const Step& s : steps) {
    for (uint32_t p : s.presses) key(30, p);
    update();
    EXPECT_EQ(qmoKeyboardGetState(30), s.state) << s.what;
  }
  EXPECT_EQ(delivered(), (Events{"+30", "-30", "+30", "-30", "+30", "-30", "+30"}))
      << "no event for a repeat or a lone up";
}

// A key event goes to the thread that registered for it and runs inside that thread's
// qmoDeviceYield: not on the thread that raised the key, nor in another thread's yield.
struct Listener {
  std::atomic<bool> inYield{false};
  std::atomic<int> calls{0};
  std::atomic<bool> onItsThread{false}, duringItsYield{false};
  std::thread::id thread;
  std::binary_semaphore registered{0}, pressed{0};
  static int32_t onKey(void*, void* user) noexcept {
    auto* l = static_cast<Listener*>(user);
    l->onItsThread.store(std::this_thread::get_id() == l->thread);
    l->duringItsYield.store(l->inYield.load());
    l->calls.fetch_add(1);
    return 0;
  }
  static uint64_t body(void* argument) noexcept {
    auto* l = static_cast<Listener*>(argument);
    l->thread = std::this_thread::get_id();
    const qmoResult r = locked([l] { return qmoKeyboardRegister(QMO_KEYBOARD_CALLBACK_KEY, &onKey, l); });
    l->registered.release();
    if (r != QMO_SUCCESS) return 1;
    l->pressed.acquire();
    l->inYield.store(true);
    const bool arrived = eventually([l] {
      locked([] { return qmoDeviceYield(0); });
      return l->calls.load() > 0;
    });
    l->inYield.store(false);
    locked([] { return qmoKeyboardUnRegister(QMO_KEYBOARD_CALLBACK_KEY, &onKey); });
    return arrived ? 0 : 2;
  }
};

TEST_F(KeyboardTest, AKeyEventRunsInsideTheYieldOfTheRegisteringThread) {
  ASSERT_EQ(locked([] { return qmoKeyboardUnRegister(QMO_KEYBOARD_CALLBACK_KEY, recorder(QMO_KEYBOARD_CALLBACK_KEY)); }),
            QMO_SUCCESS);
  Listener listener;
  const qmoThreadHandle thread = spawn(&Listener::body, &listener);
  ASSERT_NE(thread, 0u);
  listener.registered.acquire();
  key(30, 1);  // raised on a thread of its own, as the UI thread does
  yield(0);
  yield(0);
  EXPECT_EQ(listener.calls.load(), 0) << "not on the raising thread, nor in this thread's yield";
  listener.pressed.release();
  uint64_t result = 99;
  ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u) << "1: registration refused, 2: the event never came";
  EXPECT_EQ(listener.calls.load(), 1);
  EXPECT_TRUE(listener.onItsThread.load());
  EXPECT_TRUE(listener.duringItsYield.load());
}

TEST_F(KeyboardTest, AnyKeyIsTheLowestPressedThisFrame) {
  key(40, 1);
  key(12, 1);
  update();
  EXPECT_EQ(qmoKeyboardAnyKey(), 12);
  update();
  EXPECT_EQ(qmoKeyboardAnyKey(), 0) << "held keys are not pressed again";
}

TEST_F(KeyboardTest, CharacterComesBeforeTheKeyAndRepeatsWhileHeld) {
  restart({{"KeyCharDisable", "0"}});
  key(14, 1);  // digit 1
  key(14, 1);
  key(30, 1);  // H gives h
  key(0, 1);   // out of range: nothing
  key(219, 1);
  EXPECT_EQ(delivered(), (Events{"c49", "+14", "+200", "c49", "c104", "+30"}));
  EXPECT_EQ(qmoKeyboardGetChar(), u'1');
  EXPECT_EQ(qmoKeyboardGetChar(), u'1');
  EXPECT_EQ(qmoKeyboardGetChar(), u'h');
  EXPECT_EQ(qmoKeyboardGetChar(), QMO_KEY_NO_CHAR);
}

// KeyCharDisable is a switch: off (0, false, off, or a number whose low byte is 0)
// starts character input on; on, or absent, leaves it off.
TEST_F(KeyboardTest, KeyCharDisableOffInAnyFormStartsCharacterInput) {
  const struct {
    const char* value;
    int32_t charInput;
  } cases[] = {{"0", 1}, {"false", 1}, {"off", 1}, {"256", 1}, {"1", 0}, {"on", 0}, {"true", 0}, {"257", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    restart({{"KeyCharDisable", c.value}});
    EXPECT_EQ(qmoKeyboardGetInt(QMO_KEYBOARD_CHAR_INPUT), c.charInput);
  }
  restart({});
  EXPECT_EQ(qmoKeyboardGetInt(QMO_KEYBOARD_CHAR_INPUT), 0);
}

TEST_F(KeyboardTest, TheSeventeenthCharacterDropsTheOldest) {
  restart({{"KeyCharDisable", "0"}});
  onUI([] {
    for (uint16_t c = 'a'; c < 'a' + 17; ++c) qmoKeyboardAddChar(c);
    qmoKeyboardAddChar(QMO_KEY_NO_CHAR);  // not a character
  });
  std::u16string read;
  for (uint16_t c; (c = qmoKeyboardGetChar()) != QMO_KEY_NO_CHAR;) read.push_back(char16_t(c));
  EXPECT_EQ(read, u"bcdefghijklmnopq");
  EXPECT_EQ(delivered().size(), 17u) << "every character was raised";
}

TEST_F(KeyboardTest, CharactersWaitForCharacterInput) {
  onUI([] { qmoKeyboardAddChar('x'); });
  key(23, 1);
  EXPECT_EQ(qmoKeyboardGetChar(), QMO_KEY_NO_CHAR);
  EXPECT_EQ(delivered(), (Events{"+23"}));
}

TEST_F(KeyboardTest, AbstractKeysWithASecondMapping) {
  restart({{"KeyAbsOk", "Enter"}, {"KeyAbsOk2", "Space"}, {"KeyAbsGameA", "NoSuchKey"}});
  key(8, 1);
  EXPECT_EQ(delivered(), (Events{"+8", "+208"}));
  key(4, 1);
  key(4, 0);
  EXPECT_EQ(delivered(), (Events{"+4", "+208", "-4", "-208"}));
  update();
  EXPECT_EQ(qmoKeyboardGetState(208), 1 | 6) << "the OR of Space (held) and Enter (tapped)";
  EXPECT_EQ(qmoKeyboardGetAbstractGameKeyMapping(208), 4);
  EXPECT_EQ(qmoKeyboardGetAbstractGameKeyMapping(200), 0) << "an unknown name maps to key 0";
  EXPECT_EQ(qmoKeyboardGetAbstractGameKeyMapping(204), 10) << "defaults stay";
  key(78, 1);
  EXPECT_EQ(delivered(), (Events{"+78"})) << "Ok is no longer mapped";
}

// The numbered entries add keys after the first (its setting or its default) and stop at
// the first missing number; the map holds 16 pairs, and the entries past them are dropped.
TEST_F(KeyboardTest, NumberedEntriesAddKeysUpToSixteenPairs) {
  restart({{"KeyAbsOk2", "Space"}, {"KeyAbsGameA3", "Tab"}});
  key(QMO_KEY_OK, 1);
  key(8, 1);
  key(QMO_KEY_TAB, 1);
  EXPECT_EQ(delivered(), (Events{"+78", "+208", "+8", "+208", "+2"})) << "the default stays; 3 without 2 is not read";
  // Made game key by game key, each one's numbered entries right after it: KeyAbsUp2-7
  // take 6 pairs, and the last game key (BSK, default LSK) finds none left.
  restart({{"KeyAbsUp2", "Space"}, {"KeyAbsUp3", "Tab"}, {"KeyAbsUp4", "Enter"}, {"KeyAbsUp5", "Esc"},
           {"KeyAbsUp6", "Backspace"}, {"KeyAbsUp7", "h"}});
  for (const int32_t device : {8, 2, 4, 1, 3, 30, int32_t(QMO_KEY_RSK), int32_t(QMO_KEY_LSK)}) key(device, 1);
  EXPECT_EQ(delivered(), (Events{"+8", "+204", "+2", "+204", "+4", "+204", "+1", "+204", "+3", "+204", "+30", "+204",
                                 "+72", "+209", "+73"}));
}

TEST_F(KeyboardTest, SoftKeySidesFollowTheAskMapping) {
  EXPECT_EQ((std::vector<int32_t>{g_qmoDeviceGlobals.keyboardLayout[0], g_qmoDeviceGlobals.keyboardLayout[1]}),
            (std::vector<int32_t>{0, 1}));
  restart({{"KeyAbsASK", "LSK"}});
  EXPECT_EQ((std::vector<int32_t>{g_qmoDeviceGlobals.keyboardLayout[0], g_qmoDeviceGlobals.keyboardLayout[1]}),
            (std::vector<int32_t>{1, 0}));
}

TEST_F(KeyboardTest, ConfigurationNames) {
  const std::pair<const char*, int32_t> cases[] = {
      {"Esc", 1},    {"7", 20},       {"h", 30},         {"Z", 48},          {"F1", 49},       {"F09", 57},
      {"F10", 58},   {"NumPad0", 59}, {"NumPad09", 68},  {"Button01", 89},   {"Button8", 96},  {"F12", 98},
      {"At", 125},   {"Search", 128}, {"End", 87},       {"esc", 0},        {"", 0},            {"F010", 0},      {"Slash", 0},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(qmoKeyboardCodeFromKeyMappingName(name), code) << name;
}

// Every key code the SDK header gives a quoted name is found under that name in the
// configuration.
TEST_F(KeyboardTest, EveryQuotedNameOfTheHeaderIsItsKeysConfigurationName) {
  std::ifstream header(QUILLON_SOURCE_DIR "/include/quillon/keyboard_numbers.h");
  ASSERT_TRUE(header.is_open());
  const std::regex entry(R"re(^\s*QMO_KEY_\w+ = (\d+), /\* "([^"]+)")re");
  int named = 0;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    const int32_t code = std::stoi(m[1]);
    const std::string name = m[2];
    EXPECT_EQ(qmoKeyboardCodeFromKeyMappingName(name.c_str()), code) << name;
    ++named;
  }
  EXPECT_GE(named, 50) << "the header's quoted names were not found";
}

// Every key of the header by its kind of name: a device key shown under a quoted name
// writes that name and has no setting name of its own (the setting name "End" is the
// phone's end key); one with no quoted text at all has the setting name that follows
// QMO_KEY_, case as written. What follows QMO_KEY_ of a game key names no key.
TEST_F(KeyboardTest, EveryDeviceKeyHasTheNameItsHeaderEntryGives) {
  std::ifstream header(QUILLON_SOURCE_DIR "/include/quillon/keyboard_numbers.h");
  ASSERT_TRUE(header.is_open());
  const std::regex entry(R"re(^\s*QMO_KEY_(\w+) = (\d+),(.*)$)re");
  const std::regex shownName(R"re(shown "([^"]+)")re");
  int shown = 0, plain = 0, games = 0;
  for (std::string line; std::getline(header, line) && line.find("} qmoKey;") == std::string::npos;) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    const std::string suffix = m[1], rest = m[3];
    const int32_t code = std::stoi(m[2]);
    SCOPED_TRACE(suffix);
    if (code >= QMO_KEY_ABS_GAME_A && code <= QMO_KEY_ABS_BSK) {
      EXPECT_EQ(qmoKeyboardCodeFromKeyMappingName(suffix.c_str()), 0);
      ++games;
      continue;
    }
    if (code == 0) continue;
    std::smatch s;
    if (std::regex_search(rest, s, shownName)) {
      const std::string name = s[1];
      char buffer[32] = {};
      ASSERT_EQ(qmoKeyboardGetDisplayName(buffer, code, 1), QMO_SUCCESS);
      EXPECT_EQ(std::string(buffer), name);
      EXPECT_NE(qmoKeyboardCodeFromKeyMappingName(name.c_str()), code);
      ++shown;
    } else if (rest.find('"') == std::string::npos) {
      EXPECT_EQ(qmoKeyboardCodeFromKeyMappingName(suffix.c_str()), code);
      ++plain;
    }
  }
  EXPECT_GE(shown, 26) << "the header's shown names were not found";
  EXPECT_GE(plain, 53) << "the header's plain keys were not found";
  EXPECT_EQ(games, 11) << "the header's game keys were not found";
}

// Every game key's setting name and default as the header gives them: with no setting
// the game key is mapped to its default; its setting maps it to the key named.
TEST_F(KeyboardTest, EveryGameKeyHasTheSettingNameAndDefaultOfTheHeader) {
  std::ifstream header(QUILLON_SOURCE_DIR "/include/quillon/keyboard_numbers.h");
  ASSERT_TRUE(header.is_open());
  const std::regex code(R"re(^\s*(QMO_KEY_\w+) = (\d+),)re");
  const std::regex game(R"re(^\s*QMO_KEY_ABS_\w+ = (\d+), /\* (\w+); default (QMO_KEY_\w+) \*/)re");
  std::map<std::string, int32_t> codes;
  struct Game {
    int32_t code;
    std::string setting, fallback;
  };
  std::vector<Game> games;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (std::regex_search(line, m, code)) codes[m[1]] = std::stoi(m[2]);
    if (std::regex_search(line, m, game)) games.push_back({std::stoi(m[1]), m[2], m[3]});
  }
  ASSERT_EQ(games.size(), 11u);
  for (const Game& g : games) {
    SCOPED_TRACE(g.setting);
    ASSERT_EQ(codes.count(g.fallback), 1u);
    restart({});
    EXPECT_EQ(qmoKeyboardGetAbstractGameKeyMapping(g.code), codes[g.fallback]);
    restart({{g.setting.c_str(), "Tab"}});
    EXPECT_EQ(qmoKeyboardGetAbstractGameKeyMapping(g.code), QMO_KEY_TAB);
    // A name that is no key's gives key 0 in place of the default.
    restart({{g.setting.c_str(), "Nothing"}});
    EXPECT_EQ(qmoKeyboardGetAbstractGameKeyMapping(g.code), 0);
    key(codes[g.fallback], 1);
    EXPECT_EQ(delivered(), (Events{"+" + std::to_string(codes[g.fallback])})) << "the default is not mapped";
    // Numbered settings add keys up to the first number missing; one that names no key
    // does not end them.
    const std::string second = g.setting + "2", third = g.setting + "3", fifth = g.setting + "5";
    restart({{second.c_str(), "Nothing"}, {third.c_str(), "Space"}, {fifth.c_str(), "Esc"}});
    EXPECT_EQ(qmoKeyboardGetAbstractGameKeyMapping(g.code), codes[g.fallback]) << "the default stays first";
    const std::string game = std::to_string(g.code), fallback = std::to_string(codes[g.fallback]);
    for (const int32_t device : {codes[g.fallback], int32_t(QMO_KEY_SPACE), int32_t(QMO_KEY_ESC)}) key(device, 1);
    EXPECT_EQ(delivered(), (Events{"+" + fallback, "+" + game, "+8", "+" + game, "+1"})) << "5 without 4 is not read";
  }
}

// A device key mapped to every game key raises its own event and then one for each of
// them, on the press and on the release.
TEST_F(KeyboardTest, AKeyMappedToEveryGameKeyRaisesAnEventForEachOfThem) {
  restart({{"KeyAbsGameA", "Enter"}, {"KeyAbsGameB", "Enter"}, {"KeyAbsGameC", "Enter"}, {"KeyAbsGameD", "Enter"},
           {"KeyAbsUp", "Enter"},    {"KeyAbsDown", "Enter"},  {"KeyAbsLeft", "Enter"},  {"KeyAbsRight", "Enter"},
           {"KeyAbsOk", "Enter"},    {"KeyAbsASK", "Enter"},   {"KeyAbsBSK", "Enter"}});
  for (uint32_t pressed : {1u, 0u}) {
    key(QMO_KEY_ENTER, pressed);
    const std::string sign = pressed != 0 ? "+" : "-";
    Events expected{sign + "4"};
    for (int32_t game = QMO_KEY_ABS_GAME_A; game <= QMO_KEY_ABS_BSK; ++game) expected.push_back(sign + std::to_string(game));
    EXPECT_EQ(delivered(), expected);
  }
  key(QMO_KEY_1, 1);
  EXPECT_EQ(delivered(), (Events{"+14"})) << "the defaults are replaced";
}

TEST_F(KeyboardTest, DisplayNamesWithASentinelForTheTerminator) {
  restart({{"KeyAbsBSK", "LSK"}});
  const std::pair<int32_t, const char*> cases[] = {
      {30, "H"},      {59, "NP0"},      {215, "###"},       {0, "###"},      {7, "###"},       {209 + 1, "LSK"},
      {3, "Bspc"},    {57, "F9"},       {96, "BT8"},        {131, "Print Screen"}, {213, "L \\"}, {81, "VolDwn"},
      {22, "9"},      {400, "###"},     {122, "End"},          {78, "Ok"},      {58, "F10"},
      {72, "RSK"},    {73, "LSK"},
  };
  for (const auto& [key, name] : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(qmoKeyboardGetDisplayName(buffer, key, 0), QMO_SUCCESS) << key;
    const size_t n = std::strlen(name);
    EXPECT_EQ(std::string(buffer, n), name) << key;
    EXPECT_EQ(buffer[n], '#') << key << ": no terminator without the flag";
    ASSERT_EQ(qmoKeyboardGetDisplayName(buffer, key, 1), QMO_SUCCESS);
    EXPECT_STREQ(buffer, name) << key;
  }
  restart({{"KeyAbsGameA", "NoSuchKey"}});
  char buffer[16] = "unchanged";
  qmoKeyboardGetError();
  EXPECT_EQ(qmoKeyboardGetDisplayName(buffer, 200, 1), QMO_FAILURE);
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_EQ(qmoKeyboardGetError(), 0) << "a game key with no device key records no code";
  EXPECT_EQ(qmoKeyboardGetDisplayName(nullptr, QMO_KEY_OK, 1), QMO_FAILURE);
  EXPECT_EQ(qmoKeyboardGetError(), QMO_ERR_PARAM);
}

// Every key code 0-218 and a few outside: each name fits the 13 bytes keyboard.h asks
// for; a game key writes its first device key's name.
TEST_F(KeyboardTest, EveryNameFitsThirteenBytes) {
  for (int32_t key = -1; key <= 220; ++key) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    const qmoResult r = qmoKeyboardGetDisplayName(buffer, key, 1);
    ASSERT_EQ(r, QMO_SUCCESS) << key;
    EXPECT_LE(std::strlen(buffer), 12u) << key << " " << buffer;
    if (key >= QMO_KEY_ABS_GAME_A && key <= QMO_KEY_ABS_BSK) {
      char device[32];
      ASSERT_EQ(qmoKeyboardGetDisplayName(device, qmoKeyboardGetAbstractGameKeyMapping(key), 1), QMO_SUCCESS);
      EXPECT_STREQ(buffer, device) << key;
    }
    // Nothing is written past the name and its zero; the zero comes for any non-zero flag.
    const size_t n = std::strlen(buffer);
    for (const int32_t terminate : {0, 1, 2, -1}) {
      char again[32];
      std::memset(again, 'x', sizeof again);
      ASSERT_EQ(qmoKeyboardGetDisplayName(again, key, terminate), QMO_SUCCESS) << key;
      EXPECT_EQ(std::string(again, n), std::string(buffer)) << key;
      const size_t written = terminate != 0 ? n + 1 : n;
      if (terminate != 0) {
        EXPECT_EQ(again[n], '\0') << key << " " << terminate;
      }
      EXPECT_EQ(std::string(again + written, sizeof again - written), std::string(sizeof again - written, 'x'))
          << key << " " << terminate;
    }
  }
}

// Every state read over the key numbers: 0-218 answer without a code, any other number
// records QMO_ERR_PARAM; a key pressed alone is what qmoKeyboardAnyKey gives when it is a
// device key 1-199, and 0 otherwise.
TEST_F(KeyboardTest, EveryKeyNumberAgainstTheStateAndAnyKey) {
  for (int32_t k = -2; k <= 220; ++k) {
    qmoKeyboardGetError();
    qmoKeyboardGetState(k);
    EXPECT_EQ(qmoKeyboardGetError(), k >= 0 && k <= 218 ? 0 : QMO_ERR_PARAM) << k;
  }
  for (int32_t k = 1; k <= 218; ++k) {
    if (k >= QMO_KEY_ABS_GAME_A && k <= QMO_KEY_ABS_BSK) continue;
    key(k, 1);
    update();
    EXPECT_EQ(qmoKeyboardAnyKey(), k <= 199 ? k : 0) << k;
    EXPECT_NE(qmoKeyboardGetState(k) & QMO_KEY_STATE_PRESSED, 0) << k;
    key(k, 0);
    update();
  }
}

TEST_F(KeyboardTest, Properties) {
  restart({{"KeyHasAlphaKeys", "7"}, {"KeyHasDirnKeys", "0"}});
  struct Case {
    const char* what;
    int32_t (*call)();
    int32_t result;
    int32_t error;
  };
  const Case cases[] = {
      {"get 0", [] { return qmoKeyboardGetInt(0); }, 0, 0},
      {"get 1", [] { return qmoKeyboardGetInt(1); }, 1, 0},
      {"get 2", [] { return qmoKeyboardGetInt(2); }, 0, 0},
      {"get 3", [] { return qmoKeyboardGetInt(3); }, 0, 0},
      {"get 4", [] { return qmoKeyboardGetInt(4); }, 0, 0},
      {"get 5", [] { return qmoKeyboardGetInt(5); }, -1, QMO_ERR_PARAM},
      {"get 7", [] { return qmoKeyboardGetInt(7); }, -1, QMO_ERR_PARAM},
      {"set 0", [] { return int32_t(qmoKeyboardSetInt(0, 1)); }, 1, QMO_ERR_PARAM},
      {"set 1", [] { return int32_t(qmoKeyboardSetInt(1, 0)); }, 1, QMO_ERR_PARAM},
      {"set 2", [] { return int32_t(qmoKeyboardSetInt(2, 1)); }, 1, QMO_ERR_PARAM},
      {"set 3", [] { return int32_t(qmoKeyboardSetInt(3, 1)); }, 1, QMO_ERR_PARAM},
      {"set 4 to 2", [] { return int32_t(qmoKeyboardSetInt(4, 2)); }, 1, QMO_ERR_PARAM},
      {"set 4 to -1", [] { return int32_t(qmoKeyboardSetInt(4, -1)); }, 1, QMO_ERR_PARAM},
      {"set 7", [] { return int32_t(qmoKeyboardSetInt(7, 0)); }, 1, QMO_ERR_PARAM},
      {"set -1", [] { return int32_t(qmoKeyboardSetInt(-1, 0)); }, 1, QMO_ERR_PARAM},
      {"set 4 as it is", [] { return int32_t(qmoKeyboardSetInt(4, 0)); }, 0, 0},
      {"set 5", [] { return int32_t(qmoKeyboardSetInt(5, 3)); }, 0, 0},
      {"set 6", [] { return int32_t(qmoKeyboardSetInt(6, 9)); }, 0, 0},
      {"get 6", [] { return qmoKeyboardGetInt(6); }, 1, 0},
      {"set 8", [] { return int32_t(qmoKeyboardSetInt(8, 0)); }, 1, QMO_ERR_PARAM},
      {"register id 2", [] { return int32_t(qmoKeyboardRegister(2, noop, nullptr)); }, 1, QMO_ERR_PARAM},
      {"register id 1", [] { return int32_t(qmoKeyboardRegister(1, noop, nullptr)); }, 0, 0},
      {"unregister id 1", [] { return int32_t(qmoKeyboardUnRegister(1, noop)); }, 0, 0},
      {"register id -1", [] { return int32_t(qmoKeyboardRegister(-1, noop, nullptr)); }, 0, 0},
      {"unregister id -1", [] { return int32_t(qmoKeyboardUnRegister(-1, noop)); }, 0, 0},
      {"register NULL", [] { return int32_t(qmoKeyboardRegister(0, nullptr, nullptr)); }, 1, QMO_ERR_PARAM},
      {"register", [] { return int32_t(qmoKeyboardRegister(0, noop, nullptr)); }, 0, 0},
      {"register again", [] { return int32_t(qmoKeyboardRegister(0, noop, nullptr)); }, 1, QMO_ERR_ALREADY_REGISTERED},
      {"unregister", [] { return int32_t(qmoKeyboardUnRegister(0, noop)); }, 0, 0},
      {"unregister again", [] { return int32_t(qmoKeyboardUnRegister(0, noop)); }, 1, QMO_ERR_NOT_FOUND},
      {"unregister id 2", [] { return int32_t(qmoKeyboardUnRegister(2, noop)); }, 1, QMO_ERR_PARAM},
      {"state of 219", [] { return qmoKeyboardGetState(219); }, 0, QMO_ERR_PARAM},
      {"state of -1", [] { return qmoKeyboardGetState(-1); }, 0, QMO_ERR_PARAM},
      {"error string", [] { return int32_t(std::strlen(qmoKeyboardGetErrorString())); }, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locked([&] { return c.call(); }), c.result) << c.what;
    EXPECT_EQ(locked([] { return qmoKeyboardGetError(); }), c.error) << c.what;
  }
  EXPECT_EQ(g_qmoKeyboardGlobals.softKeyboardType, 3);
  restart({{"KeyDpadRotWithSur", "1"}});
  EXPECT_EQ(qmoKeyboardGetInt(QMO_KEYBOARD_DPAD_ROTATION), 0) << "no quarter turns, whatever the setting";
}

// Properties 0-2 read 1 when their setting is non-zero, 0 when it is 0 or absent.
TEST_F(KeyboardTest, CapabilityPropertiesReadTheirSettingAsAFlag) {
  const char* const settings[] = {"KeyHasKeypad", "KeyHasAlphaKeys", "KeyHasDirnKeys"};
  struct Case {
    const char* value;  // nullptr: not set
    int32_t read;
  };
  std::vector<Case> cases = {{"7", 1}};
  for (const SwitchValue& v : switchCases()) cases.push_back({v.text, v.nonZero ? 1 : 0});
  for (int32_t property = 0; property <= 2; ++property)
    for (const Case& c : cases) {
      if (c.value != nullptr) {
        restart({{settings[property], c.value}});
      } else {
        restart({});
      }
      EXPECT_EQ(locked([property] { return qmoKeyboardGetInt(property); }), c.read)
          << settings[property] << "=" << (c.value != nullptr ? c.value : "(not set)");
    }
}

// While the module is off every property reads 0, whatever the settings and the flag
// the program set: the gets that read 1 while it runs included.
TEST_F(KeyboardTest, EveryPropertyReadsZeroWhileTheModuleIsOff) {
  restart({{"KeyHasKeypad", "1"}, {"KeyHasAlphaKeys", "1"}, {"KeyHasDirnKeys", "1"}, {"KeyCharDisable", "0"}});
  ASSERT_EQ(locked([] { return int32_t(qmoKeyboardSetInt(QMO_KEYBOARD_PROPERTY_6, 1)); }), QMO_SUCCESS);
  for (const int32_t property : {0, 1, 2, 4, 6}) ASSERT_EQ(locked([=] { return qmoKeyboardGetInt(property); }), 1) << property;
  qmoDeviceTerminate(QMO_MODULE_KEYBOARD);
  for (int32_t property = -1; property <= 7; ++property) {
    EXPECT_EQ(locked([=] { return qmoKeyboardGetInt(property); }), 0) << property;
    EXPECT_EQ(locked([] { return qmoKeyboardGetError(); }), QMO_ERR_NOT_INITIALISED) << property;
  }
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_KEYBOARD), QMO_SUCCESS);
}

// Property 6 keeps whatever flag the program sets (read back as 0 or 1) and nothing else
// of the keyboard changes with it: the other properties, the soft keyboard type and the
// key states read as before.
TEST_F(KeyboardTest, PropertySixIsAFlagKeptForTheProgramWithNoEffect) {
  key(30, 1);
  update();
  const auto others = [] {
    std::vector<int32_t> v;
    for (int32_t p = 0; p <= 4; ++p) v.push_back(locked([p] { return qmoKeyboardGetInt(p); }));
    v.push_back(locked([] { return qmoKeyboardGetState(30); }));
    v.push_back(g_qmoKeyboardGlobals.softKeyboardType);
    return v;
  };
  const std::vector<int32_t> before = others();
  struct Step {
    int32_t set, read;
  };
  for (const Step s : {Step{1, 1}, Step{0, 0}, Step{9, 1}, Step{-1, 1}, Step{0, 0}}) {
    EXPECT_EQ(locked([&] { return int32_t(qmoKeyboardSetInt(QMO_KEYBOARD_PROPERTY_6, s.set)); }), QMO_SUCCESS) << s.set;
    EXPECT_EQ(locked([] { return qmoKeyboardGetInt(QMO_KEYBOARD_PROPERTY_6); }), s.read) << s.set;
    EXPECT_EQ(locked([] { return qmoKeyboardGetError(); }), 0) << s.set;
    EXPECT_EQ(others(), before) << s.set;
  }
}

TEST_F(KeyboardTest, ClearReleasesEveryKeyStillDown) {
  // Keys 5 and 218 went down after the last update: only their live states know.
  key(5, 1);
  key(218, 1);
  update();
  key(100, 1);
  key(20, 1);
  key(20, 0);  // already up again: no second release
  (void)delivered();
  locked([] {
    qmoKeyboardClear(1);
    return 0;
  });
  EXPECT_EQ(delivered(), (Events{"-5", "-100", "-218"}));
  update();
  for (int32_t k : {5, 20, 100, 218}) EXPECT_EQ(qmoKeyboardGetState(k), 0) << k;
  key(20, 1);
  locked([] {
    qmoKeyboardClear(0);
    return 0;
  });
  EXPECT_EQ(delivered(), (Events{"+20"})) << "without the flag nothing is released";
}

TEST_F(KeyboardTest, ClearStateEmptiesTheRingAndTheStates) {
  restart({{"KeyCharDisable", "0"}});
  key(14, 1);
  update();
  qmoKeyboardClearState();
  EXPECT_EQ(qmoKeyboardGetState(14), 0);
  EXPECT_EQ(qmoKeyboardGetChar(), QMO_KEY_NO_CHAR);
  key(14, 0);
  EXPECT_EQ(delivered(), (Events{"c49", "+14", "+200"})) << "a cleared key is not released";
}

TEST_F(KeyboardTest, KeysFromAnotherThreadWhileTheProgramPolls) {
  restart({{"KeyCharDisable", "0"}});
  std::atomic<bool> done{false};
  std::thread ui([&] {
    for (int i = 0; i < 2000; ++i) {
      qmoKeyboardSetKeyState(13 + i % 10, 1);
      qmoKeyboardSetKeyState(13 + i % 10, 0);
    }
    done.store(true);
  });
  int reads = 0;
  while (!done.load()) {
    update();
    reads += qmoKeyboardGetState(13) >= 0 ? 1 : 0;
    qmoKeyboardGetChar();
  }
  ui.join();
  EXPECT_GT(reads, 0);
  int left = 0;
  while (qmoKeyboardGetChar() != QMO_KEY_NO_CHAR) ++left;
  EXPECT_LE(left, int(QMO_KEY_RING));
}

// A key's name read while the module is off: the answer times 10, plus 1 when the name
// written is not the one expected.
int32_t nameOff(int32_t key, const char* expected) {
  char name[16] = {};
  const qmoResult r = qmoKeyboardGetDisplayName(name, key, 1);
  return int32_t(r) * 10 + (std::strcmp(name, expected) == 0 ? 0 : 1);
}

TEST_F(KeyboardTest, NotStarted) {
  stop();
  struct Case {
    const char* what;
    int32_t (*call)();
    int32_t result;
    int32_t error;
  };
  const Case cases[] = {
      {"state", [] { return qmoKeyboardGetState(3); }, 0, QMO_ERR_NOT_INITIALISED},
      {"any key", [] { return qmoKeyboardAnyKey(); }, 0, QMO_ERR_NOT_INITIALISED},
      {"get int", [] { return qmoKeyboardGetInt(0); }, 0, QMO_ERR_NOT_INITIALISED},
      {"clear state", [] { qmoKeyboardClearState(); return 0; }, 0, QMO_ERR_NOT_INITIALISED},
      {"clear", [] { qmoKeyboardClear(1); return 0; }, 0, QMO_ERR_NOT_INITIALISED},
      {"update", [] { return int32_t(qmoKeyboardUpdate()); }, 1, 0},
      {"set key", [] { qmoKeyboardSetKeyState(3, 1); return 0; }, 0, 0},
      {"get char", [] { return int32_t(qmoKeyboardGetChar()); }, QMO_KEY_NO_CHAR, 0},
      {"error string", [] { return int32_t(std::strlen(qmoKeyboardGetErrorString())); }, 0, 0},
      // The name is written: the answer, then 0 when it is the one expected.
      {"display name", [] { return nameOff(QMO_KEY_OK, "Ok"); }, 0, 0},
      {"display name 400", [] { return nameOff(400, "###"); }, 0, 0},
      {"set int", [] { return int32_t(qmoKeyboardSetInt(QMO_KEYBOARD_PROPERTY_6, 1)); }, 0, 0},
      {"register", [] { return int32_t(qmoKeyboardRegister(QMO_KEYBOARD_CALLBACK_CHAR, noop, nullptr)); }, 0, 0},
      {"unregister", [] { return int32_t(qmoKeyboardUnRegister(QMO_KEYBOARD_CALLBACK_CHAR, noop)); }, 0, 0},
      // What SetInt and the registrations do not take they refuse as while the module runs.
      {"set int 8", [] { return int32_t(qmoKeyboardSetInt(8, 0)); }, 1, QMO_ERR_PARAM},
      {"set int 4 to 2", [] { return int32_t(qmoKeyboardSetInt(4, 2)); }, 1, QMO_ERR_PARAM},
      {"set int 0", [] { return int32_t(qmoKeyboardSetInt(0, 1)); }, 1, QMO_ERR_PARAM},
      {"register id 2", [] { return int32_t(qmoKeyboardRegister(2, noop, nullptr)); }, 1, QMO_ERR_PARAM},
      {"register NULL", [] { return int32_t(qmoKeyboardRegister(0, nullptr, nullptr)); }, 1, QMO_ERR_PARAM},
      {"get int 7", [] { return qmoKeyboardGetInt(7); }, 0, QMO_ERR_NOT_INITIALISED},
      {"state of 219", [] { return qmoKeyboardGetState(219); }, 0, QMO_ERR_NOT_INITIALISED},
      {"display name -1", [] { char name[16]; return int32_t(qmoKeyboardGetDisplayName(name, -1, 1)); }, 0, 0},
      {"display name into NULL", [] { return int32_t(qmoKeyboardGetDisplayName(nullptr, QMO_KEY_OK, 1)); }, 1,
       QMO_ERR_PARAM},
      {"get int -1", [] { return qmoKeyboardGetInt(-1); }, 0, QMO_ERR_NOT_INITIALISED},
      {"state of -1", [] { return qmoKeyboardGetState(-1); }, 0, QMO_ERR_NOT_INITIALISED},
      {"set int -1", [] { return int32_t(qmoKeyboardSetInt(-1, 0)); }, 1, QMO_ERR_PARAM},
      {"unregister id 2", [] { return int32_t(qmoKeyboardUnRegister(2, noop)); }, 1, QMO_ERR_PARAM},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locked([&] { return c.call(); }), c.result) << c.what;
    EXPECT_EQ(locked([] { return qmoKeyboardGetError(); }), c.error) << c.what;
  }
  EXPECT_EQ(qmoKeyboardGetAbstractGameKeyMapping(210), 0);
  start({});
}

}  // namespace
// The registrations answer alike while the module runs and while it is off, a removal
// of NULL included.
TEST_F(KeyboardTest, TheRegistrationsAnswerAlikeOnAndOff) {
  quillon::test::expectRegistrationAnswers(&qmoKeyboardRegister, &qmoKeyboardUnRegister, QMO_KEYBOARD_CALLBACK_KEY, 2,
                                           &qmoKeyboardGetError, [] { qmoDeviceTerminate(QMO_MODULE_KEYBOARD); });
}

// The ids at their edges, negative ones included.
TEST_F(KeyboardTest, RegistrationIdsAtTheirEdges) {
  quillon::test::expectRegistrationIdEdges(&qmoKeyboardRegister, &qmoKeyboardUnRegister, 1, &qmoKeyboardGetError);
}


// A game key is named by the key its first mapping gives (its setting, else its
// default). When that gives no key (a setting that names none, or no room left in the
// map) the call answers 1, writes nothing and records no code, even when a numbered
// setting maps the game key to a key. device: a key whose press raises the game key (0
// for none).
TEST_F(KeyboardTest, AGameKeyIsNamedByTheKeyOfItsFirstMapping) {
  const struct {
    const char* what;
    std::function<void()> settings;
    int32_t game;
    int32_t device;
    const char* name;  // nullptr: answers 1
  } cases[] = {
      {"its default", [&] { restart({}); }, QMO_KEY_ABS_ASK, QMO_KEY_RSK, "RSK"},
      {"its setting", [&] { restart({{"KeyAbsOk", "Enter"}}); }, QMO_KEY_ABS_OK, QMO_KEY_ENTER, "CR"},
      {"its setting before a numbered one", [&] { restart({{"KeyAbsOk", "Enter"}, {"KeyAbsOk2", "Space"}}); },
       QMO_KEY_ABS_OK, QMO_KEY_SPACE, "CR"},
      {"its default before a numbered one", [&] { restart({{"KeyAbsOk2", "Space"}}); }, QMO_KEY_ABS_OK,
       QMO_KEY_SPACE, "Ok"},
      {"a setting that names no key", [&] { restart({{"KeyAbsGameA", "Nothing"}}); }, QMO_KEY_ABS_GAME_A, 0,
       nullptr},
      {"a setting that names no key before a numbered one",
       [&] { restart({{"KeyAbsGameA", "Nothing"}, {"KeyAbsGameA2", "Space"}}); }, QMO_KEY_ABS_GAME_A, QMO_KEY_SPACE,
       nullptr},
      {"no room left in the map",
       [&] {
         restart({{"KeyAbsUp2", "Space"}, {"KeyAbsUp3", "Tab"}, {"KeyAbsUp4", "Enter"}, {"KeyAbsUp5", "Esc"},
                  {"KeyAbsUp6", "Backspace"}, {"KeyAbsUp7", "h"}});
       },
       QMO_KEY_ABS_BSK, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.settings();
    if (c.device != 0) {
      key(c.device, 1);
      EXPECT_EQ(delivered().back(), "+" + std::to_string(c.game)) << "the game key is mapped to that key";
    }
    char buffer[16] = "unchanged";
    qmoKeyboardGetError();
    EXPECT_EQ(qmoKeyboardGetDisplayName(buffer, c.game, 1), c.name != nullptr ? QMO_SUCCESS : QMO_FAILURE);
    EXPECT_STREQ(buffer, c.name != nullptr ? c.name : "unchanged");
    EXPECT_EQ(qmoKeyboardGetError(), 0);
  }
}

}  // namespace quillon::test
