// The HTML parser on arbitrary bytes, whole documents and fragments, with the extraction's
// selectors run over every tree, the tree's links checked for consistency and each node against
// what its kind allows.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/parser.h"
#include "html/selector.h"

namespace {

bool isTargetByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool isLowerCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] | 0x20) != lowerCase[i]) return false;
  }
  return true;
}

// A processing instruction's target starts with a letter or "_" and holds only letters, digits,
// "-" and "_", and is neither "xml" nor "xml-stylesheet" in any case; its data holds no ">".
void checkProcessingInstruction(const html::Node& node) {
  const std::string_view target = node.target();
  if (target.empty() || (target[0] >= '0' && target[0] <= '9') || target[0] == '-') abort();
  for (const char c : target) {
    if (!isTargetByte(c)) abort();
  }
  if (isLowerCase(target, "xml") || isLowerCase(target, "xml-stylesheet")) abort();
  if (node.data.find('>') != std::string_view::npos) abort();
}

void checkTree(const html::Node& root) {
  for (const html::Node* node = &root; node; node = html::nextInSubtree(node, &root)) {
    if (node->kind == html::NodeKind::ProcessingInstruction) checkProcessingInstruction(*node);
    const html::Node* previous = nullptr;
    for (const html::Node* child = node->firstChild(); child; child = child->nextSibling) {
      if (child->parent != node || child->previousSibling != previous) abort();
      previous = child;
    }
    if (node->lastChild() != previous) abort();
  }
}

// The text of a selection grows with the square of its nesting (each element's text holds its
// nested matches' text), so it is taken only where the extraction takes it: of the title and
// score selectors in a whole document. The other selections are only counted.
void selectAll(const html::Document& document, bool takeTexts) {
  checkTree(*document.root);
  static const html::Selector counted[] = {
      html::Selector("ul.search_results_subjects > li"),
      html::Selector("a"),
      html::Selector(".rating-star-small-full"),
      html::Selector(".rating-star-small-half"),
  };
  static const html::Selector texts[] = {
      html::Selector("a > div > p > span"),
      html::Selector("a > div > span"),
  };
  for (const auto& selector : counted) (void)selector.matchesBelow(*document.root).size();
  for (const auto& selector : texts) {
    const auto matches = selector.matchesBelow(*document.root);
    html::WorkBudget unbounded(SIZE_MAX);
    if (takeTexts) (void)html::selectionText(matches, unbounded);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  selectAll(html::parseDocument(bytes), /*takeTexts=*/true);
  if (size > 0) {
    // The first byte picks a fragment context, the rest is the fragment.
    static const struct {
      std::string_view name;
      html::Namespace ns;
    } contexts[] = {{"body", html::Namespace::Html},   {"td", html::Namespace::Html},
                    {"select", html::Namespace::Html}, {"template", html::Namespace::Html},
                    {"svg", html::Namespace::Svg},     {"math", html::Namespace::MathMl},
                    {"title", html::Namespace::Html},  {"table", html::Namespace::Html}};
    const auto& context = contexts[data[0] % std::size(contexts)];
    selectAll(html::parseFragment(bytes.substr(1), context.name, context.ns,
                                  {.scripting = (data[0] & 0x80) != 0}),
              /*takeTexts=*/false);
  }
  return 0;
}
