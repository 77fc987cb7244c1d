// The adoption agency algorithm: end tags of formatting elements that are misnested.
#include "html/tree_builder.h"

namespace html::tree {

// True when the token is to be handled as "any other end tag" instead.
bool TreeBuilder::adoptionAgency(uint32_t subject) {
  OpenElement* top = open_.top();
  if (top->is(subject) && !formatting_.find(top->node)) {
    pop();
    return false;
  }
  for (int outer = 0; outer < 8; ++outer) {
    FormattingEntry* formatting = formatting_.lastNamed(subject);
    if (!formatting) return true;
    OpenElement* formattingOpen = open_.find(formatting->element);
    if (!formattingOpen) {
      formatting_.remove(formatting);
      return false;
    }
    if (!open_.inScope(formattingOpen, defaultScope)) return false;

    OpenElement* furthestBlock = nullptr;
    if (!open_.inScope(formattingOpen, specialElements)) {
      furthestBlock = formattingOpen->above;
      while (!(furthestBlock->kinds & (1u << specialElements))) {
        HTML_COUNT_WORK(treeBuilder, 1);
        furthestBlock = furthestBlock->above;
      }
    }
    if (!furthestBlock) {
      while (open_.top() != formattingOpen) pop();
      pop();
      formatting_.remove(formatting);
      return false;
    }

    Node* commonAncestor = formattingOpen->below->node;
    FormattingEntry* bookmark = nullptr;  // nullptr: the formatting element's own place
    Node* lastNode = furthestBlock->node;
    OpenElement* next = furthestBlock->below;
    for (int inner = 1;; ++inner) {
      HTML_COUNT_WORK(treeBuilder, 1);
      OpenElement* node = next;
      if (node == formattingOpen) break;
      next = node->below;
      FormattingEntry* entry = formatting_.find(node->node);
      if (inner > 3 && entry) {
        formatting_.remove(entry);
        entry = nullptr;
      }
      if (!entry) {
        removeFromStack(node);
        continue;
      }
      Node* element = copyNode(*node->node);
      formatting_.replace(entry, element);
      open_.replace(node, element);
      if (lastNode == furthestBlock->node) bookmark = entry;
      insertAt({element, nullptr}, lastNode);
      lastNode = element;
    }
    insertAt(appropriatePlace(commonAncestor), lastNode);
    // Each clone took its child before it was in the tree, so the chain down to the furthest
    // block is noted again now that it has its place.
    if (sawSelect_) {
      for (Node* clone = lastNode; clone != furthestBlock->node;) {
        clone = clone->firstChild();
        noteInserted(clone);
      }
    }

    Node* element = copyNode(*formatting->element);
    Node* block = furthestBlock->node;
    childrenOf(element) = childrenOf(block);
    for (Node* child = element->firstChild(); child; child = child->nextSibling) {
      HTML_COUNT_WORK(treeBuilder, 1);
      child->parent = element;
    }
    childrenOf(block) = {};
    insertAt({block, nullptr}, element);

    if (bookmark) {
      formatting_.insertAfter(bookmark, element, subject);
      formatting_.remove(formatting);
    } else {
      formatting_.replace(formatting, element);
    }
    open_.remove(formattingOpen);
    open_.insertAbove(furthestBlock, element, subject);
  }
  return false;
}

}  // namespace html::tree
