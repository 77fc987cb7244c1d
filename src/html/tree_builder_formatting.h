// The list of active formatting elements, with markers and the Noah's Ark clause. Entries of
// one name and of one attribute signature are chained, so finding "the last a element after
// the last marker" or three identical elements never walks the whole list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "html/dom.h"
#include "html/tree_builder_pool.h"

namespace html::tree {

struct FormattingEntry {
  Node* element = nullptr;  // nullptr for a marker
  uint32_t nameId = 0;
  uint64_t signature = 0;
  uint64_t order = 0;  // never decreases along the list
  FormattingEntry* previous = nullptr;
  FormattingEntry* next = nullptr;
  FormattingEntry* sameNameBefore = nullptr;
  FormattingEntry* sameNameAfter = nullptr;
  FormattingEntry* sameSignatureBefore = nullptr;
  FormattingEntry* sameSignatureAfter = nullptr;
};

// The last entry of each attribute signature: open addressing over a power-of-two array, where
// a removed entry's successors move back, so no tombstones build up.
class LastBySignature {
 public:
  struct Slot {
    uint64_t signature = 0;
    FormattingEntry* entry = nullptr;  // nullptr: an empty slot
  };

  void set(uint64_t signature, FormattingEntry* entry);  // `entry` is not null
  void erase(uint64_t signature);
  // The signature's slot, taken if it had none; the caller then stores a non-null entry there
  // before the table changes again. One look-up serves reading the last entry and setting it.
  Slot& claim(uint64_t signature);

 private:
  size_t home(uint64_t signature) const { return (signature ^ (signature >> 29)) & mask(); }
  size_t mask() const { return slots_.size() - 1; }
  size_t indexOf(uint64_t signature) const;  // its slot, or an empty one where it would go
  void grow();
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Each element's entry by its serial, in pages of serials that exist only while they hold an
// entry: a page that empties is all null again and is kept for reuse. So the entries of a page
// that opens many elements and drops them again cost neither memory nor clearing per element.
class EntriesBySerial {
 public:
  FormattingEntry* get(uint32_t serial) const {
    const size_t page = serial / kPageSize;
    return page < pages_.size() && pages_[page] ? pages_[page]->entries[serial % kPageSize]
                                                : nullptr;
  }
  // An element has one entry at most (a clone gets an entry of its own), so `set` meets a
  // serial without one and `erase` one with one.
  void set(uint32_t serial, FormattingEntry* entry) {  // `entry` is not null
    const size_t index = serial / kPageSize;
    Page* page = index < pages_.size() ? pages_[index] : nullptr;
    if (!page) page = takePage(index);
    page->entries[serial % kPageSize] = entry;
    ++page->count;
  }
  void erase(uint32_t serial) {
    const size_t index = serial / kPageSize;
    Page* page = pages_[index];
    page->entries[serial % kPageSize] = nullptr;
    if (--page->count == 0) releasePage(index);
  }

 private:
  static constexpr size_t kPageSize = 256;
  struct Page {
    FormattingEntry* entries[kPageSize] = {};
    uint32_t count = 0;
  };
  Page* takePage(size_t index);
  void releasePage(size_t index);
  std::vector<Page*> pages_;  // by serial / kPageSize; nullptr for an empty page
  std::vector<Page*> spare_;  // empty pages
  std::vector<std::unique_ptr<Page>> storage_;
};

class FormattingList {
 public:
  FormattingEntry* last() const { return last_; }
  bool empty() const { return last_ == nullptr; }

  void pushMarker();
  // Adds `element`, first dropping the earliest of three identical ones after the last marker.
  void push(Node* element, uint32_t nameId);
  void clearToLastMarker();
  // The last element with that name after the last marker, or nullptr.
  FormattingEntry* lastNamed(uint32_t nameId) const;
  FormattingEntry* find(const Node* element) const { return byElement_.get(element->serial); }
  void remove(FormattingEntry* entry);
  // `element` takes the place of the entry's element; it has the same name and attributes.
  void replace(FormattingEntry* entry, Node* element);
  // Puts `element`, a copy of the last element named `nameId`, right after `position`.
  void insertAfter(FormattingEntry* position, Node* element, uint32_t nameId);

 private:
  FormattingEntry* make(Node* element, uint32_t nameId);
  void append(FormattingEntry* entry);
  void chain(FormattingEntry* entry, LastBySignature::Slot& lastOfSignature);
  void track(FormattingEntry* entry) { byElement_.set(entry->element->serial, entry); }
  void unlink(FormattingEntry* entry);  // out of the list, its chains and tables; not freed
  uint64_t lastMarkerOrder() const { return markers_.empty() ? 0 : markers_.back()->order; }

  FormattingEntry* first_ = nullptr;
  FormattingEntry* last_ = nullptr;
  uint64_t nextOrder_ = 1;
  std::vector<FormattingEntry*> markers_;
  std::vector<FormattingEntry*> lastByName_;
  LastBySignature lastBySignature_;
  EntriesBySerial byElement_;
  Pool<FormattingEntry> pool_;
};

}  // namespace html::tree
