// Opening a URL with the system. The handler decides; the default one hands the URL
// to `xdg-open` as its one argument, started directly (no shell), and reports whether
// it was started and ended well. Tests install a handler of their own.
#pragma once

#include <string>

namespace quillon::platform {

using URLOpenHandler = bool (*)(const std::string& url) noexcept;

// True when the URL was opened. An empty URL is never opened.
bool openURL(const std::string& url) noexcept;
// Installs a handler (null: the default); returns the previous one.
URLOpenHandler setURLOpenHandler(URLOpenHandler handler) noexcept;
// The default handler: `program url` through posix_spawnp, waited for; true on exit 0.
bool spawnURLOpener(const char* program, const std::string& url) noexcept;

}  // namespace quillon::platform
