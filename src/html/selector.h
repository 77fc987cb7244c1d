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
  bool matches(const Node& element) const;
  // The elements below `node`, `node` itself excluded, that match, in document order.
  std::vector<const Node*> matchesBelow(const Node& node) const;

 private:
  struct Compound {
    std::string type;                  // empty: any element
    std::vector<std::string> classes;  // every one must be among the element's class tokens
  };
  static std::vector<Compound> compile(std::string_view text);
  static bool matchesCompound(const Compound& compound, const Node& element);

  std::vector<Compound> chain_;  // left to right; each one the parent of the next
};

// Every text node below each element of `selection`, in document order, concatenated.
std::string selectionText(const std::vector<const Node*>& selection);

}  // namespace html
