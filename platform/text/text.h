// The one test of blank bytes in text, shared by the stand-in's file readers and the
// runtime's Ny string helpers.
#pragma once

namespace quillon::platform {

// True for a space, tab, line feed, vertical tab, form feed or carriage return.
constexpr bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first byte of s that is not blank (possibly its terminator).
constexpr const char* skipBlanks(const char* s) noexcept {
  while (isBlank(*s)) ++s;
  return s;
}

}  // namespace quillon::platform
