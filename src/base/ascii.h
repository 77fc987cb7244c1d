// Byte helpers shared by the parser and the request stage: only ASCII letters have a case, and
// every other byte, UTF-8 included, passes through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace ascii {

constexpr bool isUpper(int c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool isAlpha(int c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAlphanumeric(int c) {
  return isAlpha(c) || isDigit(c);
}
constexpr char toLower(char c) {
  return isUpper(c) ? static_cast<char>(c + 0x20) : c;
}

// The HTML Standard's ASCII whitespace: space, tab, line feed, form feed, carriage return.
constexpr bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// 0-15 for a hex digit of either case, else -1.
constexpr int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  const int lower = c | 0x20;
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// `text` without leading and trailing whitespace (isSpace) and vertical tabs.
std::string_view trimSpace(std::string_view text);

// `text` with A-Z turned into a-z.
std::string lowerCase(std::string_view text);

// Whether `text` equals `lowerCase` (which is all lower case) once A-Z are lowered.
bool equalsLowerCase(std::string_view text, std::string_view lowerCase);

// Whether `text` begins with `lowerPrefix` (all lower case) once A-Z are lowered.
bool startsWithLowerCase(std::string_view text, std::string_view lowerPrefix);

}  // namespace ascii
