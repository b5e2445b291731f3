// What the web view's two halves share: the reading of a bridge message queue, the
// checks of a text to navigate to, and the modal view's bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::webview {

// A queue "!<n>!<n UTF-16 units>" repeated, white space allowed before each '!'; reading
// ends where no '!' follows. Nothing (no message at all) for text that is not UTF-8 or an
// item whose length is missing, negative, too large or cuts a character in two.
std::optional<std::vector<std::string>> readMessageQueue(std::string_view text);

// What a text to navigate to is.
enum class Target : int32_t { Bundle, Documents, Text, Refused };
// A "rom://" or "ram://" path that climbs out of its drive, and text whose scheme is
// other than http, https or about, are refused; `rest` is the path below the drive.
Target classifyNavigation(std::string_view text, std::string* rest);
// The scheme of a text ("scheme:..."), empty when it has none.
std::string_view schemeOf(std::string_view text) noexcept;

// The modal view is inset 20 pixels from the surface's edges; a press on its edge or
// inside keeps it open.
bool modalPressCloses(int32_t surfaceWidth, int32_t surfaceHeight, int32_t x, int32_t y) noexcept;

}  // namespace quillon::webview
