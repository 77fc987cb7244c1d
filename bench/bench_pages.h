// Pages for the parser benchmark, made in code: a mobile search result page of a given size,
// and the adversarial shapes that make a naive tree builder quadratic.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A result page of about `bytes` bytes: head, styles, scripts and navigation around a
// `ul.search_results_subjects` with as many hits as fit.
std::string searchPage(size_t bytes);

std::string nestedDivs(size_t depth);
std::string unclosedBold(size_t count);
std::string misnestedTables(size_t count);
std::string misnestedAnchors(size_t count);

}  // namespace bench
