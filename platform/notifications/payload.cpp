// Remote-notification payloads as user-info Dictionaries, and push error codes.
#include <cstdint>
#include <cstdlib>

#include "platform/kit/kit.h"
#include "platform/notifications/notifications.h"

namespace quillon::platform {

// Flattens a JSON payload into a Dictionary of texts and reads single values back out of it.
// Whatever is not a plain text is stored as JSON behind a mark character, which userInfoValue
// recognizes and parses again. Push error codes and the default time zone are small lookups beside
// it.
std::optional<Dictionary> userInfoFromJSON(std::string_view payload) {
  const std::optional<nlohmann::json> table = parseJSON(payload);
  if (!table) return std::nullopt;
  Dictionary info;
  if (!table->is_object()) return info;
  for (const auto& [key, value] : table->items()) {
    // The empty text is tested first, since it has no character to compare. {"a":"hi","b":7} keeps
    // a as hi and b as the mark followed by 7.
    if (value.is_string() && (value.get_ref<const std::string&>().empty() ||
                              value.get_ref<const std::string&>()[0] != kUserInfoJSONMark))
      info[key] = value.get<std::string>();
    else
      info[key] = kUserInfoJSONMark + value.dump();
  }
  return info;
}

nlohmann::json userInfoValue(const Dictionary& info, const std::string& key) {
  const auto found = info.find(key);
  if (found == info.end()) return nullptr;
  const std::string& text = found->second;
  if (text.empty() || text[0] != kUserInfoJSONMark) return text;
  std::optional<nlohmann::json> value = parseJSON(std::string_view(text).substr(1));
  return value ? std::move(*value) : nlohmann::json(nullptr);
}

int32_t pushErrorCode(const std::string& error) noexcept {
  const char* text = error.c_str();
  char* end = nullptr;
  const long code = std::strtol(text, &end, 10);
  // No number at the start leaves end where it began.
  if (end == text || code < INT32_MIN || code > INT32_MAX) return 0;
  return int32_t(code);
}

std::string defaultTimeZoneName() {
  const char* tz = std::getenv("TZ");
  return tz != nullptr && *tz != '\0' ? tz : "UTC";
}

}  // namespace quillon::platform
