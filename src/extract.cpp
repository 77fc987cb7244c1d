#include "extract.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "html/parser.h"
#include "html/selector.h"
#include "html/work_count.h"

// What a run holds of a page grows with it: the tree some seventy bytes a node, and a
// hit in its record, its row and the document some four hundred more. A page can make a node
// of every three bytes, a hit of every four, and through formatting elements reconstructed
// again and again more nodes than bytes. The parse stops at this many nodes and the list at
// this many hits, which keeps a run's memory bounded whatever the server sends; the
// benchmarks' search pages make 0.054 nodes a byte, 31 a hit: their 100 KB page 5,500 nodes and
// 176 hits, their 16 MiB one (the body bound) 912,000 and 29,413, all of which this bound keeps,
// while the worst shapes' runs stay within 256 MiB (bench/worst_memory).
extern constexpr std::size_t treeNodeBound = 1'000'000;

namespace {

// The selectors of one extraction, compiled once per page.
struct HitSelectors {
  html::Selector hits{"ul.search_results_subjects > li"};
  html::Selector list{"ul.search_results_subjects"};
  html::Selector link{"a"};
  html::Selector score{"a > div > p > span"};
  html::Selector title{"a > div > span"};
  html::Selector fullStar{".rating-star-small-full"};
  html::Selector halfStar{".rating-star-small-half"};
};

// The matches of a hit's title and score selectors; kept from hit to hit, so that reading a
// hit allocates only its own strings.
struct HitMatches {
  std::vector<const html::Node*> titles, scores;
};

// The list stops at this many hits (see treeNodeBound).
constexpr std::size_t hitBound = 100'000;

// One walk of the hit's subtree tests every element against the five selectors of a hit; then
// its texts and its link are copied. Nothing, and no item, once `budget` is spent.
std::optional<SearchResultItem> readHit(const html::Node& hit, const HitSelectors& select,
                                        std::string_view searchType, HitMatches& matches,
                                        html::WorkBudget& budget) {
  // A node visited and tested against the five selectors, each of which looks at it and at no
  // more than three of its parents.
  constexpr std::size_t perNode =
      html::WorkBudget::perNodeVisit + 5 * html::WorkBudget::perSelectorTest;
  SearchResultItem item;
  const html::Node* link = nullptr;
  std::vector<const html::Node*>& titles = matches.titles;
  std::vector<const html::Node*>& scores = matches.scores;
  titles.clear();
  scores.clear();
  for (const html::Node* node = html::nextInSubtree(&hit, &hit); node;
       node = html::nextInSubtree(node, &hit)) {
    if (!budget.charge(perNode)) return std::nullopt;
    HTML_COUNT_WORK(extraction, 1);
    if (node->kind != html::NodeKind::Element) continue;
    if (link == nullptr && select.link.matches(*node, budget)) link = node;
    if (select.title.matches(*node, budget)) titles.push_back(node);
    if (select.score.matches(*node, budget)) scores.push_back(node);
    if (select.fullStar.matches(*node, budget)) ++item.FullStarCount;
    if (select.halfStar.matches(*node, budget)) ++item.HalfStarCount;
  }
  if (budget.spent()) return std::nullopt;  // in a class test
  std::optional<std::string> title = html::selectionText(titles, budget);
  if (!title) return std::nullopt;
  std::optional<std::string> score = html::selectionText(scores, budget);
  if (!score) return std::nullopt;
  item.Title = std::move(*title);
  item.ScoreText = std::move(*score);
  // A hit without a link still gives its row, with an empty Path. Finding the link's href looks
  // at each of its attributes, and the Path is a copy of it at most.
  const std::size_t attributes = link ? link->attributes().size() : 0;
  if (!budget.charge(html::WorkBudget::perAttribute * attributes)) return std::nullopt;
  HTML_COUNT_WORK(extraction, attributes);
  const html::Attribute* const linkHref = link ? link->attribute("href") : nullptr;
  const std::string_view href = linkHref ? linkHref->value : std::string_view();
  if (!budget.chargeCopy(href.size())) return std::nullopt;
  HTML_COUNT_WORK(extraction, href.size());
  item.Path = removeTypeSegments(href, searchType);
  return item;
}

}  // namespace

// Reading hits walks their subtrees, tests their elements against the selectors and copies
// their texts and links; hits nested in hits, and selected elements nested in each other (each
// one's text holds the texts of those in it), make each of these grow with the square of the
// page. One budget a small multiple of the page takes all of it, charged before it is done; a
// page without such nesting stays well below it (the benchmarks' search pages of 100 KB, 1 MB
// and 8 MB take a sixth to a quarter of it).
std::size_t extractionWorkBound(std::size_t pageSize) {
  return 16 * pageSize + (std::size_t{1} << 20);
}

std::string removeTypeSegments(std::string_view href, std::string_view searchType) {
  const std::string needle = "/" + std::string(searchType);
  // Only a whole path segment is the type: "/music" in "/musician/1/" is part of another name.
  const auto endsSegment = [&](size_t end) {
    return end == href.size() || href[end] == '/' || href[end] == '?' || href[end] == '#';
  };
  std::string url;
  url.reserve(href.size());
  size_t pos = 0;
  for (size_t found = href.find(needle); found != std::string_view::npos;
       found = href.find(needle, found + 1)) {
    if (found < pos || !endsSegment(found + needle.size())) continue;
    url.append(href, pos, found - pos);
    pos = found + needle.size();
  }
  url.append(href, pos);
  return url;
}

Extraction extractItems(std::string_view pageBody, const Category& category) {
  html::ParseOptions options;
  options.nodeLimit = treeNodeBound;
  const html::Document document = html::parseDocument(pageBody, options);
  const HitSelectors select;
  Extraction extraction;
  std::vector<SearchResultItem>& items = extraction.Items;
  html::WorkBudget budget(extractionWorkBound(pageBody.size()));
  HitMatches matches;
  // Looking for a list is left out of the budget, so that the hits are the same whether a list
  // was looked for or not: it tests each node the walk reaches until a list is found, and most
  // fail the test of the type.
  html::WorkBudget unmetered(SIZE_MAX);
  bool listFound = false, hitBoundReached = false;
  // The matches of the hit selector below the root, in document order, each read as the walk
  // finds it, while its nodes are still in the cache.
  const html::Node* root = document.root;
  for (const html::Node* hit = html::nextInSubtree(root, root); hit;
       hit = html::nextInSubtree(hit, root)) {
    if (!budget.charge(html::WorkBudget::perNodeVisit + html::WorkBudget::perSelectorTest)) break;
    HTML_COUNT_WORK(extraction, 1);
    const bool isHit = select.hits.matches(*hit, budget);
    if (budget.spent()) break;
    if (!listFound) listFound = isHit || select.list.matches(*hit, unmetered);
    if (!isHit) continue;
    if (items.size() == hitBound) {
      hitBoundReached = true;
      break;
    }
    std::optional<SearchResultItem> item = readHit(*hit, select, category.Type, matches, budget);
    if (!item) break;
    items.push_back(std::move(*item));
  }
  extraction.Report = {.ResultsListFound = listFound,
                       .EndedAtBound = hitBoundReached || budget.spent(),
                       .TreeCutAtBound = document.nodeLimitReached};
  return extraction;
}
