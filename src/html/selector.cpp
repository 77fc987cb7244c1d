#include "html/selector.h"
#include "base/ascii.h"

namespace html {

namespace {

bool isNameByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return ascii::isAlphanumeric(u) || u == '-' || u == '_' || u >= 0x80;
}

// Reads a name at `pos` (letters, digits, '-', '_', non-ASCII; not starting with a digit or
// with '-' and a digit), or gives the empty text.
std::string_view readName(std::string_view text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && isNameByte(text[pos])) ++pos;
  const std::string_view name = text.substr(start, pos - start);
  if (name.empty() || ascii::isDigit(name[0]) ||
      (name[0] == '-' && (name.size() == 1 || ascii::isDigit(name[1])))) {
    pos = start;
    return {};
  }
  return name;
}

std::string_view classAttribute(const Node& element) {
  const Attribute* attribute = element.attribute("class");
  return attribute ? attribute->value : std::string_view();
}

bool hasClassToken(std::string_view classes, std::string_view token) {
  size_t pos = 0;
  while (pos < classes.size()) {
    while (pos < classes.size() && ascii::isSpace(classes[pos])) ++pos;
    const size_t start = pos;
    while (pos < classes.size() && !ascii::isSpace(classes[pos])) ++pos;
    if (pos > start && classes.substr(start, pos - start) == token) return true;
  }
  return false;
}

}  // namespace

Selector::Selector(std::string_view text) : chain_(compile(text)) {}

std::vector<Selector::Compound> Selector::compile(std::string_view text) {
  std::vector<Compound> chain;
  size_t pos = 0;
  const auto skipSpaces = [&] {
    while (pos < text.size() && ascii::isSpace(text[pos])) ++pos;
  };
  skipSpaces();
  while (true) {
    Compound compound;
    if (const std::string_view type = readName(text, pos); !type.empty()) {
      compound.type = ascii::lowerCase(type);
    }
    while (pos < text.size() && text[pos] == '.') {
      ++pos;
      const std::string_view className = readName(text, pos);
      if (className.empty()) return {};
      compound.classes.emplace_back(className);
    }
    if (compound.type.empty() && compound.classes.empty()) return {};
    chain.push_back(std::move(compound));
    skipSpaces();
    if (pos == text.size()) return chain;
    if (text[pos] != '>') return {};
    ++pos;
    skipSpaces();
  }
}

bool Selector::matchesCompound(const Compound& compound, const Node& element) {
  if (element.kind != NodeKind::Element) return false;
  if (!compound.type.empty() && element.name != compound.type) return false;
  if (compound.classes.empty()) return true;
  const std::string_view classes = classAttribute(element);
  for (const std::string& className : compound.classes) {
    if (!hasClassToken(classes, className)) return false;
  }
  return true;
}

bool Selector::matches(const Node& element) const {
  const Node* node = &element;
  for (size_t i = chain_.size(); i-- > 0;) {
    if (node == nullptr || !matchesCompound(chain_[i], *node)) return false;
    node = node->parent;
  }
  return compiled();
}

std::vector<const Node*> Selector::matchesBelow(const Node& top) const {
  std::vector<const Node*> found;
  if (!compiled()) return found;
  for (const Node* node = nextInSubtree(&top, &top); node; node = nextInSubtree(node, &top)) {
    if (node->kind == NodeKind::Element && matches(*node)) found.push_back(node);
  }
  return found;
}

std::string selectionText(const std::vector<const Node*>& selection) {
  std::string text;
  for (const Node* element : selection) {
    for (const Node* node = nextInSubtree(element, element); node;
         node = nextInSubtree(node, element)) {
      if (node->kind == NodeKind::Text) text += node->data;
    }
  }
  return text;
}

}  // namespace html
