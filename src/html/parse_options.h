// How a parse runs: the options of parseDocument and parseFragment (html/parser.h), which the
// tree builder takes as they are.
#pragma once

#include <cstddef>

namespace html {

struct ParseOptions {
  bool scripting = true;
  // When not 0, the parse ends as at the end of the input once the tree holds this many nodes,
  // so that the tree's memory is bounded whatever the page; a single step may go beyond it by
  // at most the nodes the tree already holds (a reconstruction of formatting elements).
  std::size_t nodeLimit = 0;
};

}  // namespace html
