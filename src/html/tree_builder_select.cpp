// A select's selectedcontent element mirrors the selected option: when an option closes and
// is the selected one, its children are cloned into the selectedcontent.
#include "html/tree_builder.h"

namespace html::tree {
namespace {

const Node* nearestSelect(const Node* option) {
  for (const Node* node = option->parent; node; node = node->parent) {
    if (node->isElement("select")) return node;
  }
  return nullptr;
}

}  // namespace

void TreeBuilder::optionClosed(Node* option) {
  const Node* select = nearestSelect(option);
  if (!select || findAttribute(*select, "multiple")) return;
  Node* selectedContent = nullptr;
  const Node* firstOption = nullptr;
  const Node* lastSelected = nullptr;
  for (const Node* node = nextInSubtree(select, select); node; node = nextInSubtree(node, select)) {
    if (node->isElement("selectedcontent") && !selectedContent) {
      selectedContent = const_cast<Node*>(node);
    } else if (node->isElement("option")) {
      if (!firstOption) firstOption = node;
      if (findAttribute(*node, "selected")) lastSelected = node;
    }
  }
  const Node* selected = lastSelected ? lastSelected : firstOption;
  if (!selectedContent || selected != option) return;

  // Replace the children with a deep copy of the option's, in document order.
  selectedContent->firstChild = selectedContent->lastChild = nullptr;
  Node* parentCopy = selectedContent;
  for (const Node* node = nextInSubtree(option, option); node;) {
    Node* copy = newNode(node->kind);
    *copy = *node;
    copy->parent = copy->firstChild = copy->lastChild = nullptr;
    copy->previousSibling = copy->nextSibling = nullptr;
    copy->textCapacity = 0;
    if (node->kind == NodeKind::Element) copy->serial = nextSerial_++;
    insertAt({parentCopy, nullptr}, copy);
    if (node->firstChild) {
      parentCopy = copy;
      node = node->firstChild;
      continue;
    }
    while (node != option && !node->nextSibling) {
      node = node->parent;
      parentCopy = parentCopy->parent;
    }
    node = node == option ? nullptr : node->nextSibling;
  }
}

}  // namespace html::tree
