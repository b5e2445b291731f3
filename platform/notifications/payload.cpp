// Remote-notification payloads as user-info Dictionaries, and push error codes.
#include <cstdint>
#include <cstdlib>

#include "platform/notifications/notifications.h"

namespace quillon::platform {

Dictionary userInfoFromJSON(const nlohmann::json& table) {
  Dictionary info;
  if (!table.is_object()) return info;
  for (const auto& [key, value] : table.items()) {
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
  nlohmann::json value = nlohmann::json::parse(text.begin() + 1, text.end(), nullptr, false);
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

int32_t pushErrorCode(const std::string& error) noexcept {
  const char* text = error.c_str();
  char* end = nullptr;
  const long code = std::strtol(text, &end, 10);
  if (end == text || code < INT32_MIN || code > INT32_MAX) return 0;
  return int32_t(code);
}

std::string defaultTimeZoneName() {
  const char* tz = std::getenv("TZ");
  return tz != nullptr && *tz != '\0' ? tz : "UTC";
}

}  // namespace quillon::platform
