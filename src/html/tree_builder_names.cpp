/*
 * Turns tag names into small integer ids through two hash tables with linear probing: a fixed one
 * filled at compile time and a growing one for the document's other names. A name that the inline
 * intern() does not settle in its first slot is sought along the fixed table, then found in or
 * added to the other. Both sizes are powers of two, so a mask wraps the index, and a slot with id
 * 0 ends a probe.
 */
#include "html/tree_builder_names.h"

#include "html/work_count.h"

namespace html::tree {
namespace {

constexpr std::string_view knownNames[] = {
#define HTML_NAME_TEXT(id, text, groups) text,
    HTML_KNOWN_NAMES(HTML_NAME_TEXT)
#undef HTML_NAME_TEXT
};

constexpr size_t knownSlots = NameTable::knownSlots;

// The known names by hash, made by the compiler.
constexpr std::array<NameTable::Slot, knownSlots> makeKnownTable() {
  std::array<NameTable::Slot, knownSlots> slots{};
  // Ids run from 1 in list order, matching the Name enum: a is 1, address is 2.
  uint32_t id = 0;
  for (std::string_view name : knownNames) {
    const NameTable::Key key = NameTable::keyOf(name);
    size_t index = NameTable::hashOf(key) & (knownSlots - 1);
    while (slots[index].id != 0) index = (index + 1) & (knownSlots - 1);
    slots[index] = {key, name.data(), ++id};
  }
  return slots;
}

bool sameName(const NameTable::Slot& slot, NameTable::Key key, std::string_view name) {
  return slot.key == key &&
         (key.length <= 8 || std::memcmp(slot.bytes, name.data(), key.length) == 0);
}

}  // namespace

// Defined here, where the table is made, and read by the inline intern().
constexpr std::array<NameTable::Slot, knownSlots> NameTable::known = makeKnownTable();

uint32_t NameTable::internFurther(std::string_view name, Key key, uint64_t hash) {
  for (size_t index = hash & (knownSlots - 1);; index = (index + 1) & (knownSlots - 1)) {
    HTML_COUNT_WORK(treeBuilder, 1);
    const Slot& slot = known[index];
    if (slot.id == 0) break;
    if (sameName(slot, key, name)) return slot.id;
  }
  return internUnknown(name, key, hash);
}

uint32_t NameTable::internUnknown(std::string_view name, Key key, uint64_t hash) {
  if (unknown_.empty()) unknown_.resize(64);
  const size_t mask = unknown_.size() - 1;
  for (size_t index = hash & mask;; index = (index + 1) & mask) {
    HTML_COUNT_WORK(treeBuilder, 1);
    Slot& slot = unknown_[index];
    if (slot.id == 0) {
      slot = {key, name.data(), ++count_};
      // The first unknown name gets firstUnknownName and so counts as 1; the 33rd makes 66 > 64
      // and doubles the table. Growing leaves `slot` dangling, so count_ is returned instead of
      // slot.id.
      if ((count_ - firstUnknownName + 1) * 2 > unknown_.size()) grow();
      return count_;
    }
    if (sameName(slot, key, name)) return slot.id;
  }
}

void NameTable::grow() {
  std::vector<Slot> old(unknown_.size() * 2);
  old.swap(unknown_);
  const size_t mask = unknown_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id == 0) continue;
    size_t index = hashOf(slot.key) & mask;
    // The old names all differ, so the first empty slot will do and no names are compared.
    while (unknown_[index].id != 0) {
      HTML_COUNT_WORK(treeBuilder, 1);
      index = (index + 1) & mask;
    }
    unknown_[index] = slot;
  }
}

}  // namespace html::tree
