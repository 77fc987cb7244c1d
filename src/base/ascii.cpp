#include "base/ascii.h"

namespace ascii {

std::string_view trimSpace(std::string_view text) {
  // The HTML Standard's whitespace and the vertical tab, as C's isspace has them.
  const auto trimmed = [](char c) { return isSpace(c) || c == '\v'; };
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = toLower(c);
  return lower;
}

bool equalsLowerCase(std::string_view text, std::string_view lowerCase) {
  return text.size() == lowerCase.size() && startsWithLowerCase(text, lowerCase);
}

bool startsWithLowerCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (toLower(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace ascii
