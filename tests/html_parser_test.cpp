// What the conformance suite does not show: bytes that are not UTF-8, depth without
// recursion, the empty input, text merging, and adversarial pages that must stay linear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/parser.h"
#include "html/work_count.h"

#ifndef REVIEW_SEARCH_WORK_COUNT
#error "html_parser_test needs the parser built with its work counted (review_search_html_counted)"
#endif

namespace {

using html::Node;
using html::NodeKind;

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const Node* findElement(const Node* top, std::string_view name,
                        html::Namespace ns = html::Namespace::Html) {
  for (const Node* node = top; node; node = html::nextInSubtree(node, top)) {
    if (node->isElement(name, ns)) return node;
  }
  return nullptr;
}

const Node* bodyOf(const html::Document& document) {
  return findElement(document.root, "body");
}

std::vector<const Node*> children(const Node* parent) {
  std::vector<const Node*> out;
  for (const Node* child = parent->firstChild(); child; child = child->nextSibling) {
    out.push_back(child);
  }
  return out;
}

size_t countElements(const Node* top, std::string_view name,
                     html::Namespace ns = html::Namespace::Html) {
  size_t count = 0;
  for (const Node* node = top; node; node = html::nextInSubtree(node, top)) {
    count += node->isElement(name, ns);
  }
  return count;
}

TEST(HtmlParser, EmptyInputGivesHtmlHeadBody) {
  const html::Document document = html::parseDocument("");
  const auto top = children(document.root);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_TRUE(top[0]->isElement("html"));
  const auto inner = children(top[0]);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_TRUE(inner[0]->isElement("head"));
  EXPECT_TRUE(inner[1]->isElement("body"));
  EXPECT_EQ(inner[1]->firstChild(), nullptr);
  EXPECT_EQ(document.quirksMode, html::QuirksMode::Quirks);
}

TEST(HtmlParser, InvalidUtf8PassesThroughUnchanged) {
  const std::string bytes = "\xff\xfe\x80 \xc3( \xed\xa0\x80 \xf4\x90\x80\x80";
  const std::string page = "<p title=\"" + bytes + "\">" + bytes + "</p><p>&amp;" + bytes + "</p>";
  const html::Document document = html::parseDocument(page);
  const Node* first = findElement(document.root, "p");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->attributes().size(), 1u);
  EXPECT_EQ(first->attributes()[0].value, bytes);
  ASSERT_NE(first->firstChild(), nullptr);
  EXPECT_EQ(first->firstChild()->data, bytes);
  ASSERT_NE(first->nextSibling, nullptr);
  EXPECT_EQ(first->nextSibling->firstChild()->data, "&" + bytes);
}

TEST(HtmlParser, AdjacentTextIsOneNode) {
  struct Case {
    std::string page;
    const char* parent;
    const char* text;
  };
  const Case cases[] = {
      {"<p>a&amp;b&lt;c\r\nd</p>", "p", "a&b<c\nd"},
      {std::string("<p>a\0b</p>", 9), "p", "ab"},  // U+0000 is dropped in the body
      {"<table>a<tr>b</table>", "body", "ab"},     // both foster parented
      {"<b>x</b>y", "body", "y"},
  };
  for (const Case& test : cases) {
    const html::Document document = html::parseDocument(test.page);
    const Node* parent = findElement(document.root, test.parent);
    ASSERT_NE(parent, nullptr) << test.page;
    std::vector<const Node*> texts;
    for (const Node* child : children(parent)) {
      if (child->kind == NodeKind::Text) texts.push_back(child);
    }
    ASSERT_EQ(texts.size(), 1u) << test.page;
    EXPECT_EQ(texts[0]->data, test.text) << test.page;
  }
}

TEST(HtmlParser, LongTextBuiltFromManyPiecesIsExact) {
  const size_t pieces = 200000;
  const html::Document document = html::parseDocument("<p>" + repeat("x&amp;", pieces));
  const Node* p = findElement(document.root, "p");
  ASSERT_NE(p->firstChild(), nullptr);
  EXPECT_EQ(p->firstChild(), p->lastChild());
  EXPECT_EQ(p->firstChild()->data, repeat("x&", pieces));
}

TEST(HtmlParser, MillionNestedElementsParseAndFreeWithoutRecursion) {
  const size_t depth = 1000000;
  const std::string page = repeat("<div>", depth) + "x" + repeat("</div>", depth);
  const html::Document document = html::parseDocument(page);
  size_t levels = 0;
  const Node* node = bodyOf(document)->firstChild();
  for (; node && node->isElement("div"); node = node->firstChild()) ++levels;
  EXPECT_EQ(levels, depth);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->data, "x");
}

TEST(HtmlParser, DeepForeignAndFormattingNesting) {
  const size_t depth = 300000;
  const html::Document svg = html::parseDocument("<svg>" + repeat("<g>", depth));
  EXPECT_EQ(countElements(svg.root, "g") + 0, 0u);  // SVG elements are not HTML elements
  size_t levels = 0;
  for (const Node* node = findElement(svg.root, "body")->firstChild(); node;
       node = node->firstChild()) {
    ++levels;
  }
  EXPECT_EQ(levels, depth + 1);
  // Identical unclosed formatting elements: the Noah's Ark clause keeps three to reopen.
  const html::Document bold = html::parseDocument("<div>" + repeat("<b>", depth) + "</div>x");
  EXPECT_EQ(countElements(bold.root, "b"), depth + 3);
}

// Shapes that make a naive tree builder quadratic; each must finish (no timing asserted).
TEST(HtmlParser, AdversarialPagesFinishWithTheRightShape) {
  const size_t n = 100000;
  {
    // Distinct unclosed formatting elements, all reopened inside every new block.
    std::string page;
    for (size_t i = 0; i < 2000; ++i) page += "<b id=" + std::to_string(i) + ">";
    page += repeat("<div>x</div>", 50);
    const html::Document document = html::parseDocument(page);
    EXPECT_EQ(countElements(document.root, "div"), 50u);
  }
  {
    // A formatting element closed over and over below a deep stack of blocks.
    const html::Document document =
        html::parseDocument("<b>" + repeat("<div>", n) + repeat("</b>", n));
    EXPECT_EQ(countElements(document.root, "div"), n);
  }
  {
    // Scope queries that must not walk down a deep stack: a p behind a button boundary.
    const html::Document document =
        html::parseDocument("<p><button>" + repeat("<span>", n) + repeat("<div></div>", n));
    EXPECT_EQ(countElements(document.root, "p"), 1u);
    EXPECT_EQ(countElements(document.root, "div"), n);
  }
  {
    // End tags that match nothing, under many open elements.
    const html::Document document =
        html::parseDocument("<div>" + repeat("<x-a>", n) + repeat("</x-b></li></dd>", n));
    EXPECT_EQ(countElements(document.root, "x-a"), n);
  }
  {
    // Foreign content: end tags that match no open foreign element under a deep SVG stack,
    // ones whose match lies beyond an HTML element, and a formatting element closed over and
    // over below a deep SVG stack.
    using html::Namespace;
    const html::Document unmatched =
        html::parseDocument("<svg>" + repeat("<g>", n) + repeat("</x>", n) + "<p>");
    EXPECT_EQ(countElements(unmatched.root, "g", Namespace::Svg), n);
    EXPECT_EQ(findElement(unmatched.root, "p")->parent, findElement(unmatched.root, "body"));
    const html::Document beyond = html::parseDocument(
        "<svg><a><foreignObject><div><svg>" + repeat("<g>", n) + repeat("</a>", n) + "</g>x");
    EXPECT_EQ(countElements(beyond.root, "g", Namespace::Svg), n);
    const Node* innermost = findElement(beyond.root, "div")->firstChild();
    while (innermost->firstChild()) innermost = innermost->firstChild();
    ASSERT_NE(innermost->nextSibling, nullptr);  // the </g> closed the innermost g only
    EXPECT_EQ(innermost->nextSibling->data, "x");
    const html::Document bold = html::parseDocument("<b>" + repeat("<div>", n / 2) + "<svg>" +
                                                    repeat("<g>", n / 2) + repeat("</b>", n / 2));
    EXPECT_EQ(countElements(bold.root, "g", Namespace::Svg), n / 2);
    // SVG and MathML elements of one name: the nearest is closed first.
    const html::Document both = html::parseDocument("<math><mi><svg><mi></mi>x</mi>y");
    const Node* math = findElement(both.root, "math", Namespace::MathMl);
    const Node* svg = findElement(both.root, "svg", Namespace::Svg);
    EXPECT_EQ(math->lastChild()->data, "y");
    EXPECT_EQ(svg->lastChild()->data, "x");
  }
  {
    // Misnested tables and misnested a / p.
    const html::Document tables =
        html::parseDocument(repeat("<table><tr><td><div>", n / 4) + repeat("</table>x", n / 4));
    EXPECT_EQ(countElements(tables.root, "table"), n / 4);
    const html::Document anchors = html::parseDocument(repeat("<a><p>", n));
    EXPECT_EQ(countElements(anchors.root, "p"), n);
    const html::Document reset =
        html::parseDocument(repeat("<div>", n) + repeat("<table></table>", n));
    EXPECT_EQ(countElements(reset.root, "table"), n);
    // Every option of a select with a selectedcontent, and one holding its own mirror.
    const html::Document options = html::parseDocument(
        "<select><button><selectedcontent></button>" + repeat("<option selected>x", n));
    EXPECT_EQ(countElements(options.root, "option"), n);
    const html::Document mirror = html::parseDocument("<select><option><selectedcontent>x");
    EXPECT_EQ(countElements(mirror.root, "selectedcontent"), 1u);
    const html::Document items =
        html::parseDocument("<td>" + repeat("<div>", n) + repeat("<li></li>", n));
    EXPECT_EQ(countElements(items.root, "li"), n);
  }
}

// The steps of the tokenizer's and the tree builder's loops for one parse.
struct Work {
  uint64_t tokenizer = 0;
  uint64_t treeBuilder = 0;
};

Work workOf(const std::string& page) {
  using namespace html::work;
  const uint64_t tokenizerBefore = steps[tokenizer];
  const uint64_t treeBuilderBefore = steps[treeBuilder];
  const html::Document document = html::parseDocument(page);
  return {steps[tokenizer] - tokenizerBefore, steps[treeBuilder] - treeBuilderBefore};
}

std::string numbered(const std::string& before, const std::string& after, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += before + std::to_string(i) + after;
  return out;
}

// The shapes above, and the tokenizer's long runs, at n and 4n: the work may grow about four
// times, as the page does; a search gone quadratic makes it grow sixteen times.
TEST(HtmlParser, WorkGrowsWithThePageOnAdversarialShapes) {
  const struct {
    const char* shape;
    std::string (*page)(size_t n);
  } shapes[] = {
      {"nested divs", [](size_t n) { return repeat("<div>", n) + "x" + repeat("</div>", n); }},
      {"deep svg", [](size_t n) { return "<svg>" + repeat("<g>", n); }},
      {"unclosed identical b", [](size_t n) { return "<div>" + repeat("<b>", n) + "</div>x"; }},
      {"unclosed distinct b, then blocks",
       [](size_t n) { return numbered("<b id=", ">", n) + repeat("<div>x</div>", n); }},
      {"closed distinct b, then paragraphs",
       [](size_t n) {
         return "<div>" + numbered("<b x=", ">", n) + "</div>" + repeat("<p>x</p>", n);
       }},
      {"b closed over deep blocks",
       [](size_t n) { return "<b>" + repeat("<div>", n) + repeat("</b>", n); }},
      {"p behind a button",
       [](size_t n) { return "<p><button>" + repeat("<span>", n) + repeat("<div></div>", n); }},
      {"unmatched end tags",
       [](size_t n) { return "<div>" + repeat("<x-a>", n) + repeat("</x-b></li></dd>", n); }},
      {"unmatched end tags under deep svg",
       [](size_t n) { return "<svg>" + repeat("<g>", n) + repeat("</x>", n) + "<p>"; }},
      {"foreign end tags matching beyond an HTML element",
       [](size_t n) {
         return "<svg><a><foreignObject><div><svg>" + repeat("<g>", n) + repeat("</a>", n) +
                "</g>x";
       }},
      {"b closed below deep svg",
       [](size_t n) {
         return "<b>" + repeat("<div>", n) + "<svg>" + repeat("<g>", n) + repeat("</b>", n);
       }},
      {"misnested tables",
       [](size_t n) { return repeat("<table><tr><td><div>", n) + repeat("</table>x", n); }},
      {"misnested a and p", [](size_t n) { return repeat("<a><p>", n); }},
      {"misnested a and p with text", [](size_t n) { return repeat("<a href=x><p>y", n); }},
      {"nobr in nobr", [](size_t n) { return repeat("<nobr>x", n); }},
      {"tables under deep divs",
       [](size_t n) { return repeat("<div>", n) + repeat("<table></table>", n); }},
      {"selected options mirrored",
       [](size_t n) {
         return "<select><button><selectedcontent></button>" + repeat("<option selected>x", n);
       }},
      {"list items under deep divs in a cell",
       [](size_t n) { return "<td>" + repeat("<div>", n) + repeat("<li></li>", n); }},
      {"nested templates",
       [](size_t n) { return repeat("<template>", n) + repeat("</template>", n); }},
      {"html tags adding attributes", [](size_t n) { return numbered("<html a", ">", n); }},
      {"body tags adding attributes",
       [](size_t n) { return "<body>" + numbered("<body a", ">", n); }},
      {"frameset text", [](size_t n) { return "<frameset>" + repeat(" ab", n); }},
      {"table text", [](size_t n) { return "<table>" + repeat("x ", n); }},
      {"character references", [](size_t n) { return repeat("x&amp;&lt", n); }},
      {"long tag, attribute and value",
       [](size_t n) {
         return "<" + std::string(n, 'b') + " " + std::string(n, 'c') + "='" + std::string(n, '&') +
                "'>";
       }},
      {"many attributes", [](size_t n) { return "<a" + numbered(" n", "=1", n) + ">"; }},
      {"duplicate attributes", [](size_t n) { return "<a" + repeat(" x=1", n) + ">"; }},
      {"long comment", [](size_t n) { return "<!--" + repeat("-!", n) + "-->"; }},
      {"long doctype",
       [](size_t n) {
         return "<!DOCTYPE " + std::string(n, 'a') + " PUBLIC '" + std::string(n, 'p') + "'>";
       }},
      {"ampersands before letters", [](size_t n) { return repeat("&" + std::string(40, 'a'), n); }},
      {"long numeric reference", [](size_t n) { return "&#" + std::string(n, '9') + ";"; }},
      {"escaped script", [](size_t n) { return "<script><!--" + repeat("<script></x>-", n); }},
  };
  const size_t n = 2000;
  for (const auto& [shape, page] : shapes) {
    const Work small = workOf(page(n));
    const Work large = workOf(page(4 * n));
    ASSERT_GT(small.tokenizer, 0u) << shape;
    ASSERT_GT(small.treeBuilder, 0u) << shape;
    EXPECT_LE(large.tokenizer, 5 * small.tokenizer)
        << shape << ": tokenizer steps " << small.tokenizer << " at n, " << large.tokenizer
        << " at 4n";
    EXPECT_LE(large.treeBuilder, 5 * small.treeBuilder)
        << shape << ": tree builder steps " << small.treeBuilder << " at n, " << large.treeBuilder
        << " at 4n";
  }
}

// Closed formatting elements are cloned again for every later paragraph; a page gets at most
// as many such clones as it has bytes (and a margin), instead of their number times its tokens.
TEST(HtmlParser, FormattingReconstructionStaysProportionalToThePage) {
  std::string distinctBolds;
  for (int i = 0; i < 2000; ++i) distinctBolds += "<b x=" + std::to_string(i) + ">";
  const std::string page = "<div>" + distinctBolds + "</div>" + repeat("<p>x</p>", 8000);
  const html::Document document = html::parseDocument(page);
  EXPECT_EQ(countElements(document.root, "p"), 8000u);
  EXPECT_LE(countElements(document.root, "b"), 2000 + page.size() + (size_t{1} << 16));
  // A few reconstructions are whole, as the HTML Standard has them.
  const html::Document small = html::parseDocument("<div><b><i></div><p>x</p><p>y</p>");
  EXPECT_EQ(countElements(small.root, "b"), 3u);
  EXPECT_EQ(countElements(small.root, "i"), 3u);
}

size_t countNodes(const Node* top) {
  size_t count = 0;
  for (const Node* node = top; node; node = html::nextInSubtree(node, top)) ++count;
  return count;
}

// With a node limit the parse ends as at the end of the input once the tree is that large:
// what came before is kept as it was, every element is closed, and the rest is not read. A
// single reconstruction may clone past the limit, by at most the tree's size before it.
TEST(HtmlParser, NodeLimitEndsTheParseAsTheEndOfTheInputWould) {
  const std::string paragraphs = repeat("<p>x</p>", 1000);
  html::ParseOptions limited;
  limited.nodeLimit = 100;
  const html::Document cut = html::parseDocument(paragraphs, limited);
  const size_t kept = countElements(cut.root, "p");
  EXPECT_GT(kept, 40u);
  EXPECT_LT(kept, 50u);
  EXPECT_LE(countNodes(cut.root), 101u);
  const auto kids = children(bodyOf(cut));
  ASSERT_EQ(kids.size(), kept);
  EXPECT_EQ(children(kids.back()).size(), 1u);
  EXPECT_TRUE(cut.nodeLimitReached);
  // Unlimited, as without the option, and for fragments too; a page within the limit says so.
  const html::Document whole = html::parseDocument(paragraphs);
  EXPECT_EQ(countElements(whole.root, "p"), 1000u);
  EXPECT_FALSE(whole.nodeLimitReached);
  limited.nodeLimit = 3000;
  EXPECT_FALSE(html::parseDocument(paragraphs, limited).nodeLimitReached);
  limited.nodeLimit = 100;
  EXPECT_LT(countElements(
                html::parseFragment(paragraphs, "div", html::Namespace::Html, limited).root, "p"),
            50u);

  // Nested elements, an open table and formatting elements reconstructed again and again all
  // stop near the limit.
  std::string distinctBolds;
  for (int i = 0; i < 2000; ++i) distinctBolds += "<b x=" + std::to_string(i) + ">";
  limited.nodeLimit = 5000;
  for (const std::string& page : {repeat("<div>", 100000), repeat("<table><tr><td>", 30000),
                                  "<div>" + distinctBolds + "</div>" + repeat("<p>x</p>", 8000)}) {
    const size_t nodes = countNodes(html::parseDocument(page, limited).root);
    EXPECT_GE(nodes, 5000u) << page.substr(0, 40);
    EXPECT_LE(nodes, 2 * 5000u + 8) << page.substr(0, 40);
  }
}

// A processing instruction is a node of its own: its target and data point into the input, it
// has no children, and the text beside it stays two texts, as beside a comment.
TEST(HtmlParser, ProcessingInstructionsAreNodesOfTheirOwn) {
  const std::string page = "<p>a<?Target some data?>b<?x>";
  const html::Document document = html::parseDocument(page);
  const auto kids = children(findElement(document.root, "p"));
  ASSERT_EQ(kids.size(), 4u);
  const Node& instruction = *kids[1];
  EXPECT_EQ(instruction.kind, NodeKind::ProcessingInstruction);
  EXPECT_EQ(instruction.target(), "Target");
  EXPECT_EQ(instruction.data, "some data");
  EXPECT_EQ(instruction.target().data(), page.data() + 6);
  EXPECT_EQ(instruction.firstChild(), nullptr);
  EXPECT_TRUE(instruction.attributes().empty());
  EXPECT_EQ(kids[0]->data, "a");
  EXPECT_EQ(kids[2]->data, "b");
  EXPECT_EQ(kids[3]->target(), "x");
  EXPECT_EQ(kids[3]->data, "");
  // A temporary input is copied, the target and data with it.
  const html::Document copied = html::parseDocument(std::string("<?t d>"));
  const Node* first = copied.root->firstChild();
  ASSERT_EQ(first->kind, NodeKind::ProcessingInstruction);
  EXPECT_EQ(first->target(), "t");
  EXPECT_EQ(first->data, "d");
}

// Element and text names nested as written, enough to tell two small trees apart.
std::string outline(const Node* parent) {
  std::string out;
  for (const Node* child = parent->firstChild(); child; child = child->nextSibling) {
    if (child->kind == NodeKind::Text) out += child->data;
    if (child->kind == NodeKind::Element) {
      out += "<" + std::string(child->name) + ">" + outline(child) + "</>";
    }
  }
  return out;
}

// The tree builder files formatting elements by their creation order, in blocks that come and
// go; misnested markup must build the same tree whichever numbers its elements get: far in, on
// either side of a block's edge, or after many formatting elements were opened and closed.
TEST(HtmlParser, MisnestedFormattingGivesOneTreeWhereverItsElementsAreNumbered) {
  const std::string snippets[] = {
      "<b>1<p>2<i>3</b>4</i>5</p>6",
      "<a><b><div>x</a>y</div>z",
      "<a><b><i><u><s><em><div>x</a>y",  // the adoption agency drops some, clones others
      "<b><b><b><b>x<p>y</b>z",
      "<p><b><i><u></p>a<p>b</i>c</u>",
      "<table><tr><td><b><i>x</table>y</b>z",
  };
  std::vector<std::string> prefixes;
  std::vector<size_t> counts = {0, 100, 500, 1000};
  for (size_t count = 230; count < 262; ++count) counts.push_back(count);  // across a block edge
  for (size_t count : counts) prefixes.push_back(repeat("<br>", count));
  prefixes.push_back(repeat("<b>", 1000) + repeat("</b>", 1000));
  std::string distinct;  // kept by the list until the cell's end clears it
  for (int i = 0; i < 700; ++i) distinct += "<i id=" + std::to_string(i) + ">";
  prefixes.push_back("<table><tr><td>" + distinct + "</table>");
  for (const std::string& snippet : snippets) {
    const html::Document alone = html::parseDocument("<section>" + snippet);
    const std::string expected = outline(bodyOf(alone)->lastChild());
    for (const std::string& prefix : prefixes) {
      const html::Document document = html::parseDocument(prefix + "<section>" + snippet);
      const Node* section = bodyOf(document)->lastChild();
      EXPECT_EQ(outline(section), expected) << snippet << " after " << prefix.size() << " bytes";
    }
  }
}

TEST(HtmlParser, FragmentsTemplatesAndScripting) {
  const html::Document row = html::parseFragment("<td>x</td>", "tr");
  const auto cells = children(row.root);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_TRUE(cells[0]->isElement("td"));
  EXPECT_EQ(cells[0]->parent, row.root);

  const html::Document page = html::parseDocument("<!DOCTYPE html><template><li>a</template>");
  EXPECT_EQ(page.quirksMode, html::QuirksMode::NoQuirks);
  const Node* templ = findElement(page.root, "template");
  ASSERT_NE(templ->templateContents(), nullptr);
  EXPECT_EQ(templ->firstChild(), nullptr);
  EXPECT_TRUE(templ->templateContents()->firstChild()->isElement("li"));

  // With scripting on (the default) noscript holds raw text; with it off, markup.
  const std::string noscript = "<body><noscript><p>x</p></noscript>";
  const html::Document onDocument = html::parseDocument(noscript);
  const Node* on = findElement(onDocument.root, "noscript");
  EXPECT_EQ(on->firstChild()->kind, NodeKind::Text);
  EXPECT_EQ(on->firstChild()->data, "<p>x</p>");
  const html::Document offDocument = html::parseDocument(noscript, {.scripting = false});
  EXPECT_TRUE(findElement(offDocument.root, "noscript")->firstChild()->isElement("p"));
}

}  // namespace
