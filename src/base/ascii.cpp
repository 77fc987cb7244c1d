#include "base/ascii.h"

namespace ascii {

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view space = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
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
