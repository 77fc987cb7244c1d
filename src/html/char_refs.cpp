#include "html/char_refs.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii.h"
#include "html/char_refs_table.h"

namespace html {

namespace {

using Entry = std::span<const NamedCharRef>::iterator;

// A name and ';' found whole in the text is its longest match, since no name has a ';' inside
// it; most references in pages are such names, and one look-up finds them.
const NamedCharRef* findSemicolonName(std::string_view name) {
  const std::span<const uint16_t> slots = semicolonNamedCharRefSlots();
  const std::span<const NamedCharRef> table = namedCharRefTable();
  for (size_t slot = hashNamedCharRef(name); slots[slot] != 0; slot = (slot + 1) % slots.size()) {
    const NamedCharRef& entry = table[slots[slot] - 1];
    if (entry.name() == name) return &entry;
  }
  return nullptr;
}

}  // namespace

NamedCharRefMatch matchNamedCharRef(std::string_view text) {
  const auto first = text.empty() ? 0x80u : static_cast<unsigned char>(text[0]);
  if (first >= 0x80) return {};
  const size_t runLimit = std::min(text.size(), longestNamedCharRef);
  size_t run = 0;
  while (run < runLimit && ascii::isAlphanumeric(static_cast<unsigned char>(text[run]))) ++run;
  if (run < runLimit && text[run] == ';') {
    if (const NamedCharRef* entry = findSemicolonName(text.substr(0, run + 1))) {
      return {run + 1, entry->value(), true};
    }
  }
  const std::span<const NamedCharRef> table = namedCharRefTable();
  const NamedCharRefRange range = namedCharRefFirstLetterRanges()[first];
  // Entries sharing the prefix read so far form one range of the sorted table; a name equal to
  // that prefix sorts first in it.
  Entry low = table.begin() + range.begin;
  Entry high = table.begin() + range.end;
  if (low == high) return {};
  NamedCharRefMatch best;
  const size_t limit = std::min(text.size(), longestNamedCharRef);
  for (size_t index = 1; index < limit; ++index) {  // no name is one letter long
    const char c = text[index];
    low = std::partition_point(low, high, [&](const NamedCharRef& entry) {
      return entry.nameLength <= index || entry.name()[index] < c;
    });
    high = std::partition_point(
        low, high, [&](const NamedCharRef& entry) { return entry.name()[index] == c; });
    if (low == high) break;
    if (low->nameLength == index + 1) {
      best = {index + 1, low->value(), c == ';'};
    }
  }
  return best;
}

char32_t numericCharRefCodePoint(uint32_t number) {
  // Windows-1252's meaning of the C1 control range, where it has one.
  static constexpr std::array<char16_t, 32> c1Replacements = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) return 0xFFFD;
  if (number >= 0x80 && number <= 0x9F) return c1Replacements[number - 0x80];
  return number;
}

size_t encodeUtf8(char32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

}  // namespace html
