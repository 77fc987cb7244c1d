#include "html/selector.h"

#include <cstdint>

#include "base/ascii.h"
#include "html/work_count.h"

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

// Whether `token` (never empty) is one of the whitespace-separated tokens of `classes`: each
// place where its bytes occur is checked for a token boundary on both sides.
bool hasClassToken(std::string_view classes, std::string_view token) {
  // Most class lists hold one token: a list as long as the token is either it or not.
  if (classes.size() <= token.size()) return classes == token;
  for (size_t at = classes.find(token); at != std::string_view::npos;
       at = classes.find(token, at + 1)) {
    const size_t end = at + token.size();
    if ((at == 0 || ascii::isSpace(classes[at - 1])) &&
        (end == classes.size() || ascii::isSpace(classes[end]))) {
      return true;
    }
  }
  return false;
}

// Most elements fail a compound at its type or at having no attributes at all; only the rest
// get their class attribute read. The test is charged for what it may look at: every attribute
// (an element of a million attributes, tested again for each hit nested around it, would
// otherwise cost the square of the page) and every byte of the class list, for each class.
bool hasClasses(const Node& element, const std::vector<std::string>& classes, WorkBudget& budget) {
  if (!budget.charge(WorkBudget::perClassTest +
                     WorkBudget::perAttribute * element.attributes().size())) {
    return false;
  }
  HTML_COUNT_WORK(extraction, element.attributes().size());
  const std::string_view tokens = classAttribute(element);
  if (tokens.empty()) return false;
  for (const std::string& className : classes) {
    if (!budget.charge(WorkBudget::perClassByte * tokens.size())) return false;
    HTML_COUNT_WORK(extraction, tokens.size());
    if (!hasClassToken(tokens, className)) return false;
  }
  return true;
}

// Element names are short, and most differ from the type in length or first byte; comparing
// them here saves a call to memcmp for every element a selector looks at.
bool sameName(std::string_view name, std::string_view type) {
  if (name.size() != type.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != type[i]) return false;
  }
  return true;
}

}  // namespace

Selector::Selector(std::string_view text) : chain_(compile(text)) {
  if (compiled()) {
    const std::string& type = chain_.back().type;
    typeLength_ = type.size();
    typeFirst_ = type.empty() ? 0 : type[0];
  }
}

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

// Inlined by force: clang otherwise keeps it out of line once hasClasses is inlined into it, and
// the extraction of the 100 KB search page takes 3 % more instructions (pipeline_bench's
// BM_ParseAndExtract, counted with callgrind).
[[gnu::always_inline]] inline bool Selector::matchesCompound(const Compound& compound,
                                                             const Node& element,
                                                             WorkBudget& budget) {
  if (element.kind != NodeKind::Element) return false;
  if (!compound.type.empty() && !sameName(element.name, compound.type)) return false;
  if (compound.classes.empty()) return true;
  return !element.attributes().empty() && hasClasses(element, compound.classes, budget);
}

bool Selector::matchesChain(const Node& element, WorkBudget& budget) const {
  const Node* node = &element;
  for (auto compound = chain_.rbegin(); compound != chain_.rend(); ++compound) {
    if (node == nullptr || !matchesCompound(*compound, *node, budget)) return false;
    node = node->parent;
  }
  return true;
}

std::vector<const Node*> Selector::matchesBelow(const Node& top) const {
  std::vector<const Node*> found;
  if (!compiled()) return found;
  WorkBudget unbounded(SIZE_MAX);
  for (const Node* node = nextInSubtree(&top, &top); node; node = nextInSubtree(node, &top)) {
    if (matches(*node, unbounded)) found.push_back(node);
  }
  return found;
}

std::optional<std::string> selectionText(const std::vector<const Node*>& selection,
                                         WorkBudget& budget) {
  // The texts are many short pieces (the whitespace between elements among them), so their
  // length is summed first and the text allocated once. The first walk takes the steps of both.
  const auto forEachNode = [&](auto&& use) {
    for (const Node* element : selection) {
      for (const Node* node = nextInSubtree(element, element); node;
           node = nextInSubtree(node, element)) {
        if (!use(*node)) return false;
        HTML_COUNT_WORK(extraction, 1);
      }
    }
    return true;
  };
  size_t length = 0;
  const bool walked = forEachNode([&](const Node& node) {
    if (!budget.charge(2 * WorkBudget::perNodeVisit)) return false;
    if (node.kind == NodeKind::Text) length += node.data.size();
    return true;
  });
  if (!walked || !budget.chargeCopy(length)) return std::nullopt;
  HTML_COUNT_WORK(extraction, length);
  std::string text;
  text.reserve(length);
  forEachNode([&](const Node& node) {
    if (node.kind == NodeKind::Text) text += node.data;
    return true;
  });
  return text;
}

}  // namespace html
