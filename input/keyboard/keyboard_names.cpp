// The key table: configuration names, display names and the characters keys give.
#include <cstdio>
#include <cstring>

#include "input/keyboard/keyboard.h"

namespace quillon::keyboard {
namespace {

// Translates key codes to and from text by searching two small tables, kNamed for single keys and
// kRuns for numbered groups, with the letters A to Z worked out by arithmetic. The three lookups
// by code try the named keys first, then the runs, then the letters, and the name parser turns the
// same tables round to get back to a code. The tables are constant and results go into the
// caller's buffer or the return value, so the functions share no changing state and need no order
// of calls. A code changed in a table must also be checked against the fixed ranges and cases in
// characterOfKey, which does not read the tables.
struct Named {
  int32_t key;
  const char* config;   // null: none
  const char* display;
};

// The keys whose names are not built from a number.
constexpr Named kNamed[] = {
    {1, "Esc", "Esc"},          {2, "Tab", "Tab"},           {3, "Backspace", "Bspc"},
    {4, "Enter", "CR"},         {5, "Shift", "Shift"},       {6, "Control", "Ctrl"},
    {8, "Space", "Spc"},        {9, "Left", "Left"},         {10, "Up", "Up"},
    {11, "Right", "Right"},     {12, "Down", "Down"},        {58, "F10", "F10"},
    {69, "NumPadPlus", "NPPlus"}, {70, "NumPadMinus", "NPMin"}, {71, "NumPadEnter", "NUMPCR"},
    {72, "RSK", "RSK"},         {73, "LSK", "LSK"},          {74, "LS", "LS"},
    {75, "RS", "RS"},           {76, "Hash", "#"},           {77, "Star", "*"},
    {78, "Ok", "Ok"},           {79, "CLR", "Clr"},          {80, "VolUp", "VolUp"},
    {81, "VolDown", "VolDwn"},  {82, "Camera", "Cam"},       {83, "Mic", "Mic"},
    {84, "Fn", "Fn"},           {85, "Sym", "Sym"},          {86, "Accept", "Accept"},
    {87, "End", "End"},         {88, "HomePage", "HomePage"}, {97, "F11", "F11"},
    {98, "F12", "F12"},         {99, "Alt", "Alt"},          {100, nullptr, "R Ctrl"},
    {101, nullptr, "R Alt"},    {102, nullptr, "R Shift"},   {103, nullptr, "Backtick"},
    {104, "Comma", "Comma"},    {105, "Period", "Period"},   {106, nullptr, "Slash"},
    {107, nullptr, "Back Slash"}, {108, nullptr, ";"},       {109, nullptr, "'"},
    {110, nullptr, "L Brkt"},   {111, nullptr, "R Brkt"},    {112, nullptr, "Equals"},
    {113, "Minus", "Minus"},    {114, nullptr, "Caps Lock"}, {115, nullptr, "NP Period"},
    {116, nullptr, "NP Slash"}, {117, nullptr, "Num Lock"},  {118, nullptr, "Insert"},
    {119, "Home", "Home"},      {120, nullptr, "Page Up"},   {121, nullptr, "Page Down"},
    {122, nullptr, "End"},      {123, nullptr, "Delete"},    {124, nullptr, "Pause"},
    {125, "At", "@"},           {126, "Back", "Back"},       {127, "Menu", "Menu"},
    {128, "Search", "Search"},  {131, nullptr, "Print Screen"}, {132, nullptr, "Scroll Lock"},
    {211, nullptr, "L Windows"}, {212, nullptr, "R Windows"}, {213, nullptr, "L \\"},
};

// Keys numbered in runs: first code, count, configuration prefix, display prefix, the
// first number, and whether the configuration also takes the number in two digits.
struct Run {
  int32_t first;
  int32_t count;
  const char* config;
  const char* display;
  int32_t base;
  bool twoDigits;
};
// A key's number is base + key - first: key 51 lies in the run from 49 with base 1, so it is F3,
// and key 64 in the run from 59 with base 0 is NumPad5. The F run stops at 9 because F10, F11 and
// F12 have codes elsewhere (58, 97, 98) and stand in kNamed.
constexpr Run kRuns[] = {
    {13, 10, "", "", 0, false},          {49, 9, "F", "F", 1, true},
    {59, 10, "NumPad", "NP", 0, true},   {89, 8, "Button", "BT", 1, true},
};

const Named* named(int32_t key) noexcept {
  for (const Named& n : kNamed)
    if (n.key == key) return &n;
  return nullptr;
}

const Run* runOf(int32_t key) noexcept {
  for (const Run& r : kRuns)
    if (key >= r.first && key < r.first + r.count) return &r;
  return nullptr;
}

// 23 to 48 are 26 codes in alphabetical order, which is what lets the callers compute the letter
// as an offset from 23.
bool isLetter(int32_t key) noexcept { return key >= 23 && key <= 48; }

}  // namespace

// Use the returned pointer, not `out`: a named key returns its table string and leaves `out`
// untouched, while runs and letters are built in `out`, which must hold QMO_KEY_NAME_MAX bytes.
const char* configurationName(int32_t key, char* out) noexcept {
  // This can return null for a key that exists, such as 100, which has a display name but no
  // configuration name.
  if (const Named* n = named(key)) return n->config;
  if (const Run* r = runOf(key)) {
    std::snprintf(out, QMO_KEY_NAME_MAX, "%s%d", r->config, r->base + key - r->first);
    return out;
  }
  if (isLetter(key)) {
    out[0] = char('A' + key - 23);
    out[1] = '\0';
    return out;
  }
  return nullptr;
}

// Unlike configurationName this leaves a terminated string in `out` on each path, with "###" for a
// code in neither table and outside the letters.
void displayName(int32_t key, char* out) noexcept {
  if (const Named* n = named(key)) {
    std::snprintf(out, QMO_KEY_NAME_MAX, "%s", n->display);
  } else if (const Run* r = runOf(key)) {
    std::snprintf(out, QMO_KEY_NAME_MAX, "%s%d", r->display, r->base + key - r->first);
  } else if (isLetter(key)) {
    out[0] = char('A' + key - 23);
    out[1] = '\0';
  } else {
    std::snprintf(out, QMO_KEY_NAME_MAX, "###");
  }
}

// 0 means the key gives no character. Letters come out in lower case, so key 23 gives 'a' although
// its name is "A", and number pad keys fall through to 0.
uint16_t characterOfKey(int32_t key) noexcept {
  if (key >= 13 && key <= 22) return uint16_t('0' + key - 13);
  if (isLetter(key)) return uint16_t('a' + key - 23);
  switch (key) {
    case 2: return 9;
    case 3: return 8;
    case 4: return 10;
    case 8: return 32;
    case 76: return '#';
    case 77: return '*';
    case 103: return '`';
    case 104: return ',';
    case 105: return '.';
    case 106: return '/';
    case 107: return '\\';
    case 108: return ';';
    case 109: return '\'';
    case 110: return '[';
    case 111: return ']';
    case 112: return '=';
    case 113: return '-';
    case 125: return '@';
    default: return 0;
  }
}

}  // namespace quillon::keyboard

// Returns 0 for a null, empty or unknown name. Letters match in either case only as single
// characters; longer names must match exactly, so "tab" is not found.
extern "C" int32_t qmoKeyboardCodeFromKeyMappingName(const char* name) noexcept {
  if (name == nullptr || name[0] == '\0') return 0;
  // Single characters are settled by arithmetic: "7" gives 13 + 7 = 20, and "c" and "C" both give
  // 25. Others, such as "#", go on to the tables, where that key is called "Hash".
  if (name[1] == '\0') {
    const char c = name[0];
    if (c >= '0' && c <= '9') return 13 + (c - '0');
    if (c >= 'A' && c <= 'Z') return 23 + (c - 'A');
    if (c >= 'a' && c <= 'z') return 23 + (c - 'a');
  }
  // Entries without a configuration name must be skipped before strcmp, which may not be given
  // null. It also means "End" finds 87, since 122 merely displays that text.
  for (const auto& n : quillon::keyboard::kNamed)
    if (n.config != nullptr && std::strcmp(n.config, name) == 0) return n.key;
  char built[QMO_KEY_NAME_MAX + 8];
  for (const auto& r : quillon::keyboard::kRuns) {
    for (int32_t i = 0; i < r.count; ++i) {
      const int32_t number = r.base + i;
      std::snprintf(built, sizeof built, "%s%d", r.config, number);
      if (std::strcmp(built, name) == 0) return r.first + i;
      // Both spellings lead to the same key: "F3" and "F03" give 49 + 2 = 51.
      if (r.twoDigits) {
        std::snprintf(built, sizeof built, "%s%02d", r.config, number);
        if (std::strcmp(built, name) == 0) return r.first + i;
      }
    }
  }
  return 0;
}
