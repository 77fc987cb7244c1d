#include "extract.h"

#include <optional>
#include <utility>

#include "html/parser.h"
#include "html/selector.h"
#include "html/work_count.h"

namespace {

// The selectors of one extraction, compiled once per page.
struct HitSelectors {
  html::Selector hits{"ul.search_results_subjects > li"};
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

// What a run holds of a page grows with it: the tree some seventy bytes a node, and a
// hit in its record, its row and the document some four hundred more. A page can make a node
// of every three bytes, a hit of every four, and through formatting elements reconstructed
// again and again more nodes than bytes. The parse stops at this many nodes and the list at
// this many hits, which keeps a run's memory bounded whatever the server sends; the
// benchmarks' search page of 100 KB makes 5,500 nodes and 176 hits, that of 8 MB 456,000 and
// 14,720.
constexpr std::size_t treeNodeBound = 500'000;
constexpr std::size_t hitBound = 100'000;

// Reading a hit walks its subtree and copies its texts, so hits nested in
// hits make the work grow with the square of the page. The extraction stops before the hit
// that would take it past a bound proportional to the page, which a page without nested hits
// stays well below (a node costs at most one byte of source and one visit per selector here).
std::size_t workBound(std::string_view pageBody) {
  return 16 * pageBody.size() + (std::size_t{1} << 20);
}

// One walk of the hit's subtree tests every element against the five selectors of a hit and
// takes the cost of reading the hit from `budget`: nothing, and no item, if it would not fit.
std::optional<SearchResultItem> readHit(const html::Node& hit, const HitSelectors& select,
                                        std::string_view searchType, HitMatches& matches,
                                        std::size_t& budget) {
  constexpr std::size_t perNode = 6, perTextByte = 2;
  std::size_t cost = perNode;  // the hit itself
  if (cost > budget) return std::nullopt;
  SearchResultItem item;
  const html::Node* link = nullptr;
  std::vector<const html::Node*>& titles = matches.titles;
  std::vector<const html::Node*>& scores = matches.scores;
  titles.clear();
  scores.clear();
  for (const html::Node* node = html::nextInSubtree(&hit, &hit); node;
       node = html::nextInSubtree(node, &hit)) {
    HTML_COUNT_WORK(extraction, 1);
    cost += perNode;
    if (node->kind == html::NodeKind::Text) cost += perTextByte * node->data.size();
    if (cost > budget) return std::nullopt;
    if (node->kind != html::NodeKind::Element) continue;
    if (link == nullptr && select.link.matches(*node)) link = node;
    if (select.title.matches(*node)) titles.push_back(node);
    if (select.score.matches(*node)) scores.push_back(node);
    if (select.fullStar.matches(*node)) ++item.FullStarCount;
    if (select.halfStar.matches(*node)) ++item.HalfStarCount;
  }
  budget -= cost;
  item.Title = html::selectionText(titles);
  item.OriginScore = html::selectionText(scores);
  // A hit without a link still gives its row, with an empty Url.
  item.Url = removeTypeSegments(link ? getNodeAttr(*link, "href") : std::string_view(), searchType);
  return item;
}

}  // namespace

std::string_view getNodeAttr(const html::Node& node, std::string_view attrName) {
  const html::Attribute* attribute = node.attribute(attrName);
  return attribute ? attribute->value : std::string_view();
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

std::vector<SearchResultItem> extractItems(std::string_view pageBody, std::string_view searchType) {
  html::ParseOptions options;
  options.nodeLimit = treeNodeBound;
  const html::Document document = html::parseDocument(pageBody, options);
  const HitSelectors select;
  std::vector<SearchResultItem> items;
  std::size_t budget = workBound(pageBody);
  HitMatches matches;
  // The matches of the hit selector below the root, in document order, each read as the walk
  // finds it, while its nodes are still in the cache.
  const html::Node* root = document.root;
  for (const html::Node* hit = html::nextInSubtree(root, root); hit;
       hit = html::nextInSubtree(hit, root)) {
    if (!select.hits.matches(*hit)) continue;
    if (items.size() == hitBound) break;
    std::optional<SearchResultItem> item = readHit(*hit, select, searchType, matches, budget);
    if (!item) break;
    items.push_back(std::move(*item));
  }
  return items;
}
