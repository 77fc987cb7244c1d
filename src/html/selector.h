// CSS selectors over the node tree: type and class selectors, their compound, and the child
// combinator ">". Anything else does not compile, and a selector that does not compile
// matches nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "html/dom.h"

namespace html {

class Selector {
 public:
  explicit Selector(std::string_view text);

  bool compiled() const { return !chain_.empty(); }
  // In line, the test most elements fail: the last compound's type, by length and first byte,
  // or, for a compound of classes alone, any attributes at all.
  bool matches(const Node& element) const {
    if (element.kind != NodeKind::Element || !compiled()) return false;
    if (typeLength_ != 0) {
      if (element.name.size() != typeLength_ || element.name[0] != typeFirst_) return false;
    } else if (element.attributes().empty()) {
      return false;
    }
    return matchesChain(element);
  }
  // The elements below `node`, `node` itself excluded, that match, in document order.
  std::vector<const Node*> matchesBelow(const Node& node) const;

 private:
  struct Compound {
    std::string type;                  // empty: any element
    std::vector<std::string> classes;  // every one must be among the element's class tokens
  };
  static std::vector<Compound> compile(std::string_view text);
  static bool matchesCompound(const Compound& compound, const Node& element);
  bool matchesChain(const Node& element) const;

  std::vector<Compound> chain_;  // left to right; each one the parent of the next
  size_t typeLength_ = 0;        // of the last compound's type; 0 for none
  char typeFirst_ = 0;
};

// Every text node below each element of `selection`, in document order, concatenated.
std::string selectionText(const std::vector<const Node*>& selection);

}  // namespace html
