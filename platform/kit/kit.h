// What the add-on extensions share of the stand-in: URL parsing with UTF-8 percent
// decoding, the URL schemes installed applications open, the one bounded reading of
// JSON that comes from outside, the description text and pretty print of values held
// as JSON (both capped), and a record of the view controllers presented and dismissed,
// which tests read and whose dismissed controllers they release.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/view/view.h"

namespace quillon::platform {

// "scheme://host/path?query#fragment" and "scheme:rest". The scheme is letters, digits,
// '+', '-' and '.', starting with a letter, kept as written. Query items are split at
// '&' and the first '='; names and values are percent-decoded ('+' stays itself).
struct ParsedURL {
  std::string scheme;
  std::string host;
  std::string path;
  std::string query;  // as written, without '?'
  std::string fragment;
  std::vector<std::pair<std::string, std::string>> queryItems;
};
// Empty when the text is no URL: no scheme, a space or control byte, or a broken
// percent escape.
std::optional<ParsedURL> parseURL(std::string_view text);
// The text with its ASCII letters in lower case (schemes and hosts compare so).
std::string asciiLower(std::string_view text);
// Decodes %XX escapes; empty when an escape is broken or the result is not UTF-8.
std::optional<std::string> percentDecodeUTF8(std::string_view text);
bool isValidUTF8(std::string_view text) noexcept;

// The shared application's canOpenURL: a URL whose scheme an installed application
// handles (compared without case). Tests set the schemes; "http" and "https" by default.
bool applicationCanOpenURL(std::string_view text);
void setOpenableURLSchemes(std::vector<std::string> schemes);

// How deeply lists and tables may nest in JSON the platform reads: a deeper text is
// malformed, as the system's parser finds it. Copying, writing and describing a value
// recurse per level, so nothing deeper is ever made from outside text.
inline constexpr size_t kMaxJSONDepth = 128;
// The most text a description or a pretty print of one value may make. Indentation
// grows with depth, so a small text could otherwise ask for hundreds of megabytes;
// beyond it the value is as good as malformed.
inline constexpr size_t kMaxJSONOutput = size_t(16) << 20;

// Reads JSON text that came from outside (a service's answer, a push payload, a file).
// None when it is no JSON (a NUL byte anywhere included) or nests deeper than
// kMaxJSONDepth; the depth is refused before anything is built, without recursing.
std::optional<nlohmann::json> parseJSON(std::string_view text) noexcept;

// The platform's description text of a value: a list as "(\n    a,\n    b\n)", a table as
// "{\n    key = value;\n}" (keys sorted), nested levels indented by four more spaces;
// texts stand bare unless they hold other than letters, digits, '_', '.', '-' or '/'
// (then quoted); null is "<null>". None for a value nested deeper than kMaxJSONDepth, or
// whose description would be longer than `limit`.
std::optional<std::string> describeValue(const nlohmann::json& value, size_t limit = kMaxJSONOutput) noexcept;

// The value as JSON text indented by two spaces per level. None when it holds a text
// that is not UTF-8, or the text would be longer than `limit`.
std::optional<std::string> prettyJSON(const nlohmann::json& value, size_t limit = kMaxJSONOutput) noexcept;

// Every present and dismiss of a view controller, in order (UI thread).
struct Presentation {
  bool presented;  // false: dismissed
  std::shared_ptr<UIViewController> controller;
  const UIViewController* presenter;
};
class PresentationLog {
 public:
  // Starts recording (one log at a time); the destructor stops it.
  PresentationLog();
  ~PresentationLog();
  PresentationLog(const PresentationLog&) = delete;
  PresentationLog& operator=(const PresentationLog&) = delete;
  // UI thread.
  const std::vector<Presentation>& entries() const noexcept { return entries_; }
  size_t presentedCount() const noexcept;
  size_t dismissedCount() const noexcept;
  // Drops the log's references to dismissed controllers, as a release would.
  void releaseDismissed() noexcept;

 private:
  friend void presentationRecord(bool presented, const std::shared_ptr<UIViewController>& controller,
                                 const UIViewController* presenter);
  std::vector<Presentation> entries_;
};
// Called by the view controllers (UI thread).
void presentationRecord(bool presented, const std::shared_ptr<UIViewController>& controller,
                        const UIViewController* presenter);

}  // namespace quillon::platform
