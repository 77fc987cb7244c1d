// The document tree an HTML parse gives: six kinds of node, all owned by the Document's arena.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "html/arena.h"

namespace html {

enum class NodeKind : uint8_t { Document, Doctype, Element, Text, Comment, ProcessingInstruction };
enum class Namespace : uint8_t { None, Html, MathMl, Svg, XLink, Xml, Xmlns };
enum class QuirksMode : uint8_t { NoQuirks, LimitedQuirks, Quirks };

struct Attribute {
  Namespace ns = Namespace::None;  // None for ordinary attributes
  std::string_view name;           // local name, lower case unless adjusted for SVG or MathML
  std::string_view value;
};

struct Doctype;

// What every node holds. A page's tree is mostly texts and elements, so what only some kinds
// of node have is kept in the larger records that those nodes are (ParentNode, Element,
// Doctype, TemplateElement, ProcessingInstruction below): a text or comment node is 48 bytes, a
// document or processing instruction 64, an element 80.
struct Node {
  constexpr Node() noexcept {}
  explicit constexpr Node(NodeKind of) noexcept : kind(of) {}

  NodeKind kind = NodeKind::Element;
  Namespace ns = Namespace::None;  // of an element
  bool isTemplate = false;         // an HTML `template` element, so a TemplateElement
  union {
    uint32_t serial = 0;    // an element's creation order in its document, from 1
    uint32_t textCapacity;  // bytes the arena holds for `data` of a text node; 0 if borrowed
  };
  union {
    std::string_view name = {};  // element local name; doctype name
    std::string_view data;       // text of a text node or comment; processing instruction data
  };
  Node* parent = nullptr;
  Node* previousSibling = nullptr;
  Node* nextSibling = nullptr;

  // A document or an element: a node that has children, so a ParentNode.
  bool hasChildList() const { return kind == NodeKind::Document || kind == NodeKind::Element; }
  // The first and last child; nullptr for a node without children.
  inline Node* firstChild() const;
  inline Node* lastChild() const;

  // A `template` element's contents, a Document-kind node; nullptr for every other node.
  inline Node* templateContents() const;
  // The doctype's own fields; only for a node of kind Doctype.
  inline const Doctype& doctype() const;
  // A processing instruction's target, its case kept; only for a node of kind
  // ProcessingInstruction.
  inline std::string_view target() const;
  // An element's attributes in source order; none for other kinds of node.
  inline std::span<const Attribute> attributes() const;

  bool isElement(std::string_view localName, Namespace inNamespace = Namespace::Html) const {
    return kind == NodeKind::Element && ns == inNamespace && name == localName;
  }

  // The first attribute named `localName` in source order, whatever its namespace, or nullptr.
  const Attribute* attribute(std::string_view localName) const {
    for (const Attribute& attribute : attributes()) {
      if (attribute.name == localName) return &attribute;
    }
    return nullptr;
  }
};

struct ChildList {
  Node* first = nullptr;
  Node* last = nullptr;
};

// Every node of kind Document or Element.
struct ParentNode : Node {
  using Node::Node;
  ChildList children;
};

// Every node of kind Element.
struct Element : ParentNode {
  const Attribute* attributeArray = nullptr;
  uint32_t attributeCount = 0;
};

struct Doctype : Node {
  std::string_view publicId;
  std::string_view systemId;
};

struct TemplateElement : Element {
  Node* contents = nullptr;
};

// What `<?target data>` gives in the HTML Standard: a node with a target
// and data and no children, which adds no text to its parent.
struct ProcessingInstruction : Node {
  using Node::Node;
  std::string_view target;
};

Node* Node::templateContents() const {
  return isTemplate ? static_cast<const TemplateElement*>(this)->contents : nullptr;
}

const Doctype& Node::doctype() const {
  return *static_cast<const Doctype*>(this);
}

std::string_view Node::target() const {
  return static_cast<const ProcessingInstruction*>(this)->target;
}

Node* Node::firstChild() const {
  return hasChildList() ? static_cast<const ParentNode*>(this)->children.first : nullptr;
}

Node* Node::lastChild() const {
  return hasChildList() ? static_cast<const ParentNode*>(this)->children.last : nullptr;
}

std::span<const Attribute> Node::attributes() const {
  if (kind != NodeKind::Element) return {};
  const Element& element = *static_cast<const Element*>(this);
  return {element.attributeArray, element.attributeCount};
}

struct Document {
  Arena arena;
  Node* root = nullptr;  // the Document node
  QuirksMode quirksMode = QuirksMode::NoQuirks;
  bool nodeLimitReached = false;  // the parse ended at ParseOptions::nodeLimit, not the input's end
};

// The node after `node` in document order within the subtree of `top` (excluding `top`
// itself as a result), or nullptr at the end. Iterative: no recursion at any depth.
inline const Node* nextInSubtree(const Node* node, const Node* top) {
  if (Node* child = node->firstChild()) return child;
  while (node != top) {
    if (node->nextSibling) return node->nextSibling;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace html
