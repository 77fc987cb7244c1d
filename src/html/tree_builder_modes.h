// The insertion modes of the HTML Standard's tree construction, one row each: the mode and the
// member function of TreeBuilder that runs it. The Mode enum, the functions' declarations and
// the dispatch switch are all made from this one list.
#pragma once

// clang-format off
#define HTML_INSERTION_MODES(X)                    \
  X(initial, initialMode)                          \
  X(beforeHtml, beforeHtmlMode)                    \
  X(beforeHead, beforeHeadMode)                    \
  X(inHead, inHeadMode)                            \
  X(inHeadNoscript, inHeadNoscriptMode)            \
  X(afterHead, afterHeadMode)                      \
  X(inBody, inBodyMode)                            \
  X(text, textMode)                                \
  X(inTable, inTableMode)                          \
  X(inTableText, inTableTextMode)                  \
  X(inCaption, inCaptionMode)                      \
  X(inColumnGroup, inColumnGroupMode)              \
  X(inTableBody, inTableBodyMode)                  \
  X(inRow, inRowMode)                              \
  X(inCell, inCellMode)                            \
  X(inTemplate, inTemplateMode)                    \
  X(afterBody, afterBodyMode)                      \
  X(inFrameset, inFramesetMode)                    \
  X(afterFrameset, afterFramesetMode)              \
  X(afterAfterBody, afterAfterBodyMode)            \
  X(afterAfterFrameset, afterAfterFramesetMode)
// clang-format on
