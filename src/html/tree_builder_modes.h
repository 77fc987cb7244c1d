// The insertion modes of the HTML Standard's tree construction, one row each: the mode, the
// member function of TreeBuilder that runs it, and the mode's anchor in the HTML Standard's
// parsing section (parsing.html#<anchor> of its multipage edition), where its rules are. The Mode
// enum, the functions' declarations and the dispatch switch are all made from this one list.
#pragma once

// clang-format off
#define HTML_INSERTION_MODES(X)                                                            \
  X(initial, initialMode,                       "the-initial-insertion-mode")              \
  X(beforeHtml, beforeHtmlMode,                 "the-before-html-insertion-mode")          \
  X(beforeHead, beforeHeadMode,                 "the-before-head-insertion-mode")          \
  X(inHead, inHeadMode,                         "parsing-main-inhead")                     \
  X(inHeadNoscript, inHeadNoscriptMode,         "parsing-main-inheadnoscript")             \
  X(afterHead, afterHeadMode,                   "the-after-head-insertion-mode")           \
  X(inBody, inBodyMode,                         "parsing-main-inbody")                     \
  X(text, textMode,                             "parsing-main-incdata")                    \
  X(inTable, inTableMode,                       "parsing-main-intable")                    \
  X(inTableText, inTableTextMode,               "parsing-main-intabletext")                \
  X(inCaption, inCaptionMode,                   "parsing-main-incaption")                  \
  X(inColumnGroup, inColumnGroupMode,           "parsing-main-incolgroup")                 \
  X(inTableBody, inTableBodyMode,               "parsing-main-intbody")                    \
  X(inRow, inRowMode,                           "parsing-main-intr")                       \
  X(inCell, inCellMode,                         "parsing-main-intd")                       \
  X(inTemplate, inTemplateMode,                 "parsing-main-intemplate")                 \
  X(afterBody, afterBodyMode,                   "parsing-main-afterbody")                  \
  X(inFrameset, inFramesetMode,                 "parsing-main-inframeset")                 \
  X(afterFrameset, afterFramesetMode,           "parsing-main-afterframeset")              \
  X(afterAfterBody, afterAfterBodyMode,         "the-after-after-body-insertion-mode")     \
  X(afterAfterFrameset, afterAfterFramesetMode, "the-after-after-frameset-insertion-mode")
// clang-format on
