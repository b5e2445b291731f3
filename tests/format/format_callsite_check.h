// Reads C and C++ sources and checks every call of the runtime's formatting and
// scanning functions whose format is a string literal:
//   - formatting: no single "l" before an integer conversion (32 bits in the runtime's
//     language, so a 64-bit value needs "ll", "z" or "I64"), and no <cinttypes> PRI
//     macro (the C library's language);
//   - scanning: no "%s", "%S", "%ls" or "%[" without a width (unless suppressed or
//     allocated with "a"), no single "l" before an integer conversion (a 32-bit parse
//     stored in 64 bits), and no SCN macro.
// A format that is not made of string literals alone cannot be checked and is skipped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {

struct CallSiteFinding {
  std::string file;
  int line = 0;
  std::string function;
  std::string message;
};

struct CallSiteReport {
  int callsChecked = 0;  // calls whose format was a literal and was checked
  std::vector<CallSiteFinding> findings;
};

// Checks one file's text (`name` is used in the findings).
void checkCallSitesInText(const std::string& name, const std::string& text, CallSiteReport& report);
// Checks every C or C++ source below each root.
CallSiteReport checkCallSites(const std::vector<std::filesystem::path>& roots);

}  // namespace quillon::test
