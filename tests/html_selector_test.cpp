#include "html/selector.h"

#include <gtest/gtest.h>

#include <string>

#include "html/parser.h"

namespace {

// The id attributes of the matches below the document, joined with spaces.
std::string matchIds(std::string_view selector, std::string_view html) {
  const html::Document document = html::parseDocument(html);
  std::string ids;
  for (const html::Node* node : html::Selector(selector).matchesBelow(*document.root)) {
    for (const html::Attribute& attribute : node->attributes()) {
      if (attribute.name == "id") {
        if (!ids.empty()) ids += ' ';
        ids += attribute.value;
      }
    }
  }
  return ids;
}

}  // namespace

TEST(Selector, MatchesInDocumentOrder) {
  const struct {
    std::string_view selector, html, ids;
  } cases[] = {
      {"li", "<ul><li id=1><ul><li id=2></ul><li id=3></ul>", "1 2 3"},
      {"LI", "<ul><li id=1></ul>", "1"},
      {"ul.r > li", "<ul class='x r  y' id=u><li id=1></ul><ul class=R><li id=2></ul>", "1"},
      {"ul.r>li", "<ul class=r><div><li id=1></li></div><li id=2></ul>", "2"},
      {".r", "<p class='r\tq' id=1><p class='\nr\f' id=2><p class='rr' id=3><p id=4>", "1 2"},
      {"p.a.b", "<p class='b a' id=1><p class=a id=2>", "1"},
      {"a > div > span", "<a><span id=1></span><div><span id=2><span id=3></span></span></div></a>",
       "2"},
      {"svg > circle", "<svg id=s><circle id=1 class=c></circle></svg>", "1"},
      {"foreignobject", "<svg><foreignObject id=1></foreignObject></svg>", ""},
      {"body > p", "<p id=1>", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchIds(c.selector, c.html), c.ids) << c.selector << " on " << c.html;
  }
}

// A processing instruction is no element, whatever its target and data look like.
TEST(Selector, NeverMatchesAProcessingInstruction) {
  const html::Document document = html::parseDocument("<div id=1><?div class=r?><?span></div>");
  const html::Node* div = html::Selector("div").matchesBelow(*document.root).at(0);
  ASSERT_EQ(div->firstChild()->kind, html::NodeKind::ProcessingInstruction);
  for (const std::string_view text : {"div", "span", ".r", "div.r", "div > div", "div > span"}) {
    const html::Selector selector(text);
    html::WorkBudget budget(1000);
    for (const html::Node* node = div->firstChild(); node; node = node->nextSibling) {
      EXPECT_FALSE(selector.matches(*node, budget)) << text << " on <?" << node->target();
    }
  }
  EXPECT_EQ(matchIds("div", "<div id=1><?div class=r?><?span></div>"), "1");
  EXPECT_EQ(matchIds("span", "<div id=1><?span id=2></div>"), "");
}

TEST(Selector, QuirksModeKeepsClassesCaseSensitive) {
  EXPECT_EQ(matchIds(".Hit", "<p class=hit id=1><p class=Hit id=2>"), "2");
}

TEST(Selector, WhatDoesNotCompileMatchesNothing) {
  for (std::string_view text : {"", " ", ">", "ul >", "> li", "ul > > li", "ul li", ".", "p.",
                                "#id", "[href]", "*", "a,b", "a:hover", "1a", ".-1"}) {
    EXPECT_FALSE(html::Selector(text).compiled()) << '"' << text << '"';
    EXPECT_EQ(matchIds(text, "<ul><li id=1></ul>"), "") << text;
  }
}

// A class test looks at every attribute of its element and at its whole class list, and
// charges for them first: past the budget it fails, and so does every test after it.
TEST(Selector, ClassTestsChargeTheAttributesAndClassBytesTheyLookAt) {
  std::string many = "<p";
  for (int i = 0; i < 1000; ++i) many += " a" + std::to_string(i);
  const std::string longList = "<p class='" + std::string(10000, 'x') + " r'>";
  for (const std::string& html : {many + " class=r>", longList}) {
    const html::Document document = html::parseDocument(html);
    const html::Node& p = *html::Selector("p").matchesBelow(*document.root).at(0);
    const html::Selector byClass(".r"), byType("p"), inList("body > p.r");
    html::WorkBudget enough(100000);
    EXPECT_TRUE(byClass.matches(p, enough));
    EXPECT_TRUE(inList.matches(p, enough));
    html::WorkBudget tooLittle(900);
    EXPECT_FALSE(byClass.matches(p, tooLittle)) << html.substr(0, 20);
    EXPECT_TRUE(tooLittle.spent());
    EXPECT_FALSE(tooLittle.charge(1));
    html::WorkBudget none(0);
    EXPECT_TRUE(byType.matches(p, none));  // a type alone is no class test
  }
}

TEST(SelectionText, EveryTextNodeOfEachElementInOrder) {
  const html::Document document = html::parseDocument(
      "<div><b>one<!-- no --><?no text?></b> <i>two<script>three</script></i></div>"
      "<div>\n four</div>");
  html::WorkBudget budget(1000);
  EXPECT_EQ(html::selectionText(html::Selector("div").matchesBelow(*document.root), budget),
            "one twothree\n four");
  EXPECT_EQ(html::selectionText({}, budget), "");
}

// Elements of a selection nested in each other each give their whole text, so that the text
// can grow with the square of the page: it is charged before it is made, and past the budget
// there is none (here it would be 4 GiB).
TEST(SelectionText, NestedElementsEachGiveTheirTextUntilTheBudgetIsSpent) {
  const auto nested = [](size_t levels, std::string_view text) {
    std::string html;
    for (size_t i = 0; i < levels; ++i) html += "<a><div><span><object>";
    return html + std::string(text);
  };
  const html::Selector title("a > div > span");
  {
    const html::Document document = html::parseDocument(nested(3, "xyz"));
    html::WorkBudget budget(1000);
    EXPECT_EQ(html::selectionText(title.matchesBelow(*document.root), budget), "xyzxyzxyz");
  }
  const html::Document document = html::parseDocument(nested(4096, std::string(1 << 20, '>')));
  const auto selection = title.matchesBelow(*document.root);
  ASSERT_EQ(selection.size(), 4096u);
  html::WorkBudget budget(64 << 20);
  EXPECT_EQ(html::selectionText(selection, budget), std::nullopt);
  EXPECT_TRUE(budget.spent());
}
