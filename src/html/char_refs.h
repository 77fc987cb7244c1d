// Character references of the HTML Standard: matching named ones, resolving numeric ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace html {

struct NamedCharRefMatch {
  size_t length = 0;       // bytes of `text` the name covers, ';' included; 0 when none matches
  std::string_view value;  // UTF-8
  bool endsWithSemicolon = false;
};

// The longest name of the table that `text` (what follows the '&') starts with.
NamedCharRefMatch matchNamedCharRef(std::string_view text);

// The code point that a numeric reference to `number` stands for (numbers beyond U+10FFFF may
// be passed saturated).
char32_t numericCharRefCodePoint(uint32_t number);

// Writes `codePoint` as UTF-8 into `out`, which has room for 4 bytes; returns the byte count.
size_t encodeUtf8(char32_t codePoint, char* out);

}  // namespace html
