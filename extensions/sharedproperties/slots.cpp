// The store's text format: slots of pairs.
#include <vector>

#include "extensions/kit/kit.h"
#include "extensions/sharedproperties/sharedproperties.h"

namespace quillon::sharedprops {
namespace {

constexpr std::string_view kSlotEnd = "%slot_end%";
constexpr std::string_view kSlotIs = "%=%";

// Keeps empty parts: n separators give n + 1 parts, so "a;;b" split at ";" gives "a", "" and "b".
// Empty text still gives one empty part, which is why callers may read the first part unchecked.
std::vector<std::string> split(const std::string& text, std::string_view separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// Entries come out in the map's text order, not numeric order: slot "10" precedes slot "2".
template <class Map>
std::string join(const Map& map, std::string_view is, std::string_view separator) {
  std::string out;
  for (const auto& [key, value] : map) {
    if (!out.empty()) out += separator;
    out += key;
    out += is;
    out += value;
  }
  return out;
}

}  // namespace

// Any number other than 2 selects the first team.
std::string sharedGroup(int32_t which) {
  return std::string(which == 2 ? kMakerTeam2 : kMakerTeam1) + "." + kSharedGroupSuffix;
}

Slots parseSlots(const std::string& text) {
  extkit::log("parseSlots --> \n");
  Slots slots;
  if (text.empty()) {
    extkit::log("parseSlots <-- (null)\n");
    return slots;
  }
  for (const std::string& part : split(text, kSlotEnd)) {
    const std::vector<std::string> pieces = split(part, kSlotIs);
    // A part without "%=%" is dropped, and a repeated slot number keeps its last pairs.
    if (pieces.size() >= 2) slots[pieces[0]] = pieces[1];
  }
  extkit::log("parseSlots <--\n");
  return slots;
}

std::string compileSlots(const Slots& slots) {
  extkit::log("compileSlots --> \n");
  if (slots.empty()) {
    extkit::log("compileSlots <-- (null) \n");
    return {};
  }
  std::string text = join(slots, kSlotIs, kSlotEnd);
  extkit::log("compileSlots <-- \n");
  return text;
}

Pairs propStringToDictionary(const std::string& text) {
  Pairs pairs;
  if (text.empty()) return pairs;
  for (const std::string& part : split(text, ";")) {
    const std::vector<std::string> pieces = split(part, "=");
    // Unlike a slot, a part without "=" is kept with an empty value: "a;b=2" gives a as "" and b
    // as "2", and is written back as "a=;b=2".
    pairs[pieces[0]] = pieces.size() >= 2 ? pieces[1] : std::string();
  }
  return pairs;
}

std::string propDictionaryToString(const Pairs& pairs) { return join(pairs, "=", ";"); }

}  // namespace quillon::sharedprops
