// Feeds arbitrary bytes to the two text readers of the platform stand-in: the
// scripted-input reader and the key-value reader of Info.plist and string tables.
// A rejected script must name a line inside the text, in a message of printable ASCII
// short enough for a line of the terminal or two; an accepted one has no more steps
// than lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/sandbox/sandbox.h"
#include "platform/script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';

  quillon::platform::Script script;
  quillon::platform::ScriptError error;
  if (script.parse(text, &error)) {
    if (script.size() > lines) std::abort();
  } else if (error.line < 1 || size_t(error.line) > lines || error.message.empty() || error.message.size() > 256) {
    std::abort();
  } else {
    for (const char c : error.message)
      if (c < 0x20 || c > 0x7e) std::abort();
  }

  std::map<std::string, std::string> table;
  int bad = -1;
  const bool ok = quillon::platform::parseKeyValueText(text, table, &bad);
  if (ok != (bad == 0) || bad < 0 || size_t(bad) > lines || table.size() > lines) std::abort();
  return 0;
}
