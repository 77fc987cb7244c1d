// The HTML Standard's named character references, sorted by name (scripts/generate_char_refs.py).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace html {

struct NamedCharRef {
  std::string_view name;   // without the '&'; with the ';' where the name has one
  std::string_view value;  // UTF-8
};

constexpr size_t longestNamedCharRef = 32;

std::span<const NamedCharRef> namedCharRefTable();

}  // namespace html
