/*
 * Builds HTML text from a size or a count alone, so the same argument gives the same page on every
 * run. The search page is a fixed head and tail around generated hits; the other shapes repeat
 * short tags through a few helpers, often leaving elements open to build depth. A shape with a
 * fixed prefix writes it whatever the size, so a small request can return a longer page. Sizes are
 * compared before they are subtracted, because size_t would wrap around.
 */
#include "bench_pages.h"

#include <algorithm>
#include <string_view>

namespace bench {
namespace {

// Ends inside the open result list, so hits can follow directly and `tail` must begin by closing
// it. The script holds "</p>" and bare '<' signs that a parser has to keep as text. A closing
// parenthesis followed by a double quote would end this raw string.
constexpr std::string_view head = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1">
  <meta name="description" content="Search results &mdash; books, films and music">
  <title>Search: &#19977;&#20307; &amp; more</title>
  <link rel="stylesheet" href="/css/mobile.min.css?v=20240101">
  <link rel="icon" href="/favicon.ico">
  <style>
    body { margin: 0; font: 14px/1.5 -apple-system, "Helvetica Neue", sans-serif; color: #333; }
    .search_results_subjects { list-style: none; margin: 0; padding: 0 12px; }
    .search_results_subjects li { border-bottom: 1px solid #eee; padding: 10px 0; }
    .search_results_subjects li a > div > span { font-size: 16px; color: #222; }
    .rating-star-small-full, .rating-star-small-half, .rating-star-small-gray {
      display: inline-block; width: 10px; height: 10px; background: url(/pics/stars.png);
    }
    .rating-star-small-half { background-position: -10px 0; }
    nav a { display: inline-block; padding: 8px 10px; }
  </style>
  <script>
    window._config = {"api": "/rexxar/api/v2", "version": "7.18.0", "features": ["a", "b"]};
    (function () {
      var start = Date.now();
      function track(name, value) {
        if (!window.navigator || value < 0) return;
        var img = new Image();
        img.src = "/stat.gif?n=" + encodeURIComponent(name) + "&v=" + value + "&t=" + start;
      }
      document.addEventListener("DOMContentLoaded", function () {
        track("dcl", Date.now() - start);
        var items = document.querySelectorAll(".search_results_subjects li");
        for (var i = 0; i < items.length && i < 3; i++) { items[i].className += " top"; }
        if (a < b && b > c) { console.log("</p> is not an end tag here"); }
      });
    })();
  </script>
</head>
<body>
  <header class="top-nav">
    <nav>
      <a href="/">Home</a><a href="/book/">Books</a><a href="/movie/">Films</a>
      <a href="/music/">Music</a><a href="/search?q=%E4%B8%89%E4%BD%93">Search</a>
    </nav>
    <form action="/search" method="get"><input type="search" name="query" value="&#19977;&#20307;">
      <input type="hidden" name="type" value="book"><button type="submit">Go</button></form>
  </header>
  <section class="search-results">
    <ul class="search_results_subjects">
)";

constexpr std::string_view tail = R"(    </ul>
    <div class="paginator"><a href="?start=20">Next &raquo;</a></div>
  </section>
  <footer><p>&copy; 2005&ndash;2024 <a href="/about">About</a> &middot; <a href="/help">Help</a></p>
  </footer>
  <script src="/js/mobile.min.js" async></script>
  <script>if (window.init) { init({lazy: true, items: 20}); }</script>
</body>
</html>
)";

// Everything that varies derives from `number`: 7 gives id 100259, 7 % 5 + 1 = 3 full stars, a
// half star because 7 is odd, and the score 9.7. Scores run from 6.0 to 9.9 independently of the
// stars.
void appendHit(std::string& page, size_t number) {
  const std::string id = std::to_string(100000 + number * 37);
  const int full = int(number % 5) + 1;
  page += "      <li>\n        <a href=\"/book/subject/" + id + "/\">\n          <div>\n";
  // The space after the last hex escape also ends it; a hex digit there would be read as part of
  // the escape.
  page += "            <span>\xe4\xb8\x89\xe4\xbd\x93 " + std::to_string(number) +
          " &amp; more: Title of the book</span>\n";
  page += "            <p>\n              <span>\n";
  for (int i = 0; i < full; ++i) {
    page += "                <span class=\"rating-star-small-full\"></span>\n";
  }
  if (number % 2) page += "                <span class=\"rating-star-small-half\"></span>\n";
  page += "              </span>\n              <span>" + std::to_string(6 + int(number % 4)) +
          "." + std::to_string(number % 10) + "</span>\n            </p>\n";
  page += "            <p class=\"meta\">Author Name / Publisher &middot; 2008-1</p>\n";
  page += "          </div>\n        </a>\n      </li>\n";
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

constexpr std::string_view listStart = "<ul class=search_results_subjects><li>";

// `piece` as often as fits in `bytes` after `page`, then `last`.
std::string filled(std::string page, std::string_view piece, size_t bytes, std::string_view last) {
  // Rounds down to whole pieces, so the result stays within `bytes` unless `page` and `last` alone
  // exceed it. With the 38-byte `listStart`, a 22-byte piece, a 1-byte `last` and 100 bytes, room
  // is 61, two pieces fit and the page has 83 bytes. `piece` must not be empty, as its size is the
  // divisor below.
  const size_t room = bytes > page.size() + last.size() ? bytes - page.size() - last.size() : 0;
  page.reserve(bytes);
  for (size_t i = 0; i < room / piece.size(); ++i) page += piece;
  page += last;
  return page;
}

// Attributes " 0", " 1", ... as many as fit in `bytes`: a page that the body bound cut inside
// its tag would never make the element.
std::string attributes(size_t bytes) {
  std::string out;
  out.reserve(bytes);
  // Counting up keeps the names distinct, since an HTML parser drops a repeated attribute. For 21
  // bytes, " 0" to " 9" take 20 and " 10" no longer fits, so ten are returned.
  for (size_t number = 0;; ++number) {
    const std::string name = " " + std::to_string(number);
    if (out.size() + name.size() > bytes) return out;
    out += name;
  }
}

}  // namespace

std::string searchPage(size_t bytes) {
  std::string page(head);
  page.reserve(bytes + 4096);
  // Stops once the page with its tail reaches `bytes`, so it overshoots by less than one hit; the
  // extra reserve covers that without reallocation.
  for (size_t number = 0; page.size() + tail.size() < bytes; ++number) appendHit(page, number);
  page += tail;
  return page;
}

std::string nestedDivs(size_t depth) {
  return repeated("<div>", depth);
}

std::string unclosedBold(size_t count) {
  return repeated("<b>", count) + "<p>text</p>";
}

std::string misnestedTables(size_t count) {
  // Each end tag finds a div and a b still open in its cell, so the parser must close the cell
  // before the table. The x then lands in the enclosing cell.
  return repeated("<table><tr><td><div><b>", count) + repeated("</table>x", count);
}

std::string misnestedAnchors(size_t count) {
  // An a cannot stay open inside another, so each new one makes the parser repair the previous a
  // around its open p.
  return repeated("<a href=x><p>y", count);
}

std::string allHits(size_t bytes) {
  std::string page = "<ul class=\"search_results_subjects\">\n";
  page.reserve(bytes + 1024);
  for (size_t number = 0; page.size() < bytes; ++number) appendHit(page, number);
  return page;
}

std::string emptyHits(size_t bytes) {
  // A new li closes the one before, so these are siblings of four bytes each. The list's own tag
  // comes on top of `bytes`.
  return "<ul class=search_results_subjects>" + repeated("<li>", bytes / 4);
}

// `<q>` is the shortest tag of an element that is neither formatting nor closed by the next.
std::string deepestNesting(size_t bytes) {
  return repeated("<q>", bytes / 3);
}

// One hit whose title is all '>', which the document writes as six bytes each.
std::string longestText(size_t bytes) {
  std::string page = "<ul class=search_results_subjects><li><a href=/1/><div><span>";
  page.append(bytes > page.size() ? bytes - page.size() : 0, '>');
  return page;
}

std::string mostAttributes(size_t bytes) {
  const std::string_view start = "<ul class=search_results_subjects><li";
  // The extra 1 leaves room for the closing '>': with 40 bytes, 37 go to `start`, 2 to " 0" and 1
  // to the '>'.
  return std::string(start) + attributes(bytes > start.size() + 1 ? bytes - start.size() - 1 : 0) +
         ">";
}

// Distinct formatting elements, then end tags that close them all at once, each followed by
// text that makes the tree construction reconstruct (clone) every one of them.
std::string reconstructedFormatting(size_t bytes) {
  constexpr size_t formatting = 4096;
  std::string page = repeated("<div>", bytes / 64);
  for (size_t number = 0; number < formatting; ++number) {
    // The ids matter: the parser keeps at most three identical formatting elements to reopen, so
    // plain b tags would not all be cloned.
    page += "<b id=" + std::to_string(number) + ">";
  }
  while (page.size() + 7 <= bytes) page += "</div>x";
  return page;
}

std::string nestedTitles(size_t bytes) {
  // The 300 levels take 6,600 bytes after `listStart`, so a request below 6,638 bytes gets no
  // text.
  std::string page = std::string(listStart) + repeated("<a><div><span><object>", 300);
  page.append(bytes > page.size() ? bytes - page.size() : 0, '>');
  return page;
}

std::string deepNestedTitles(size_t bytes) {
  return filled(std::string(listStart), "<a><div><span><object>", bytes, ">");
}

std::string deepNestedScores(size_t bytes) {
  return filled(std::string(listStart), "<a><div><p><span><object>", bytes, ">");
}

std::string nestedHits(size_t bytes) {
  std::string page = repeated("<ul class=search_results_subjects><li><a href=/1/><div><span>", 8);
  page.append(bytes > page.size() ? bytes - page.size() : 0, '>');
  return page;
}

std::string deepNestedHits(size_t bytes) {
  // The inner ul keeps the next li from closing the outer one. Each level is 70 bytes, and a
  // smaller request yields an empty page.
  return filled("", "<ul class=search_results_subjects><li><i class=rating-star-small-full>", bytes,
                "");
}

std::string hitsAroundAttributes(size_t bytes) {
  const std::string hits = repeated(listStart, 3000);
  return hits + "<p" + attributes(bytes > hits.size() + 3 ? bytes - hits.size() - 3 : 0) + ">";
}

// Some 60,000 attributes before the class: within the 65,536 a tag keeps, so that the class is
// kept and every test of it looks at all of them.
std::string lateClassList(size_t bytes) {
  // 350,000 bytes hold 60,185 names: the first 10,000 take 48,890 bytes and the rest six each.
  // Below 700,000 bytes the half-page limit applies instead.
  return filled("<ul" + attributes(std::min(bytes / 2, std::size_t{350'000})) +
                    " class=search_results_subjects>",
                "<li>", bytes, "");
}

}  // namespace bench
