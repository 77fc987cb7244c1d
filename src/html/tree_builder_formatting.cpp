#include "html/tree_builder_formatting.h"

#include <algorithm>
#include <functional>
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
uint64_t signatureOf(const Node& element, uint32_t nameId) {
  uint64_t signature = mix(nameId + 1);
  const std::hash<std::string_view> hash;
  for (uint32_t i = 0; i < element.attributeCount; ++i) {
    const Attribute& attribute = element.attributes[i];
    signature += mix(hash(attribute.name) * 31 + hash(attribute.value) + uint64_t(attribute.ns));
  }
  return signature;
}

bool sameAttribute(const Attribute& a, const Attribute& b) {
  return a.ns == b.ns && a.name == b.name && a.value == b.value;
}

bool byName(const Attribute& a, const Attribute& b) {
  return std::tie(a.ns, a.name) < std::tie(b.ns, b.name);
}

// Same name, namespace and attributes (as sets) in the sense of the Noah's Ark clause.
bool identicalElements(const Node& a, const Node& b) {
  if (a.ns != b.ns || a.name != b.name || a.attributeCount != b.attributeCount) return false;
  const uint32_t count = a.attributeCount;
  HTML_COUNT_WORK(treeBuilder, count);
  if (std::equal(a.attributes, a.attributes + count, b.attributes, sameAttribute)) return true;
  std::vector<Attribute> left(a.attributes, a.attributes + count);
  std::vector<Attribute> right(b.attributes, b.attributes + count);
  std::sort(left.begin(), left.end(), byName);
  std::sort(right.begin(), right.end(), byName);
  return std::equal(left.begin(), left.end(), right.begin(), sameAttribute);
}

}  // namespace

FormattingEntry* FormattingList::make(Node* element, uint32_t nameId) {
  FormattingEntry* entry = pool_.allocate();
  entry->element = element;
  entry->nameId = nameId;
  if (element) {
    entry->signature = signatureOf(*element, nameId);
    if (element->serial >= bySerial_.size()) bySerial_.resize(element->serial * 2 + 16);
    bySerial_[element->serial] = entry;
  }
  return entry;
}

void FormattingList::append(FormattingEntry* entry) {
  entry->order = nextOrder_++;
  entry->previous = last_;
  if (last_) {
    last_->next = entry;
  } else {
    first_ = entry;
  }
  last_ = entry;
}

// Links an entry that is the last of its name and signature into both chains.
void FormattingList::chain(FormattingEntry* entry) {
  if (entry->nameId >= lastByName_.size()) lastByName_.resize(entry->nameId * 2 + 16);
  FormattingEntry*& lastOfName = lastByName_[entry->nameId];
  entry->sameNameBefore = lastOfName;
  if (lastOfName) lastOfName->sameNameAfter = entry;
  lastOfName = entry;
  FormattingEntry*& lastOfSignature = lastBySignature_[entry->signature];
  entry->sameSignatureBefore = lastOfSignature;
  if (lastOfSignature) lastOfSignature->sameSignatureAfter = entry;
  lastOfSignature = entry;
}

void FormattingList::pushMarker() {
  FormattingEntry* marker = make(nullptr, 0);
  append(marker);
  markers_.push_back(marker);
}

void FormattingList::push(Node* element, uint32_t nameId) {
  FormattingEntry* entry = make(element, nameId);
  const uint64_t markerOrder = lastMarkerOrder();
  auto found = lastBySignature_.find(entry->signature);
  int identical = 0;
  for (FormattingEntry* other = found == lastBySignature_.end() ? nullptr : found->second;
       other && other->order > markerOrder; other = other->sameSignatureBefore) {
    HTML_COUNT_WORK(treeBuilder, 1);
    if (identicalElements(*other->element, *element) && ++identical == 3) {
      remove(other);
      break;
    }
  }
  append(entry);
  chain(entry);
}

void FormattingList::clearToLastMarker() {
  while (last_) {
    HTML_COUNT_WORK(treeBuilder, 1);
    const bool marker = last_->element == nullptr;
    remove(last_);
    if (marker) break;
  }
}

FormattingEntry* FormattingList::lastNamed(uint32_t nameId) const {
  if (nameId >= lastByName_.size()) return nullptr;
  FormattingEntry* entry = lastByName_[nameId];
  return entry && entry->order > lastMarkerOrder() ? entry : nullptr;
}

void FormattingList::remove(FormattingEntry* entry) {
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
    pool_.release(entry);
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
    lastBySignature_[entry->signature] = entry->sameSignatureBefore;
  } else {
    lastBySignature_.erase(entry->signature);
  }
  if (entry->sameSignatureBefore) {
    entry->sameSignatureBefore->sameSignatureAfter = entry->sameSignatureAfter;
  }
  bySerial_[entry->element->serial] = nullptr;
  pool_.release(entry);
}

void FormattingList::replace(FormattingEntry* entry, Node* element) {
  bySerial_[entry->element->serial] = nullptr;
  entry->element = element;
  if (element->serial >= bySerial_.size()) bySerial_.resize(element->serial * 2 + 16);
  bySerial_[element->serial] = entry;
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
  chain(entry);
}

}  // namespace html::tree
