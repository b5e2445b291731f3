// JSON from outside, read within the nesting bound, and written back indented within
// the output cap.
#include <iomanip>
#include <ostream>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "platform/kit/kit.h"

namespace quillon::platform {
namespace {

// Whether lists and tables nest at most `limit` deep. Brackets inside strings do not
// count; for any text the parser accepts the count is exact, and a text it refuses is
// refused either way.
bool bracketsNestWithin(std::string_view text, size_t limit) noexcept {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

struct TooLong {};

// Keeps what is written up to a limit, and throws past it, which stops the writer.
// Characters gather in a small put area and move to the text a chunk at a time.
class CappedText : public std::streambuf {
 public:
  explicit CappedText(size_t limit) noexcept : limit_(limit) { setp(chunk_, chunk_ + sizeof chunk_); }
  std::string take() {
    keep();
    return std::move(text_);
  }

 protected:
  int_type overflow(int_type c) override {
    keep();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

 private:
  void keep() {
    const size_t n = size_t(pptr() - pbase());
    if (n > limit_ - text_.size()) throw TooLong{};
    text_.append(pbase(), n);
    setp(chunk_, chunk_ + sizeof chunk_);
  }
  size_t limit_;
  std::string text_;
  char chunk_[16384];
};

}  // namespace

std::optional<nlohmann::json> parseJSON(std::string_view text) noexcept {
  // JSON text holds no NUL byte; the library's parser would take one as the text's end
  // and read what comes before it as the whole.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!bracketsNestWithin(text, kMaxJSONDepth)) return std::nullopt;
  try {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;  // no memory for the value
  }
}

std::optional<std::string> prettyJSON(const nlohmann::json& value, size_t limit) noexcept {
  try {
    CappedText capped(limit);
    std::ostream out(&capped);
    out.exceptions(std::ios::badbit);  // the cap's refusal and any failure end the writing
    out << std::setw(2) << value;      // as value.dump(2)
    return capped.take();
  } catch (...) {
    return std::nullopt;  // too long, not UTF-8, or no memory
  }
}

}  // namespace quillon::platform
