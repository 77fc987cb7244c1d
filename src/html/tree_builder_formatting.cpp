#include "html/tree_builder_formatting.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>
#include <tuple>

#include "html/work_count.h"

namespace html::tree {
namespace {

uint64_t mix(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdull;
  value ^= value >> 33;
  return value;
}

// Independent of attribute order, as the comparison it stands in for is.
uint64_t attributesSignature(std::span<const Attribute> attributes) {
  uint64_t signature = 0;
  const std::hash<std::string_view> hash;
  for (const Attribute& attribute : attributes) {
    signature += mix(hash(attribute.name) * 31 + hash(attribute.value) + uint64_t(attribute.ns));
  }
  return signature;
}

uint64_t signatureOf(const Node& node, uint32_t nameId) {
  const Element& element = static_cast<const Element&>(node);
  const uint64_t signature = mix(nameId + 1);
  return element.attributeCount == 0
             ? signature
             : signature + attributesSignature({element.attributeArray, element.attributeCount});
}

bool sameAttribute(const Attribute& a, const Attribute& b) {
  return a.ns == b.ns && a.name == b.name && a.value == b.value;
}

bool byName(const Attribute& a, const Attribute& b) {
  return std::tie(a.ns, a.name) < std::tie(b.ns, b.name);
}

// The attributes of two elements with as many, compared as sets. Out of line, so that the
// Noah's Ark walk that calls it stays small, with its values in registers (noinline:
// bench/parser_instructions --shape unclosed_bold, 6 % more instructions without with GCC, 3 %
// with clang).
[[gnu::noinline]] bool sameAttributes(std::span<const Attribute> a, std::span<const Attribute> b) {
  HTML_COUNT_WORK(treeBuilder, a.size());
  if (std::equal(a.begin(), a.end(), b.begin(), sameAttribute)) return true;
  std::vector<Attribute> left(a.begin(), a.end());
  std::vector<Attribute> right(b.begin(), b.end());
  std::sort(left.begin(), left.end(), byName);
  std::sort(right.begin(), right.end(), byName);
  return std::equal(left.begin(), left.end(), right.begin(), sameAttribute);
}

// Same name, namespace and attributes (as sets) in the sense of the Noah's Ark clause. The
// name is compared by its id; a clone shares its original's attribute array.
bool identicalElements(const FormattingEntry& first, uint32_t nameId, const Node& b) {
  const Element& a = static_cast<const Element&>(*first.element);
  const Element& other = static_cast<const Element&>(b);
  if (first.nameId != nameId || a.ns != other.ns || a.attributeCount != other.attributeCount) {
    return false;
  }
  return a.attributeArray == other.attributeArray ||
         sameAttributes({a.attributeArray, a.attributeCount},
                        {other.attributeArray, other.attributeCount});
}

}  // namespace

size_t LastBySignature::indexOf(uint64_t signature) const {
  size_t index = home(signature);
  while (slots_[index].entry && slots_[index].signature != signature) {
    HTML_COUNT_WORK(treeBuilder, 1);
    index = (index + 1) & mask();
  }
  return index;
}

void LastBySignature::set(uint64_t signature, FormattingEntry* entry) {
  claim(signature).entry = entry;
}

LastBySignature::Slot& LastBySignature::claim(uint64_t signature) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[indexOf(signature)];
  if (!slot.entry) {
    ++count_;
    slot.signature = signature;
  }
  return slot;
}

void LastBySignature::erase(uint64_t signature) {
  if (slots_.empty()) return;
  size_t hole = indexOf(signature);
  if (!slots_[hole].entry) return;
  // Moves back every later entry of the run that may fill the hole without passing its home.
  for (size_t next = (hole + 1) & mask(); slots_[next].entry; next = (next + 1) & mask()) {
    HTML_COUNT_WORK(treeBuilder, 1);
    const size_t wanted = home(slots_[next].signature);
    const bool reachable =
        hole <= next ? (wanted <= hole || wanted > next) : (wanted <= hole && wanted > next);
    if (reachable) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = {};
  --count_;
}

void LastBySignature::grow() {
  std::vector<Slot> old(std::max<size_t>(16, slots_.size() * 2));
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.entry) slots_[indexOf(slot.signature)] = slot;
  }
}

EntriesBySerial::Page* EntriesBySerial::takePage(size_t index) {
  if (index >= pages_.size()) pages_.resize(index * 2 + 16);
  Page*& page = pages_[index];
  if (spare_.empty()) {
    storage_.push_back(std::make_unique<Page>());
    page = storage_.back().get();
  } else {
    page = spare_.back();
    spare_.pop_back();
  }
  return page;
}

void EntriesBySerial::releasePage(size_t index) {
  spare_.push_back(pages_[index]);
  pages_[index] = nullptr;
}

FormattingEntry* FormattingList::make(Node* element, uint32_t nameId) {
  FormattingEntry* entry = pool_.make(element, nameId);
  if (element) {
    entry->signature = signatureOf(*element, nameId);
    track(entry);
  }
  return entry;
}

inline void FormattingList::append(FormattingEntry* entry) {
  entry->order = nextOrder_++;
  entry->previous = last_;
  if (last_) {
    last_->next = entry;
  } else {
    first_ = entry;
  }
  last_ = entry;
}

// Links an entry that is the last of its name and signature into both chains; `lastOfSignature`
// is its signature's slot, claimed.
inline void FormattingList::chain(FormattingEntry* entry, LastBySignature::Slot& lastOfSignature) {
  if (entry->nameId >= lastByName_.size()) lastByName_.resize(entry->nameId * 2 + 16);
  FormattingEntry*& lastOfName = lastByName_[entry->nameId];
  entry->sameNameBefore = lastOfName;
  if (lastOfName) lastOfName->sameNameAfter = entry;
  lastOfName = entry;
  entry->sameSignatureBefore = lastOfSignature.entry;
  if (lastOfSignature.entry) lastOfSignature.entry->sameSignatureAfter = entry;
  lastOfSignature.entry = entry;
}

void FormattingList::pushMarker() {
  FormattingEntry* marker = make(nullptr, 0);
  append(marker);
  markers_.push_back(marker);
}

// Inlined into push, where the Noah's Ark clause drops an entry per element on some pages
// (always_inline: with clang, bench/parser_instructions --shape unclosed_bold, 1.2 % more
// instructions without).
[[gnu::always_inline]] inline void FormattingList::unlink(FormattingEntry* entry) {
  if (entry->previous) {
    entry->previous->next = entry->next;
  } else {
    first_ = entry->next;
  }
  if (entry->next) {
    entry->next->previous = entry->previous;
  } else {
    last_ = entry->previous;
  }
  if (!entry->element) {
    markers_.pop_back();  // markers only ever leave from the end of the list
    return;
  }
  if (entry->sameNameAfter) {
    entry->sameNameAfter->sameNameBefore = entry->sameNameBefore;
  } else {
    lastByName_[entry->nameId] = entry->sameNameBefore;
  }
  if (entry->sameNameBefore) entry->sameNameBefore->sameNameAfter = entry->sameNameAfter;
  if (entry->sameSignatureAfter) {
    entry->sameSignatureAfter->sameSignatureBefore = entry->sameSignatureBefore;
  } else if (entry->sameSignatureBefore) {
    lastBySignature_.set(entry->signature, entry->sameSignatureBefore);
  } else {
    lastBySignature_.erase(entry->signature);
  }
  if (entry->sameSignatureBefore) {
    entry->sameSignatureBefore->sameSignatureAfter = entry->sameSignatureAfter;
  }
  byElement_.erase(entry->element->serial);
}

// The hot path of pages that open formatting elements and never close them: one look-up in
// the signature table serves the Noah's Ark walk and the chaining, and the entry is made whole.
void FormattingList::push(Node* element, uint32_t nameId) {
  const uint64_t signature = signatureOf(*element, nameId);
  LastBySignature::Slot& slot = lastBySignature_.claim(signature);
  const uint64_t markerOrder = lastMarkerOrder();
  FormattingEntry* dropped = nullptr;  // its record serves the new entry
  int identical = 0;
  for (FormattingEntry* other = slot.entry; other && other->order > markerOrder;
       other = other->sameSignatureBefore) {
    HTML_COUNT_WORK(treeBuilder, 1);
    if (identicalElements(*other, nameId, *element) && ++identical == 3) {
      // Identical entries follow it, so it is the last of neither its name nor its signature
      // and `slot` stays as it is.
      unlink(other);
      dropped = other;
      break;
    }
  }
  FormattingEntry* entry = new (dropped ? dropped : pool_.make())
      FormattingEntry{.element = element, .nameId = nameId, .signature = signature};
  append(entry);
  chain(entry, slot);
  track(entry);
}

void FormattingList::clearToLastMarker() {
  while (last_) {
    HTML_COUNT_WORK(treeBuilder, 1);
    FormattingEntry* entry = last_;
    const bool marker = entry->element == nullptr;
    unlink(entry);  // inlined, as remove no longer is
    pool_.release(entry);
    if (marker) break;
  }
}

FormattingEntry* FormattingList::lastNamed(uint32_t nameId) const {
  if (nameId >= lastByName_.size()) return nullptr;
  FormattingEntry* entry = lastByName_[nameId];
  return entry && entry->order > lastMarkerOrder() ? entry : nullptr;
}

void FormattingList::remove(FormattingEntry* entry) {
  unlink(entry);
  pool_.release(entry);
}

void FormattingList::replace(FormattingEntry* entry, Node* element) {
  byElement_.erase(entry->element->serial);
  entry->element = element;
  track(entry);
}

void FormattingList::insertAfter(FormattingEntry* position, Node* element, uint32_t nameId) {
  FormattingEntry* entry = make(element, nameId);
  entry->order = position->order;
  entry->previous = position;
  entry->next = position->next;
  if (position->next) {
    position->next->previous = entry;
  } else {
    last_ = entry;
  }
  position->next = entry;
  chain(entry, lastBySignature_.claim(entry->signature));
}

}  // namespace html::tree
