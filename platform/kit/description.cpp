// The platform's description text of lists and tables, within the output cap.
#include <cctype>

#include <nlohmann/json.hpp>

#include "platform/kit/kit.h"

namespace quillon::platform {
namespace {

bool bare(const std::string& s) noexcept {
  if (s.empty()) return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '.' && c != '-' && c != '/') return false;
  }
  return true;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Appends the description of a value to `out`. False, with the text unfinished, for a
// list or table nested deeper than kMaxJSONDepth, or when the text grows past `limit`.
bool describe(const nlohmann::json& v, size_t depth, size_t limit, std::string& out) {
  if (v.is_structured() && depth >= kMaxJSONDepth) return false;
  const std::string inner((depth + 1) * 4, ' '), outer(depth * 4, ' ');
  if (v.is_array()) {
    out += "(\n";
    for (size_t i = 0; i < v.size(); ++i) {
      out += inner;
      if (out.size() > limit || !describe(v[i], depth + 1, limit, out)) return false;
      out += i + 1 < v.size() ? ",\n" : "\n";
    }
    out += outer + ")";
  } else if (v.is_object()) {
    out += "{\n";
    for (const auto& [key, item] : v.items()) {  // nlohmann's objects keep keys sorted
      out += inner + (bare(key) ? key : quoted(key)) + " = ";
      if (out.size() > limit || !describe(item, depth + 1, limit, out)) return false;
      out += ";\n";
    }
    out += outer + "}";
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    out += bare(s) ? s : quoted(s);
  } else if (v.is_null()) {
    out += "<null>";
  } else if (v.is_boolean()) {
    out += v.get<bool>() ? "1" : "0";
  } else {
    out += v.dump();
  }
  return out.size() <= limit;
}

}  // namespace

std::optional<std::string> describeValue(const nlohmann::json& value, size_t limit) noexcept {
  try {
    std::string out;
    if (!describe(value, 0, limit, out)) return std::nullopt;
    return out;
  } catch (...) {
    return std::nullopt;  // no memory for the text
  }
}

}  // namespace quillon::platform
