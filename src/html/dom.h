// The document tree an HTML parse gives: five kinds of node, all owned by the Document's arena.
#pragma once

#include <cstdint>
#include <string_view>

#include "html/arena.h"

namespace html {

enum class NodeKind : uint8_t { Document, Doctype, Element, Text, Comment };
enum class Namespace : uint8_t { None, Html, MathMl, Svg, XLink, Xml, Xmlns };
enum class QuirksMode : uint8_t { NoQuirks, LimitedQuirks, Quirks };

struct Attribute {
  Namespace ns = Namespace::None;  // None for ordinary attributes
  std::string_view name;           // local name, lower case unless adjusted for SVG or MathML
  std::string_view value;
};

struct Doctype;

// What every node holds. A page's tree is mostly elements and texts, so what only a doctype or
// a template element has is kept in the larger records that those nodes are (Doctype,
// TemplateElement below), and a node stays at 96 bytes.
struct Node {
  NodeKind kind = NodeKind::Element;
  Namespace ns = Namespace::None;  // of an element
  bool isTemplate = false;         // an HTML `template` element, so a TemplateElement
  uint32_t attributeCount = 0;
  std::string_view name;                  // element local name; doctype name
  std::string_view data;                  // text of a text node or comment
  const Attribute* attributes = nullptr;  // element attributes in source order
  Node* parent = nullptr;
  Node* firstChild = nullptr;
  Node* lastChild = nullptr;
  Node* previousSibling = nullptr;
  Node* nextSibling = nullptr;
  uint32_t serial = 0;        // an element's creation order in its document, from 1
  uint32_t textCapacity = 0;  // bytes the arena holds for `data` of a text node; 0 if borrowed

  // A `template` element's contents, a Document-kind node; nullptr for every other node.
  inline Node* templateContents() const;
  // The doctype's own fields; only for a node of kind Doctype.
  inline const Doctype& doctype() const;

  bool isElement(std::string_view localName, Namespace inNamespace = Namespace::Html) const {
    return kind == NodeKind::Element && ns == inNamespace && name == localName;
  }

  // The first attribute named `localName` in source order, whatever its namespace, or nullptr.
  const Attribute* attribute(std::string_view localName) const {
    for (uint32_t i = 0; i < attributeCount; ++i) {
      if (attributes[i].name == localName) return &attributes[i];
    }
    return nullptr;
  }
};

struct Doctype : Node {
  std::string_view publicId;
  std::string_view systemId;
};

struct TemplateElement : Node {
  Node* contents = nullptr;
};

Node* Node::templateContents() const {
  return isTemplate ? static_cast<const TemplateElement*>(this)->contents : nullptr;
}

const Doctype& Node::doctype() const {
  return *static_cast<const Doctype*>(this);
}

struct Document {
  Arena arena;
  Node* root = nullptr;  // the Document node
  QuirksMode quirksMode = QuirksMode::NoQuirks;
};

// The node after `node` in document order within the subtree of `top` (excluding `top`
// itself as a result), or nullptr at the end. Iterative: no recursion at any depth.
inline const Node* nextInSubtree(const Node* node, const Node* top) {
  if (node->firstChild) return node->firstChild;
  while (node != top) {
    if (node->nextSibling) return node->nextSibling;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace html
