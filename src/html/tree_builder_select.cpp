// A select's selectedcontent element mirrors the selected option: when an option closes and
// is the selected one, its children are cloned into the selectedcontent. Where an element
// stands relative to selects and options is noted as it is inserted, so the work per option is
// constant. An element is noted again where it is inserted again; the children that the
// adoption agency moves under a new parent keep what they were given.
#include "html/tree_builder.h"

namespace html::tree {

void TreeBuilder::noteInserted(Node* element) {
  if (element->serial >= ancestry_.size()) ancestry_.resize(element->serial * 2 + 16);
  const Node* parent = element->parent;
  SelectAncestry ancestry;
  if (parent->kind == NodeKind::Element) {
    if (parent->serial < ancestry_.size()) ancestry = ancestry_[parent->serial];
    if (parent->isElement("select")) ancestry.select = const_cast<Node*>(parent);
    if (parent->isElement("option")) ancestry.inOption = true;
  }
  ancestry_[element->serial] = ancestry;
  if (!ancestry.select || element->ns != Namespace::Html) return;
  if (element->name == "option") {
    SelectState& state = selects_[ancestry.select];
    if (!state.firstOption) state.firstOption = element;
    if (element->attribute("selected")) state.lastSelected = element;
  } else if (element->name == "selectedcontent" && !ancestry.inOption) {
    // One inside an option would receive copies of itself without end.
    SelectState& state = selects_[ancestry.select];
    if (!state.selectedContent) state.selectedContent = element;
  }
}

void TreeBuilder::optionClosed(Node* option) {
  if (option->serial >= ancestry_.size()) return;
  const Node* select = ancestry_[option->serial].select;
  if (!select || select->attribute("multiple")) return;
  const auto found = selects_.find(select);
  if (found == selects_.end() || !found->second.selectedContent) return;
  const SelectState& state = found->second;
  if ((state.lastSelected ? state.lastSelected : state.firstOption) != option) return;

  // Replace the children with a deep copy of the option's, in document order. The old children
  // leave the tree, as the option itself may, being one of their descendants. The walk never
  // meets its own copies, as the selectedcontent is not inside the option: it was not when it
  // was inserted, and nothing enters an open option later. The adoption agency moves an element
  // only under one below it on the stack of open elements; all that is above an open option
  // there is inside it already (foster parenting takes elements out of tables and rows, never
  // out of an option), and nothing below it is.
  Node* selectedContent = state.selectedContent;
  detachChildren(selectedContent);
  Node* parentCopy = selectedContent;
  for (const Node* node = nextInSubtree(option, option); node;) {
    HTML_COUNT_WORK(treeBuilder, 1);
    Node* copy = copyNode(*node);
    insertAt({parentCopy, nullptr}, copy);
    if (node->firstChild()) {
      parentCopy = copy;
      node = node->firstChild();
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
