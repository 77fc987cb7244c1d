// The HTML Standard's named character references, sorted by name (scripts/generate_char_refs.py).
#pragma once

#include <array>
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

// The names that end with ';', in an open-addressing table: the index of the name in
// namedCharRefTable() plus one, 0 for an empty slot. A name's first slot is
// hashNamedCharRef(name); the next ones follow, wrapping around.
std::span<const uint16_t> semicolonNamedCharRefSlots();

// Over twice the names that end with ';'.
constexpr int semicolonNamedCharRefSlotBits = 12;
constexpr size_t semicolonNamedCharRefSlotCount = size_t{1} << semicolonNamedCharRefSlotBits;

constexpr size_t hashNamedCharRef(std::string_view name) {
  uint64_t hash = name.size();
  for (const char c : name) hash = (hash << 5) + hash + static_cast<unsigned char>(c);
  return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >>
                             (64 - semicolonNamedCharRefSlotBits));
}

// The slots of semicolonNamedCharRefSlots(), filled at compile time from the sorted `table`
// whose names and values are in `text`, so that the hash is written here alone.
template <size_t N>
constexpr std::array<uint16_t, semicolonNamedCharRefSlotCount> semicolonNamedCharRefSlotsOf(
    const NamedCharRef (&table)[N], std::string_view text) {
  std::array<uint16_t, semicolonNamedCharRefSlotCount> slots{};
  for (size_t index = 0; index < N; ++index) {
    const std::string_view name = text.substr(table[index].nameOffset, table[index].nameLength);
    if (!name.ends_with(';')) continue;
    size_t slot = hashNamedCharRef(name);
    while (slots[slot] != 0) slot = (slot + 1) % slots.size();
    slots[slot] = static_cast<uint16_t>(index + 1);
  }
  return slots;
}

// Where the names of each ASCII first letter begin and end in namedCharRefTable().
struct NamedCharRefRange {
  uint16_t begin = 0;
  uint16_t end = 0;
};
std::span<const NamedCharRefRange> namedCharRefFirstLetterRanges();

}  // namespace html
