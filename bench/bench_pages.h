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

// Shapes of about `bytes` bytes that make the most of one kind of thing per byte, for the
// memory of the worst answer: hits and nothing else (as on a search page, and as short as a
// hit can be), the deepest nesting, one long text, one element with as many attributes as
// fit, and formatting elements cloned again and again.
std::string allHits(size_t bytes);
std::string emptyHits(size_t bytes);
std::string deepestNesting(size_t bytes);
std::string longestText(size_t bytes);
std::string mostAttributes(size_t bytes);
std::string reconstructedFormatting(size_t bytes);

// Shapes of about `bytes` bytes that make reading the hits grow with the square of the page,
// for the extraction's work bound: title spans nested in each other (an <object> keeps every
// later <a> open), 300 deep around one long text or as deep as the page goes around one byte;
// score spans nested as deep as the page goes; eight hits nested around one long text, and hits
// nested as deep as the page goes, each with a star; hits nested around one element of as many
// attributes as fit; and a hit list whose class follows as many attributes as fit in half the
// page, with as many hits as fit in the rest.
std::string nestedTitles(size_t bytes);
std::string deepNestedTitles(size_t bytes);
std::string deepNestedScores(size_t bytes);
std::string nestedHits(size_t bytes);
std::string deepNestedHits(size_t bytes);
std::string hitsAroundAttributes(size_t bytes);
std::string lateClassList(size_t bytes);

}  // namespace bench
