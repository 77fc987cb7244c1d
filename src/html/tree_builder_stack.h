// The stack of open elements. Every question the tree construction asks of it ("is there a
// p element in button scope?", "the topmost table") is answered in constant time: each entry
// records how many scope boundaries of each kind lie at or below it, and the entries of one
// name and namespace are chained, so no question rescans a deep stack. SVG and MathML entries
// of one lower-case name share a chain, and each knows the stretch of foreign entries it
// stands in, so an end tag in foreign content finds its element without a walk.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "html/dom.h"
#include "html/tree_builder_names.h"
#include "html/tree_builder_pool.h"

namespace html::tree {

// The kinds of boundary the stack is searched up to.
enum Boundary : uint8_t {
  defaultScope,
  listItemScope,
  buttonScope,
  tableScope,
  specialElements,  // an end tag looks no further down than a special element
  listItemClosers,  // special elements but address, div and p: where li, dd, dt look
  boundaryKinds
};

// A maximal stretch of adjacent SVG and MathML entries; stretches that come to touch are
// merged through `mergedInto`.
struct ForeignRun {
  ForeignRun* mergedInto = nullptr;
};

struct OpenElement {
  Node* node = nullptr;
  uint32_t key = 0;         // name id, and whether the element is HTML or foreign
  uint8_t kinds = 0;        // bit per Boundary that this element is
  bool resetsMode = false;  // an element that "reset the insertion mode" stops at
  OpenElement* below = nullptr;
  OpenElement* above = nullptr;
  OpenElement* sameBelow = nullptr;  // the next entry down of the same key
  OpenElement* sameAbove = nullptr;
  OpenElement* modeStop = nullptr;  // the topmost entry at or below this one with resetsMode
  ForeignRun* run = nullptr;        // of a foreign entry; read through OpenElements::runOf
  std::array<uint32_t, boundaryKinds>
      marks{};  // boundaries of each kind at or below, this one included

  uint32_t nameId() const { return key / 2; }
  bool is(uint32_t id) const { return key == id * 2; }  // an HTML element with that name
  bool isHtml() const { return key % 2 == 0; }
};

constexpr uint32_t keyOf(uint32_t nameId, Namespace ns) {
  return nameId * 2 + (ns == Namespace::Html ? 0 : 1);
}

class OpenElements {
 public:
  OpenElements();
  ~OpenElements();
  OpenElements(const OpenElements&) = delete;
  OpenElements& operator=(const OpenElements&) = delete;

  OpenElement* top() const { return top_; }
  OpenElement* bottom() const { return bottom_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  OpenElement* push(Node* node, uint32_t nameId);
  void pop();
  void remove(OpenElement* entry);
  // Puts `node` directly above `entry`: the adoption agency's new element above the furthest
  // block. `node` is a formatting element whose name has no other entry above `entry`.
  OpenElement* insertAbove(OpenElement* entry, Node* node, uint32_t nameId);
  // The element `entry` stands for becomes `node`, an element of the same name.
  void replace(OpenElement* entry, Node* node);

  // The entry of an element, or nullptr when the element is not open.
  OpenElement* find(const Node* node) const {
    return node->serial < bySerial_.size() ? bySerial_[node->serial] : nullptr;
  }
  OpenElement* topmost(uint32_t nameId) const { return topByKey(keyOf(nameId, Namespace::Html)); }
  // The topmost SVG or MathML entry whose lower-case name has that id, if no HTML element
  // stands between it and the current node.
  OpenElement* foreignInReach(uint32_t nameId);
  bool contains(uint32_t nameId) const { return topmost(nameId) != nullptr; }
  // No boundary of that kind lies above `entry`.
  bool inScope(const OpenElement* entry, Boundary kind) const {
    return entry && entry->marks[kind] == top_->marks[kind];
  }
  bool inScope(uint32_t nameId, Boundary kind) const { return inScope(topmost(nameId), kind); }

 private:
  OpenElement* make(Node* node, uint32_t nameId, OpenElement* below, OpenElement* above);
  void link(OpenElement* entry);  // sets the derived fields from the entry below
  void rebuild();
  void track(OpenElement* entry);
  void untrack(OpenElement* entry);
  OpenElement* topByKey(uint32_t key) const {
    return key < topByKey_.size() ? topByKey_[key] : nullptr;
  }
  ForeignRun* runOf(OpenElement* entry);
  void joinRun(OpenElement* entry);
  void mergeRuns(OpenElement* below, OpenElement* above);
  void splitRun(OpenElement* below, OpenElement* above);

  OpenElement* top_ = nullptr;
  OpenElement* bottom_ = nullptr;
  size_t size_ = 0;
  std::vector<OpenElement*> topByKey_;
  std::vector<OpenElement*> bySerial_;
  Pool<OpenElement> pool_;
  Pool<ForeignRun> runs_;
};

}  // namespace html::tree
