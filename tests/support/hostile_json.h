// JSON texts a hostile service, push or file may hand over: nested far past the bound
// that JSON is read within, or wide at the deepest level it allows, where descriptions
// and pretty prints grow with the square of the depth.
#pragma once

#include <string>
#include <vector>

namespace quillon::test {

// `inner` inside lists nested `depth` levels deep.
inline std::string nestedJSON(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

struct HostileJSON {
  const char* what;
  std::string text;
  bool withinBound;  // read as JSON, yet huge when described or pretty-printed
};
inline std::vector<HostileJSON> hostileJSON() {
  std::string wide = "[";
  const std::string item = nestedJSON(126);
  for (int i = 0; i < 2000; ++i) wide += (i > 0 ? "," : "") + item;
  wide += "]";
  return {{"2,000 deep", nestedJSON(2000), false},
          {"100,000 deep", nestedJSON(100000), false},
          {"2,000 lists 126 deep, side by side", std::move(wide), true}};
}

}  // namespace quillon::test
