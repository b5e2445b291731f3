// Feeds arbitrary text to the bounded reading of outside JSON: it is read exactly when
// the library's own parser takes it and it nests no deeper than the bound; what is read
// can be copied, described and pretty-printed within the cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/kit/kit.h"

namespace pf = quillon::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<nlohmann::json> value = pf::parseJSON(text);
  // The library's parser ends the text at a NUL byte; the bounded reading refuses one.
  if (nlohmann::json::accept(text) && text.find('\0') == std::string_view::npos) {
    // The library's parser builds without recursing; its callback sees each level.
    size_t deepest = 0;
    const nlohmann::json::parser_callback_t levels = [&](int depth, nlohmann::json::parse_event_t event,
                                                         nlohmann::json&) {
      if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)
        deepest = std::max(deepest, size_t(depth) + 1);
      return true;
    };
    const nlohmann::json reference = nlohmann::json::parse(text, levels);
    if (value.has_value() != (deepest <= pf::kMaxJSONDepth)) std::abort();
    if (value && *value != reference) std::abort();
  } else if (value) {
    std::abort();
  }
  if (!value) return 0;
  const nlohmann::json copy = *value;
  // A cap from the first byte: a description within it is the whole description.
  const size_t limit = size_t(data[0]) * 64;
  const std::optional<std::string> described = pf::describeValue(copy, limit);
  if (described && (described->size() > limit || described != pf::describeValue(copy, SIZE_MAX))) std::abort();
  const std::optional<std::string> pretty = pf::prettyJSON(copy);
  if (pretty && pretty->size() > pf::kMaxJSONOutput) std::abort();
  return 0;
}
