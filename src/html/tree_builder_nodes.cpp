// Creating nodes and putting them in place: the appropriate place for inserting a node with
// foster parenting, template contents, and text that grows in place.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "html/tree_builder.h"
#include "html/tree_builder_foreign.h"

namespace html::tree {

namespace {

Attribute* newAttributes(Arena& arena, uint32_t count) {
  void* memory = arena.allocate(sizeof(Attribute) * count, alignof(Attribute));
  return new (memory) Attribute[count];
}

}  // namespace

Node* TreeBuilder::newTemplate() {
  countNode();
  TemplateElement* element = arena_.make<TemplateElement>();
  element->isTemplate = true;
  element->contents = newDocument();
  return element;
}

Node* TreeBuilder::createElement(const Token& token, Namespace ns, uint32_t id) {
  Element* element = ns == Namespace::Html && id == template_ ? static_cast<Element*>(newTemplate())
                                                              : newElement();
  element->ns = ns;
  element->name = ns == Namespace::Svg ? adjustSvgTagName(token.name) : token.name;
  element->serial = nextSerial_++;
  const uint32_t count = uint32_t(token.attributes.size());
  if (count > 0) {
    Attribute* attributes = newAttributes(arena_, count);
    HTML_COUNT_WORK(treeBuilder, count);
    for (uint32_t i = 0; i < count; ++i) {
      attributes[i] = {Namespace::None, token.attributes[i].name, token.attributes[i].value};
    }
    if (ns != Namespace::Html) adjustForeignAttributes(attributes, count, ns);
    element->attributeArray = attributes;
    element->attributeCount = count;
  }
  if (ns == Namespace::Html && id == selectedcontent) sawSelectedContent_ = true;
  if (ns == Namespace::Html && id == select) sawSelect_ = true;
  return element;
}

Node* TreeBuilder::createElement(std::string_view name, uint32_t id) {
  Token token;
  token.kind = TokenKind::StartTag;
  token.name = name;
  return createElement(token, Namespace::Html, id);
}

namespace {

// The record `original` is, copied out of every tree: no parent, siblings or children.
template <class Record>
Record* copyRecord(Arena& arena, const Node& original) {
  Record* copy = arena.make<Record>();
  *copy = static_cast<const Record&>(original);
  copy->parent = copy->previousSibling = copy->nextSibling = nullptr;
  if constexpr (std::is_base_of_v<ParentNode, Record>) copy->children = {};
  return copy;
}

}  // namespace

// What the copy points to it shares, as none of it changes once a node exists: an element's
// attribute array, a template's contents, a text's characters (borrowed by the copy, so that
// text appended to it goes to a buffer of its own). A case for each kind and no default: a new
// kind does not build until it says how it is copied.
Node* TreeBuilder::copyNode(const Node& original) {
  countNode();
  switch (original.kind) {
    case NodeKind::Document:
      return copyRecord<ParentNode>(arena_, original);
    case NodeKind::Doctype:
      return copyRecord<Doctype>(arena_, original);
    case NodeKind::Element: {
      Element* copy = original.isTemplate ? copyRecord<TemplateElement>(arena_, original)
                                          : copyRecord<Element>(arena_, original);
      copy->serial = nextSerial_++;
      return copy;
    }
    case NodeKind::Text: {
      Node* copy = copyRecord<Node>(arena_, original);
      copy->textCapacity = 0;
      return copy;
    }
    case NodeKind::Comment:
      return copyRecord<Node>(arena_, original);
    case NodeKind::ProcessingInstruction:
      return copyRecord<ProcessingInstruction>(arena_, original);
  }
  __builtin_unreachable();  // the parser makes no other kind
}

TreeBuilder::Place TreeBuilder::appropriatePlace(Node* overrideTarget) const {
  if (!overrideTarget && open_.empty()) return {document_.root, nullptr};
  const OpenElement* targetEntry = overrideTarget ? open_.find(overrideTarget) : open_.top();
  Node* target = overrideTarget ? overrideTarget : open_.top()->node;
  Place place{target, nullptr};
  if (fosterParenting_ && targetEntry && targetEntry->isHtml() &&
      inGroup(targetEntry->nameId(), group::fosterTarget)) {
    const OpenElement* lastTemplate = open_.topmost(template_);
    const OpenElement* lastTable = open_.topmost(table);
    if (lastTemplate &&
        (!lastTable || lastTemplate->marks[tableScope] > lastTable->marks[tableScope])) {
      place = {lastTemplate->node, nullptr};
    } else if (!lastTable) {
      place = {open_.bottom()->node, nullptr};
    } else if (lastTable->node->parent) {
      place = {lastTable->node->parent, lastTable->node};
    } else {
      place = {lastTable->below->node, nullptr};
    }
  }
  if (Node* contents = place.parent->templateContents()) place = {contents, nullptr};
  return place;
}

void detach(Node* node) {
  Node* parent = node->parent;
  if (!parent) return;
  if (node->previousSibling) {
    node->previousSibling->nextSibling = node->nextSibling;
  } else {
    childrenOf(parent).first = node->nextSibling;
  }
  if (node->nextSibling) {
    node->nextSibling->previousSibling = node->previousSibling;
  } else {
    childrenOf(parent).last = node->previousSibling;
  }
  node->parent = node->previousSibling = node->nextSibling = nullptr;
}

void detachChildren(Node* parent) {
  Node* child = parent->firstChild();
  childrenOf(parent) = {};
  while (child) {
    HTML_COUNT_WORK(treeBuilder, 1);
    Node* next = child->nextSibling;
    child->parent = child->previousSibling = child->nextSibling = nullptr;
    child = next;
  }
}

void TreeBuilder::insertAt(Place place, Node* node) {
  detach(node);
  ChildList& children = childrenOf(place.parent);
  node->parent = place.parent;
  node->nextSibling = place.before;
  node->previousSibling = place.before ? place.before->previousSibling : children.last;
  if (node->previousSibling) {
    node->previousSibling->nextSibling = node;
  } else {
    children.first = node;
  }
  if (place.before) {
    place.before->previousSibling = node;
  } else {
    children.last = node;
  }
  if (sawSelect_ && node->kind == NodeKind::Element) noteInserted(node);
}

Node* TreeBuilder::insertElement(const Token& token, Namespace ns) {
  Node* element = createElement(token, ns, tokenId_);
  insertAt(appropriatePlace(), element);
  open_.push(element, tokenId_);
  return element;
}

Node* TreeBuilder::insertElement(std::string_view name, uint32_t id) {
  Node* element = createElement(name, id);
  insertAt(appropriatePlace(), element);
  open_.push(element, id);
  return element;
}

Node* TreeBuilder::insertVoid(const Token& token) {
  Node* element = insertElement(token);
  pop();
  return element;
}

void TreeBuilder::insertText(std::string_view text) {
  insertText(appropriatePlace(), text);
}

void TreeBuilder::insertText(Place place, std::string_view text) {
  if (text.empty() || place.parent == document_.root) return;
  ChildList& children = childrenOf(place.parent);
  Node* previous = place.before ? place.before->previousSibling : children.last;
  if (!previous || previous->kind != NodeKind::Text) {
    // Linked here rather than by insertAt(): a new node has no parent to leave.
    Node* node = newNode(NodeKind::Text);
    node->data = text;
    node->parent = place.parent;
    node->previousSibling = previous;
    node->nextSibling = place.before;
    (previous ? previous->nextSibling : children.first) = node;
    (place.before ? place.before->previousSibling : children.last) = node;
    return;
  }
  appendText(previous, text);
}

void TreeBuilder::appendText(Node* previous, std::string_view text) {
  const std::string_view old = previous->data;
  if (previous->textCapacity == 0 && old.data() + old.size() == text.data()) {
    previous->data = {old.data(), old.size() + text.size()};
    return;
  }
  // Text that keeps growing gets a buffer that doubles, so appending stays linear.
  char* buffer = const_cast<char*>(old.data());
  HTML_COUNT_WORK(treeBuilder, text.size());
  if (previous->textCapacity < old.size() + text.size()) {
    HTML_COUNT_WORK(treeBuilder, old.size());
    const size_t capacity = std::max<size_t>(64, 2 * (old.size() + text.size()));
    buffer = static_cast<char*>(arena_.allocate(capacity, 1));
    std::memcpy(buffer, old.data(), old.size());
    // Beyond what the field holds the buffer is used as if borrowed: still right, just copied.
    previous->textCapacity = capacity <= UINT32_MAX ? uint32_t(capacity) : 0;
  }
  std::memcpy(buffer + old.size(), text.data(), text.size());
  previous->data = {buffer, old.size() + text.size()};
}

void TreeBuilder::insertComment(const Token& token, Place place) {
  Node* comment = newNode(NodeKind::Comment);
  comment->data = token.data;
  insertAt(place, comment);
}

void TreeBuilder::insertProcessingInstruction(const Token& token, Place place) {
  countNode();
  ProcessingInstruction* instruction =
      arena_.make<ProcessingInstruction>(NodeKind::ProcessingInstruction);
  instruction->target = token.name;
  instruction->data = token.data;
  insertAt(place, instruction);
}

bool TreeBuilder::hasAttribute(GrowingAttributes& growing, std::string_view name) const {
  constexpr uint32_t fewAttributes = 16;
  const Node& element = *growing.element;
  const std::span<const Attribute> attributes = element.attributes();
  if (attributes.size() <= fewAttributes) {
    HTML_COUNT_WORK(treeBuilder, attributes.size());
    return element.attribute(name) != nullptr;
  }
  if (growing.names.empty()) {
    HTML_COUNT_WORK(treeBuilder, attributes.size());
    for (const Attribute& attribute : attributes) growing.names.insert(attribute.name);
  }
  return growing.names.contains(name);
}

void TreeBuilder::addMissingAttributes(Node* node, const Token& token) {
  Element* element = static_cast<Element*>(node);
  if (token.attributes.empty()) return;
  GrowingAttributes* growing = nullptr;
  for (GrowingAttributes& candidate : growingAttributes_) {
    if (candidate.element == element) growing = &candidate;
  }
  if (!growing) {
    growing = &growingAttributes_.emplace_back();
    growing->element = element;
  }
  // The token's own names are distinct: the tokenizer dropped its later duplicates.
  for (const TokenAttribute& attribute : token.attributes) {
    if (hasAttribute(*growing, attribute.name)) continue;
    const uint32_t count = element->attributeCount;
    if (!growing->storage || count == growing->capacity) {
      const uint32_t capacity = std::max<uint32_t>(8, 2 * count);
      Attribute* storage = newAttributes(arena_, capacity);
      HTML_COUNT_WORK(treeBuilder, count);
      std::copy(element->attributeArray, element->attributeArray + count, storage);
      growing->storage = storage;
      growing->capacity = capacity;
      element->attributeArray = storage;
    }
    growing->storage[count] = {Namespace::None, attribute.name, attribute.value};
    element->attributeCount = count + 1;
    if (!growing->names.empty()) growing->names.insert(attribute.name);
  }
}

}  // namespace html::tree
