#include "html/tree_builder_stack.h"

namespace html::tree {
namespace {

constexpr uint8_t bit(Boundary kind) {
  return uint8_t(1u << kind);
}

constexpr uint8_t scopeBits = bit(defaultScope) | bit(listItemScope) | bit(buttonScope);
constexpr uint8_t specialBits = bit(specialElements) | bit(listItemClosers);

uint8_t htmlKinds(uint32_t id) {
  switch (id) {
    case html:
    case table:
    case template_:
      return scopeBits | bit(tableScope) | specialBits;
    case applet:
    case caption:
    case td:
    case th:
    case marquee:
    case object:
    case select:  // so that an end tag inside a select cannot close what lies outside it
      return scopeBits | specialBits;
    case ol:
    case ul:
      return bit(listItemScope) | specialBits;
    case button:
      return bit(buttonScope) | specialBits;
    case address:
    case div:
    case p:
      return bit(specialElements);
    case area:
    case article:
    case aside:
    case base:
    case basefont:
    case bgsound:
    case blockquote:
    case body:
    case br:
    case center:
    case col:
    case colgroup:
    case dd:
    case details:
    case dir:
    case dl:
    case dt:
    case embed:
    case fieldset:
    case figcaption:
    case figure:
    case footer:
    case form:
    case frame:
    case frameset:
    case h1:
    case h2:
    case h3:
    case h4:
    case h5:
    case h6:
    case head:
    case header:
    case hgroup:
    case hr:
    case iframe:
    case img:
    case input:
    case keygen:
    case li:
    case link:
    case listing:
    case main:
    case menu:
    case meta:
    case nav:
    case noembed:
    case noframes:
    case noscript:
    case param:
    case plaintext:
    case pre:
    case script:
    case search:
    case section:
    case source:
    case style:
    case summary:
    case tbody:
    case textarea:
    case tfoot:
    case thead:
    case title:
    case tr:
    case track:
    case wbr:
    case xmp:
      return specialBits;
    default:
      return 0;
  }
}

uint8_t kindsOf(uint32_t id, Namespace ns) {
  if (ns == Namespace::Html) return htmlKinds(id);
  const bool boundary =
      ns == Namespace::MathMl
          ? (id == mi || id == mo || id == mn || id == ms || id == mtext || id == annotationXml)
          : (id == foreignObject || id == desc || id == title);
  return boundary ? scopeBits | specialBits : 0;
}

bool resetsMode(uint32_t id, Namespace ns) {
  if (ns != Namespace::Html) return false;
  switch (id) {
    case td:
    case th:
    case tr:
    case tbody:
    case thead:
    case tfoot:
    case caption:
    case colgroup:
    case table:
    case template_:
    case head:
    case body:
    case frameset:
    case html:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint32_t keyOf(uint32_t nameId, Namespace ns) {
  return nameId * 2 + (ns == Namespace::Html ? 0 : 1);
}

OpenElements::OpenElements() = default;
OpenElements::~OpenElements() = default;

void OpenElements::link(OpenElement* entry) {
  const OpenElement* below = entry->below;
  for (int kind = 0; kind < boundaryKinds; ++kind) {
    entry->marks[kind] = (below ? below->marks[kind] : 0) + ((entry->kinds >> kind) & 1u);
  }
  entry->modeStop = entry->resetsMode ? entry : below ? below->modeStop : nullptr;
}

void OpenElements::track(OpenElement* entry) {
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

OpenElement* OpenElements::make(Node* node, uint32_t nameId) {
  OpenElement* entry = pool_.allocate();
  entry->node = node;
  entry->key = keyOf(nameId, node->ns);
  entry->kinds = kindsOf(nameId, node->ns);
  entry->resetsMode = resetsMode(nameId, node->ns);
  return entry;
}

OpenElement* OpenElements::push(Node* node, uint32_t nameId) {
  OpenElement* entry = make(node, nameId);
  entry->below = top_;
  if (top_) top_->above = entry;
  if (!bottom_) bottom_ = entry;
  top_ = entry;
  ++size_;
  link(entry);
  track(entry);
  joinRun(entry);
  return entry;
}

void OpenElements::pop() {
  remove(top_);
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
  OpenElement* inserted = make(node, nameId);
  inserted->below = entry;
  inserted->above = entry->above;
  if (entry->above) entry->above->below = inserted;
  entry->above = inserted;
  if (top_ == entry) top_ = inserted;
  ++size_;
  link(inserted);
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
  for (OpenElement* entry = bottom_; entry; entry = entry->above) link(entry);
}

}  // namespace html::tree
