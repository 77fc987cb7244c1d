#include "extract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "alfred_response.h"
#include "categories.h"
#include "html/work_count.h"

namespace {

std::string readFixture(const std::string& name) {
  std::ifstream file(std::string(TEST_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string replaced(std::string text, std::string_view written, std::string_view actual) {
  for (size_t pos = 0; (pos = text.find(written, pos)) != std::string::npos; pos += actual.size()) {
    text.replace(pos, written.size(), actual);
  }
  return text;
}

// The expected documents are written for the default site domain and row type.
std::string forThisBuild(const std::string& document) {
  return replaced(replaced(document, ".reviews.invalid", "." + std::string(siteDomain)),
                  R"("type":"file")", R"("type":")" + std::string(hitRowType) + R"(")");
}

std::vector<SearchResultItem> extract(std::string_view html, std::string_view type = "book") {
  return extractItems(html, *findCategory(type)).Items;
}

std::string page(std::string_view listItems) {
  return "<!DOCTYPE html><html><body><ul class=\"search_results_subjects\">" +
         std::string(listItems) + "</ul></body></html>";
}

}  // namespace

TEST(ExtractItems, FixturePagesGiveTheExpectedDocuments) {
  for (const std::string type : {"book", "movie", "music"}) {
    const std::string body = readFixture("search_" + type + ".html");
    const std::string expected = forThisBuild(readFixture("search_" + type + ".expected.json"));
    const Category& category = *findCategory(type);
    EXPECT_EQ(encodeResponse(buildResponse(extractItems(body, category).Items, category)).text(),
              expected)
        << type;
  }
}

TEST(ExtractItems, PagesWithoutHitsGiveAnEmptyList) {
  for (const std::string_view body :
       {"", "not html at all \x01\xFF", "<ul class=\"results\"><li>x</li></ul>",
        "<ul class=\"Search_Results_Subjects\"><li><a href=\"/book/1\">x</a></li></ul>",
        "<ul class=\"search_results_subjects_more\"><li><a>x</a></li></ul>",
        "<ol class=\"search_results_subjects\"><li><a>x</a></li></ol>",
        "<ul class=\"search_results_subjects\"><div><li><a>wrapped</a></li></div></ul>"}) {
    EXPECT_TRUE(extract(body).empty()) << body;
  }
}

// Besides its hits, reading a page tells whether a results list was there, with hits or none,
// and whether a bound ended the list; the hits are the same with the report or without.
TEST(ExtractItems, ReportsTheResultsListAndTheBoundWithTheSameHits) {
  std::string nestedTitles = "<li><a href=\"/book/2/\">";
  for (int i = 0; i < 20000; ++i) nestedTitles += "<div><span><object><a>";
  const std::string hit = "<li><a href=\"/book/1/\"><div><span>T</span></div></a></li>";
  std::string emptyHits;
  for (int i = 0; i <= 100000; ++i) emptyHits += "<li>";
  const struct {
    std::string name, body;
    bool list, bound;
  } cases[] = {
      {"an empty list", page(""), true, false},
      {"a list of hits", page(hit + hit), true, false},
      {"a list among other classes", "<ul class=\"a search_results_subjects b\"></ul>", true,
       false},
      {"a list in a table", "<table><tr><td><ul class=search_results_subjects></ul>", true, false},
      {"an empty page", "", false, false},
      {"another list", "<ul class=\"results\"><li>x</li></ul>", false, false},
      {"the class on an ol", "<ol class=\"search_results_subjects\"><li>x</li></ol>", false, false},
      {"the class in another case", "<ul class=\"Search_Results_Subjects\"></ul>", false, false},
      {"a hit past the work bound", page(nestedTitles + "x"), true, true},
      {"hits past the bound on hits", page(emptyHits), true, true},
  };
  const Category& book = *findCategory("book");
  for (const auto& c : cases) {
    const ExtractionReport report = extractItems(c.body, book).Report;
    EXPECT_EQ(report.ResultsListFound, c.list) << c.name;
    EXPECT_EQ(report.EndedAtBound, c.bound) << c.name;
  }
}

TEST(RemoveTypeSegments, WholeSegmentsInOneLeftToRightPassByteForByte) {
  const struct {
    std::string_view href, type, url;
  } cases[] = {
      {"/movie/subject/26/", "movie", "/subject/26/"},
      {"/book/subject/1/book/", "book", "/subject/1/"},
      {"/books/2/", "book", "/books/2/"},
      {"//bookbook/3/", "book", "//bookbook/3/"},
      {"/musician/104811/", "music", "/musician/104811/"},
      {"/music/musician/1/music", "music", "/musician/1"},
      {"/book?x=/book#/book", "book", "?x=#"},
      {"/book/book/book/1/", "book", "/1/"},
      {"/bookbook/book/", "book", "/bookbook/"},
      {"/Book/1/", "book", "/Book/1/"},
      {"/music/subject/1/", "book", "/music/subject/1/"},
      {"", "book", ""},
      {"/book", "book", ""},
      {"https://x.invalid/book/1", "book", "https://x.invalid/1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removeTypeSegments(c.href, c.type), c.url) << c.href;
  }
}

TEST(ExtractItems, LinkIsTheFirstAnchorsDecodedHref) {
  const auto items = extract(page(
      "<li><a href=\"/book/subject/1/?a=1&amp;b=2\">x</a></li>"
      "<li><a name=\"top\">first</a><a href=\"/book/subject/2/\">second</a></li>"
      "<li><div><span>no link</span></div><span class=\"rating-star-small-full\"></span></li>"));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Path, "/subject/1/?a=1&b=2");
  EXPECT_EQ(items[1].Path, "");
  EXPECT_EQ(items[2].Path, "");
  EXPECT_EQ(items[2].FullStarCount, 1);
}

// Comments and processing instructions add no text.
TEST(ExtractItems, TitleAndScoreAreTheTextOfTheirSpansVerbatim) {
  const auto items = extract(page(
      "<li><a href=\"/book/1\"><div><span>\n  Dune <!-- c --><?pi data?>&amp; Co\n</span>"
      "<p><span>\n   <i class=\"rating-star-small-full\"></i>\n </span><span>8.1</span></p>"
      "</div></a>"
      "<a href=\"/book/2\"><div><span>Part Two</span></div></a></li>"
      "<li><a><span>direct child of a</span><div><p><span>score only</span></p></div></a></li>"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Title, "\n  Dune & Co\nPart Two");
  EXPECT_EQ(items[0].ScoreText, "\n   \n 8.1");
  EXPECT_EQ(items[1].Title, "");
  EXPECT_EQ(items[1].ScoreText, "score only");
}

TEST(ExtractItems, StarCountsAndWhereTheyCount) {
  const auto items =
      extract(page("<li class=\"rating-star-small-full\"><a><div><p><span>"
                   "<span class=\"rating-star-small-full\"></span>"
                   "<span class=\"x rating-star-small-full rating-star-small-half\"></span>"
                   "<span class=\"rating-star-small-fullx\"></span>"
                   "<span class=\"RATING-STAR-SMALL-FULL\"></span>"
                   "</span></p></div></a><b class=\"rating-star-small-half\"></b></li>"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FullStarCount, 2);
  EXPECT_EQ(items[0].HalfStarCount, 2);
}

TEST(ExtractItems, HitsOfEveryListInDocumentOrder) {
  const auto items = extract(
      "<ul class=\"a search_results_subjects\tb\"><li><a href=\"/book/1\">1</a></li>"
      "<li><a href=\"/book/2\">2</a></li></ul><p>between</p>"
      "<ul class=\"search_results_subjects\"><li><a href=\"/book/3\">3</a></li></ul>");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Path, "/1");
  EXPECT_EQ(items[1].Path, "/2");
  EXPECT_EQ(items[2].Path, "/3");
}

// Each hit's selectors walk its whole subtree, so hits nested in hits cost the square of the
// page; past a bound proportional to the page the list ends with the hits read so far.
TEST(ExtractItems, HitsNestedInHitsEndAtTheWorkBound) {
  constexpr size_t levels = 20000;
  std::string nested, flat;
  for (size_t i = 0; i < levels; ++i) {
    nested += "<ul class=\"search_results_subjects\"><li><span class=\"rating-star-small-full\">";
    flat += "<li><span class=\"rating-star-small-full\"></span></li>";
  }
  const auto cut = extract(nested);
  ASSERT_GT(cut.size(), 1u);
  ASSERT_LT(cut.size(), levels / 10);
  // Every hit read is whole: it counts the stars of all the hits nested in it.
  for (size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i].FullStarCount, levels - i);
  // The same hits side by side are all read.
  EXPECT_EQ(extract(page(flat)).size(), levels);
}

// Elements nested in each other can each match a hit's title or score selector (an <object>
// keeps every later <a> open), and each then gives its whole text, nested ones included; hits
// nested in hits each give the whole text below them. Past the work bound the list ends with
// the hits read before, each of them whole.
TEST(ExtractItems, NestedSelectionsAndNestedHitsEndAtTheWorkBound) {
  const auto repeated = [](std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string first = "<li><a href=\"/book/1/\"><div><span>First</span></div></a></li>";
  const std::string hit = "<li><a href=\"/book/2/\">";
  const std::string nestedHit = "<ul class=\"search_results_subjects\">" + hit + "<div><span>";
  EXPECT_EQ(extract(page(hit + repeated("<div><span><object><a>", 3) + "xyz"))[0].Title,
            "xyzxyzxyz");
  EXPECT_EQ(extract(page(hit + repeated("<div><p><span><object><a>", 3) + "8.1"))[0].ScoreText,
            "8.18.18.1");

  const struct {
    std::string name, hits;
  } pages[] = {
      {"titles nested 20,000 deep", hit + repeated("<div><span><object><a>", 20000) + "x"},
      {"scores nested 20,000 deep", hit + repeated("<div><p><span><object><a>", 20000) + "x"},
      {"titles nested 300 deep around 1 MiB",
       hit + repeated("<div><span><object><a>", 300) + std::string(1 << 20, '>')},
  };
  for (const auto& p : pages) {
    const auto items = extract(page(first + p.hits));
    ASSERT_EQ(items.size(), 1u) << p.name;
    EXPECT_EQ(items[0].Title, "First") << p.name;
  }

  const std::string text(3 << 20, '>');
  const auto nested = extract(page(first + repeated(nestedHit, 8) + text));
  ASSERT_GE(nested.size(), 2u);
  ASSERT_LT(nested.size(), 9u);
  EXPECT_EQ(nested[0].Title, "First");
  for (size_t i = 1; i < nested.size(); ++i) EXPECT_EQ(nested[i].Title, text) << i;
}

// The list and the page's tree stop growing at bounds far above any search page, so that a
// page of nothing but hits cannot take the memory of a run: the list ends with the hits before
// the bound, in page order.
TEST(ExtractItems, HitsEndAtTheListsBoundOrWhereTheTreeReachesItsBound) {
  std::string emptyHits;
  for (size_t i = 0; i < 120000; ++i) emptyHits += "<li>";
  EXPECT_EQ(extract(page(emptyHits)).size(), 100000u);

  constexpr size_t hits = 60000;  // twenty nodes each, past the tree's bound of a million
  std::string largeHits;
  for (size_t i = 0; i < hits; ++i) {
    largeHits += "<li><a href=\"/book/" + std::to_string(i) + "/\"></a>";
    for (int k = 0; k < 18; ++k) largeHits += "<i></i>";
  }
  const Extraction extraction = extractItems(page(largeHits), *findCategory("book"));
  EXPECT_TRUE(extraction.Report.TreeCutAtBound);
  const auto& cut = extraction.Items;
  ASSERT_GT(cut.size(), 40000u);
  ASSERT_LE(cut.size(), 50000u);
  EXPECT_EQ(cut.back().Path, "/" + std::to_string(cut.size() - 1) + "/");

  // A page of a few hundred kilobytes is read whole.
  std::string real;
  for (size_t i = 0; i < 3000; ++i) {
    real += "<li><a href=\"/book/subject/" + std::to_string(i) +
            "/\"><div><span>A title</span><p><span>8.1</span></p></div></a></li>";
  }
  const Extraction read = extractItems(page(real), *findCategory("book"));
  EXPECT_FALSE(read.Report.TreeCutAtBound);
  const auto& whole = read.Items;
  ASSERT_EQ(whole.size(), 3000u);
  EXPECT_EQ(whole.back().Path, "/subject/2999/");
}

#ifndef REVIEW_SEARCH_WORK_COUNT
#error "extract_test needs the extraction built with its work counted (review_search_app_counted)"
#endif

// The same bound, counted: reading the hits of a page four times as long, nested in each other
// or side by side, takes about four times the steps, where without the bound the nested shapes
// take sixteen times.
TEST(ExtractItems, WorkOfReadingHitsGrowsWithThePage) {
  const auto nested = [](size_t levels) {
    std::string hits;
    for (size_t i = 0; i < levels; ++i) {
      hits += "<ul class=\"search_results_subjects\"><li><span class=\"rating-star-small-full\">";
    }
    return hits;
  };
  const auto flat = [](size_t levels) {
    std::string hits;
    for (size_t i = 0; i < levels; ++i) hits += "<li><a href=\"/book/1\"><span>t</span></a></li>";
    return page(hits);
  };
  // Hits nested in hits around one text, around one link (every hit's first), and around an
  // element of many attributes (which every hit's class tests look at); and a hit list whose
  // class comes after many attributes (which the test of every hit looks at).
  const auto nestedTitles = [](size_t levels) {
    std::string hits = "<ul class=\"search_results_subjects\"><li>";
    for (size_t i = 0; i < levels; ++i) hits += "<a><div><span><object>";
    return hits + "x";
  };
  const auto nestedScores = [](size_t levels) {
    std::string hits = "<ul class=\"search_results_subjects\"><li>";
    for (size_t i = 0; i < levels; ++i) hits += "<a><div><p><span><object>";
    return hits + "x";
  };
  const auto hitsAroundText = [](size_t size) {
    std::string hits;
    for (size_t i = 0; i < size / 100; ++i) {
      hits += "<ul class=\"search_results_subjects\"><li><a href=\"/1/\"><div><span>";
    }
    return hits + std::string(10 * size, 'x');
  };
  const auto hitsAroundLink = [](size_t size) {
    std::string hits;
    for (size_t i = 0; i < size / 100; ++i) hits += "<ul class=\"search_results_subjects\"><li>";
    return hits + "<a href=\"/" + std::string(10 * size, 'x') + "\">";
  };
  const auto hitsAroundAttributes = [](size_t size) {
    std::string hits;
    for (size_t i = 0; i < size / 40; ++i) hits += "<ul class=\"search_results_subjects\"><li>";
    hits += "<p";
    for (size_t i = 0; i < 10 * size; ++i) hits += " a" + std::to_string(i);
    return hits + ">";
  };
  const auto lateClass = [](size_t size) {
    std::string hits = "<ul";
    for (size_t i = 0; i < size; ++i) hits += " a" + std::to_string(i);
    hits += " class=\"search_results_subjects\">";
    for (size_t i = 0; i < size; ++i) hits += "<li>";
    return hits;
  };
  const auto stepsOf = [](const std::string& body) {
    const uint64_t before = html::work::steps[html::work::extraction];
    extract(body);
    return html::work::steps[html::work::extraction] - before;
  };
  constexpr size_t n = 2000;
  for (const auto& [shape, make] :
       {std::pair{"nested", +nested}, std::pair{"flat", +flat},
        std::pair{"nested titles", +nestedTitles}, std::pair{"nested scores", +nestedScores},
        std::pair{"hits around a text", +hitsAroundText},
        std::pair{"hits around a link", +hitsAroundLink},
        std::pair{"hits around attributes", +hitsAroundAttributes},
        std::pair{"class after attributes", +lateClass}}) {
    const uint64_t small = stepsOf(make(n));
    const uint64_t large = stepsOf(make(4 * n));
    ASSERT_GT(small, 0u) << shape;
    EXPECT_LE(large, 5 * small) << shape << ": " << small << " steps at n, " << large << " at 4n";
  }
}
