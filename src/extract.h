// The hits of a search page: one SearchResultItem per result list entry, in page order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "categories.h"
#include "html/dom.h"

struct SearchResultItem {
  std::string Title;
  std::string ScoreText;  // as the page shows it, never read as a number
  std::string Path;       // the link's address, with the type segments taken out; no host
  int64_t FullStarCount = 0;
  int64_t HalfStarCount = 0;
};

// What reading a page saw besides its hits, for the row that says why a search found nothing.
struct ExtractionReport {
  bool ResultsListFound = false;  // the page has a ul.search_results_subjects, hits in it or none
  bool EndedAtBound = false;      // the hits ended at the work bound or the bound on hits
  bool TreeCutAtBound = false;    // the page's tree reached its bound on nodes: the rest unread
};

// The most nodes of a page's tree; the parse ends as at the end of the page there.
extern const std::size_t treeNodeBound;

// The hits of a page, in page order, and what else reading it saw.
struct Extraction {
  std::vector<SearchResultItem> Items;
  ExtractionReport Report;
};

// Parses `pageBody` as an HTML document and reads every hit of its result lists.
Extraction extractItems(std::string_view pageBody, const Category& category);

// The steps that reading the hits of a page of `pageSize` bytes may take: every node visited
// and tested, every attribute and class byte looked at, every byte copied into a hit. The list
// ends with the hits read before the one that would pass it.
std::size_t extractionWorkBound(std::size_t pageSize);

// `href` with every "/" + `searchType` that is a whole path segment (followed by "/", "?", "#"
// or the end) removed, in one left-to-right pass.
std::string removeTypeSegments(std::string_view href, std::string_view searchType);
