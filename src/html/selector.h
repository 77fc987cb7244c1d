// CSS selectors over the node tree: type and class selectors, their compound, and the child
// combinator ">". Anything else does not compile, and a selector that does not compile
// matches nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/dom.h"

namespace html {

// The work that reading one page may take, in steps, each charged before it is taken (and a
// text's bytes before it is allocated). A charge that does not fit spends the budget: no later
// one fits either. A step is about a nanosecond of the slowest work on this machine: walks
// through a tree too large for the cache, attributes and class lists read from all over it.
class WorkBudget {
 public:
  // A node visited in a walk, and tested against a selector (a class test charges for itself:
  // its start, each attribute of the element and each byte of its class list).
  static constexpr size_t perNodeVisit = 8, perSelectorTest = 2;
  static constexpr size_t perClassTest = 4, perAttribute = 3, perClassByte = 1;
  // A byte copied into a text: cheap to copy, but held to the end of the run.
  static constexpr size_t perCopiedByte = 8;

  explicit WorkBudget(size_t steps) : left_(steps) {}
  // Takes `steps`, or gives false and spends the budget when fewer are left.
  bool charge(size_t steps) {
    if (steps > left_) return spend();
    left_ -= steps;
    return true;
  }
  // Takes perCopiedByte steps for each of `bytes`.
  bool chargeCopy(size_t bytes) {
    return bytes > left_ / perCopiedByte ? spend() : charge(bytes * perCopiedByte);
  }
  bool spent() const { return spent_; }

 private:
  bool spend() {
    left_ = 0;
    spent_ = true;
    return false;
  }

  size_t left_;
  bool spent_ = false;
};

class Selector {
 public:
  explicit Selector(std::string_view text);

  bool compiled() const { return !chain_.empty(); }
  // In line, the test most elements fail: the last compound's type, by length and first byte,
  // or, for a compound of classes alone, any attributes at all. A class compound charges
  // `budget` a step for each attribute of its element and each byte of its class list, which it
  // may look at: false, once the budget is spent.
  bool matches(const Node& element, WorkBudget& budget) const {
    if (element.kind != NodeKind::Element || !compiled()) return false;
    if (typeLength_ != 0) {
      if (element.name.size() != typeLength_ || element.name[0] != typeFirst_) return false;
    } else if (element.attributes().empty()) {
      return false;
    }
    return matchesChain(element, budget);
  }
  // The elements below `node`, `node` itself excluded, that match, in document order, whatever
  // the work (for tests).
  std::vector<const Node*> matchesBelow(const Node& node) const;

 private:
  struct Compound {
    std::string type;                  // empty: any element
    std::vector<std::string> classes;  // every one must be among the element's class tokens
  };
  static std::vector<Compound> compile(std::string_view text);
  static bool matchesCompound(const Compound& compound, const Node& element, WorkBudget& budget);
  bool matchesChain(const Node& element, WorkBudget& budget) const;

  std::vector<Compound> chain_;  // left to right; each one the parent of the next
  size_t typeLength_ = 0;        // of the last compound's type; 0 for none
  char typeFirst_ = 0;
};

// Every text node below each element of `selection`, in document order, concatenated (an
// element nested in another selected one counts in both), or nothing once `budget` is spent:
// each node is visited twice, and each byte of the text copied, charged before the text is made.
std::optional<std::string> selectionText(const std::vector<const Node*>& selection,
                                         WorkBudget& budget);

}  // namespace html
