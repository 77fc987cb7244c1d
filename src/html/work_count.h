// Counts the steps of the parser's and the extraction's loops, so that tests can tell work that
// grows with the square of the page from work that grows with the page, without timing
// anything. Only the test-only copies of the libraries are compiled with
// REVIEW_SEARCH_WORK_COUNT; everywhere else HTML_COUNT_WORK is nothing at all.
#pragma once

#include <cstdint>

namespace html::work {

enum Part : uint8_t { tokenizer, treeBuilder, extraction, parts };

#ifdef REVIEW_SEARCH_WORK_COUNT
// Steps counted so far on this thread, by part.
inline thread_local uint64_t steps[parts] = {};
#define HTML_COUNT_WORK(part, count) (::html::work::steps[::html::work::part] += (count))
#else
#define HTML_COUNT_WORK(part, count) ((void)0)
#endif

}  // namespace html::work
