// The platform's description text of lists and tables.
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

void describe(const nlohmann::json& v, size_t depth, std::string& out) {
  const std::string inner((depth + 1) * 4, ' '), outer(depth * 4, ' ');
  if (v.is_array()) {
    out += "(\n";
    for (size_t i = 0; i < v.size(); ++i) {
      out += inner;
      describe(v[i], depth + 1, out);
      out += i + 1 < v.size() ? ",\n" : "\n";
    }
    out += outer + ")";
  } else if (v.is_object()) {
    out += "{\n";
    for (const auto& [key, item] : v.items()) {  // nlohmann's objects keep keys sorted
      out += inner + (bare(key) ? key : quoted(key)) + " = ";
      describe(item, depth + 1, out);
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
}

}  // namespace

std::string describeValue(const nlohmann::json& value) {
  std::string out;
  describe(value, 0, out);
  return out;
}

}  // namespace quillon::platform
