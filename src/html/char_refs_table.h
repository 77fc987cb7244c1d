// The HTML Standard's named character references, sorted by name (scripts/generate_char_refs.py).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace html {

// Every name and value of the table, one after another; entries point into it by offset.
extern const char namedCharRefText[];

struct NamedCharRef {
  uint16_t nameOffset;
  uint16_t valueOffset;
  uint8_t nameLength;
  uint8_t valueLength;

  // Without the '&'; with the ';' where the name has one.
  std::string_view name() const { return {namedCharRefText + nameOffset, nameLength}; }
  // UTF-8.
  std::string_view value() const { return {namedCharRefText + valueOffset, valueLength}; }
};

constexpr size_t longestNamedCharRef = 32;

std::span<const NamedCharRef> namedCharRefTable();

// The names that end with ';', in an open-addressing table of 4096 slots: the index of the
// name in namedCharRefTable() plus one, 0 for an empty slot. A name's first slot is
// hashNamedCharRef(name); the next ones follow, wrapping around.
std::span<const uint16_t> semicolonNamedCharRefSlots();

constexpr size_t hashNamedCharRef(std::string_view name) {
  uint64_t hash = name.size();
  for (const char c : name) hash = (hash << 5) + hash + static_cast<unsigned char>(c);
  return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 52);
}

// Where the names of each ASCII first letter begin and end in namedCharRefTable().
struct NamedCharRefRange {
  uint16_t begin = 0;
  uint16_t end = 0;
};
std::span<const NamedCharRefRange> namedCharRefFirstLetterRanges();

}  // namespace html
