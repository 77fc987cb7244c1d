#include "html/tree_builder_stack.h"

#include <array>
#include <bit>

#include "html/work_count.h"

namespace html::tree {
namespace {

constexpr uint8_t bit(Boundary kind) {
  return uint8_t(1u << kind);
}

constexpr uint8_t scopeBits = bit(defaultScope) | bit(listItemScope) | bit(buttonScope);
constexpr uint8_t specialBits = bit(specialElements) | bit(listItemClosers);

// The boundaries an HTML element of that name is, from its groups.
constexpr uint8_t htmlKindsOf(uint32_t id) {
  const uint32_t groups = groupsOf(id);
  uint8_t kinds = 0;
  if (groups & group::scoping) kinds |= scopeBits;
  if (groups & group::listScoping) kinds |= bit(listItemScope);
  if (groups & group::buttonScoping) kinds |= bit(buttonScope);
  if (groups & group::tableScoping) kinds |= bit(tableScope);
  if (groups & group::special) {
    // li, dd and dt look past the special elements address, div and p.
    kinds |= id == address || id == div || id == p ? bit(specialElements) : specialBits;
  }
  return kinds;
}

// What an entry of an HTML element of a known name is: its Boundary bits, and resetsModeBit.
constexpr uint8_t resetsModeBit = 1u << 7;
static_assert(boundaryKinds < 7);
constexpr auto htmlTraits = [] {
  std::array<uint8_t, firstUnknownName> traits{};
  for (uint32_t id = 0; id < firstUnknownName; ++id) {
    traits[id] = htmlKindsOf(id) | (inGroup(id, group::modeReset) ? resetsModeBit : 0);
  }
  return traits;
}();

uint8_t traitsOf(uint32_t id, Namespace ns) {
  if (ns == Namespace::Html) return id < firstUnknownName ? htmlTraits[id] : 0;
  const uint32_t boundary = ns == Namespace::MathMl ? group::mathMlScoping : group::svgIntegration;
  return inGroup(id, boundary) ? scopeBits | specialBits : 0;
}

// The boundary counts of an entry of those kinds above `below`.
std::array<uint32_t, boundaryKinds> marksAbove(const OpenElement* below, unsigned kinds) {
  std::array<uint32_t, boundaryKinds> marks{};
  if (below) marks = below->marks;
  for (; kinds != 0; kinds &= kinds - 1) ++marks[std::countr_zero(kinds)];
  return marks;
}

}  // namespace

OpenElements::OpenElements() = default;
OpenElements::~OpenElements() = default;

void OpenElements::link(OpenElement* entry) {
  const OpenElement* below = entry->below;
  entry->marks = marksAbove(below, entry->kinds);
  entry->modeStop = entry->resetsMode ? entry : below ? below->modeStop : nullptr;
}

inline void OpenElements::track(OpenElement* entry) {
  if (entry->key >= topByKey_.size()) topByKey_.resize(entry->key * 2 + 16, nullptr);
  OpenElement*& chainTop = topByKey_[entry->key];
  entry->sameBelow = chainTop;
  entry->sameAbove = nullptr;
  if (chainTop) chainTop->sameAbove = entry;
  chainTop = entry;
  const uint32_t serial = entry->node->serial;
  if (serial >= bySerial_.size()) bySerial_.resize(serial * 2 + 16, nullptr);
  bySerial_[serial] = entry;
}

void OpenElements::untrack(OpenElement* entry) {
  if (entry->sameAbove) {
    entry->sameAbove->sameBelow = entry->sameBelow;
  } else {
    topByKey_[entry->key] = entry->sameBelow;
  }
  if (entry->sameBelow) entry->sameBelow->sameAbove = entry->sameAbove;
  bySerial_[entry->node->serial] = nullptr;
}

// An entry between `below` and `above` with its derived fields set; track() chains it.
inline OpenElement* OpenElements::make(Node* node, uint32_t nameId, OpenElement* below,
                                       OpenElement* above) {
  const uint8_t traits = traitsOf(nameId, node->ns);
  const uint8_t kinds = traits & ~resetsModeBit;
  const bool resets = (traits & resetsModeBit) != 0;
  OpenElement* entry = pool_.make(node, keyOf(nameId, node->ns), kinds, resets, below, above,
                                  nullptr, nullptr, nullptr, nullptr, marksAbove(below, kinds));
  entry->modeStop = resets ? entry : below ? below->modeStop : nullptr;
  return entry;
}

OpenElement* OpenElements::push(Node* node, uint32_t nameId) {
  OpenElement* entry = make(node, nameId, top_, nullptr);
  if (top_) {
    top_->above = entry;
  } else {
    bottom_ = entry;
  }
  top_ = entry;
  ++size_;
  track(entry);
  if (!entry->isHtml()) joinRun(entry);
  return entry;
}

// remove() for the current node, which has nothing above it to relink or recount.
void OpenElements::pop() {
  OpenElement* entry = top_;
  untrack(entry);
  top_ = entry->below;
  if (top_) {
    top_->above = nullptr;
  } else {
    bottom_ = nullptr;
  }
  --size_;
  pool_.release(entry);
}

void OpenElements::remove(OpenElement* entry) {
  OpenElement* below = entry->below;
  OpenElement* above = entry->above;
  const bool joinsForeign =
      entry->isHtml() && below && above && !below->isHtml() && !above->isHtml();
  untrack(entry);
  if (entry->below) entry->below->above = entry->above;
  if (entry->above) entry->above->below = entry->below;
  if (top_ == entry) top_ = entry->below;
  if (bottom_ == entry) bottom_ = entry->above;
  --size_;
  const bool middle = entry->above != nullptr;
  const bool shifts = entry->kinds != 0 || entry->resetsMode;
  pool_.release(entry);
  if (joinsForeign) mergeRuns(below, above);
  if (middle && shifts) rebuild();
}

OpenElement* OpenElements::insertAbove(OpenElement* entry, Node* node, uint32_t nameId) {
  OpenElement* inserted = make(node, nameId, entry, entry->above);
  if (entry->above) entry->above->below = inserted;
  entry->above = inserted;
  if (top_ == entry) top_ = inserted;
  ++size_;
  track(inserted);
  joinRun(inserted);
  OpenElement* above = inserted->above;
  if (inserted->isHtml() && !entry->isHtml() && above && !above->isHtml()) {
    splitRun(entry, above);
  }
  if (inserted != top_ && (inserted->kinds != 0 || inserted->resetsMode)) {
    rebuild();
  }
  return inserted;
}

void OpenElements::replace(OpenElement* entry, Node* node) {
  bySerial_[entry->node->serial] = nullptr;
  entry->node = node;
  if (node->serial >= bySerial_.size()) bySerial_.resize(node->serial * 2 + 16, nullptr);
  bySerial_[node->serial] = entry;
}

// Only a boundary taken from or put into the middle of the stack gets here, which the tree
// construction never does in practice; correctness stays without the constant-time promise.
void OpenElements::rebuild() {
  for (OpenElement* entry = bottom_; entry; entry = entry->above) {
    HTML_COUNT_WORK(treeBuilder, 1);
    link(entry);
  }
}

}  // namespace html::tree
