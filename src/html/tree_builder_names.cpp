#include "html/tree_builder_names.h"

#include "html/work_count.h"

namespace html::tree {
namespace {

uint64_t hashName(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

constexpr std::string_view knownNames[] = {
#define HTML_NAME_TEXT(id, text, groups) text,
    HTML_KNOWN_NAMES(HTML_NAME_TEXT)
#undef HTML_NAME_TEXT
};

}  // namespace

NameTable::NameTable() : slots_(512) {
  for (std::string_view name : knownNames) intern(name);
}

uint32_t NameTable::intern(std::string_view name) {
  const size_t mask = slots_.size() - 1;
  for (size_t index = hashName(name) & mask;; index = (index + 1) & mask) {
    HTML_COUNT_WORK(treeBuilder, 1);
    Slot& slot = slots_[index];
    if (slot.id == 0) {
      slot = {name, ++count_};
      if (count_ * 2 > slots_.size()) grow();
      return count_;
    }
    if (slot.name == name) return slot.id;
  }
}

void NameTable::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id == 0) continue;
    size_t index = hashName(slot.name) & mask;
    while (slots_[index].id != 0) {
      HTML_COUNT_WORK(treeBuilder, 1);
      index = (index + 1) & mask;
    }
    slots_[index] = slot;
  }
}

}  // namespace html::tree
