#include "alfred_response.h"

#include <gtest/gtest.h>

#include <string>

#include "categories.h"

namespace {

std::string encoded(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

// The document's JSON text, its line feed checked and left out.
std::string json(const AlfredResponse& response) {
  const EncodedDocument encoded = encodeResponse(response);
  const std::string_view text = encoded.text();
  EXPECT_TRUE(text.ends_with('\n'));
  return std::string(text.substr(0, text.size() - 1));
}

std::string document(const std::vector<SearchResultItem>& items, std::string_view type) {
  return json(buildResponse(items, *findCategory(type)));
}

// A row of the hits' type, as the build sets it.
const std::string typed = R"({"type":")" + std::string(hitRowType) + R"(")";

const std::string star = "\xE2\xAD\x90";
const std::string half = "\xE2\x9A\xA1";

}  // namespace

TEST(JsonString, EscapesAndUtf8) {
  using namespace std::string_literals;
  const struct {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"plain / 'text' ~", R"("plain / 'text' ~")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")"},
      {"\x00\x01\x1b\x1f"s, R"("\u0000\u0001\u001b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a>&b", R"("\u003ca\u003e\u0026b")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
      // Well-formed sequences are copied: U+0080..U+009F, U+FFFD, 4-byte characters.
      {"\xC2\x80\xC2\x9F", "\"\xC2\x80\xC2\x9F\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""},
      {star + half + "\xE4\xB8\xAD", "\"" + star + half + "\xE4\xB8\xAD\""},
      // Overlong forms, surrogates and values above U+10FFFF: one \ufffd per byte.
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xC1\xBF", R"("\ufffd\ufffd")"},
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
      {"\xF0\x8F\xBF\xBF", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xF5\xF8\xFE\xFF", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\x80x\xBF", R"("\ufffdx\ufffd")"},
      // Sequences cut short, in the middle and at the end.
      {"\xE2"
       "A",
       R"("\ufffdA")"},
      {"a\xE2\xAD", R"("a\ufffd\ufffd")"},
      {"\xF0\x9F\x98"
       "b",
       R"("\ufffd\ufffd\ufffdb")"},
      {"\xE2\xAD" + star, "\"\\ufffd\\ufffd" + star + "\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoded(c.in), c.out) << "input: " << c.in;
    EXPECT_EQ(jsonStringLength(c.in), c.out.size()) << "input: " << c.in;
  }
  EXPECT_EQ(encoded(std::string_view()), R"("")");  // a view without data
  // The same within plain text, at every place of a sixteen-byte block the text is read in.
  for (const auto& c : cases) {
    const std::string inner = c.out.substr(1, c.out.size() - 2);
    for (size_t length = 1; length <= 33; length += 2) {
      const std::string plain(length, 'p');
      EXPECT_EQ(encoded(plain + c.in + plain), "\"" + plain + inner + plain + "\"")
          << "input: " << c.in << " within " << length << " plain bytes";
    }
  }
}

TEST(Document, NoRowsIsTheEmptyItemsArray) {
  EXPECT_EQ(json({}), R"({"items":[]})");
  EXPECT_EQ(document(std::vector<SearchResultItem>{}, "book"), R"({"items":[]})");
}

TEST(Document, RowShapeKeyOrderAndFields) {
  const std::vector<SearchResultItem> hits = {
      {"Dune & <Messiah>", "8.1", "/subject/1/", 3, 1},
      {"", "", "", 0, 0},
  };
  const std::string base = "https://movie." + std::string(siteDomain);
  EXPECT_EQ(document(hits, "movie"),
            R"({"items":[)" + typed + R"(,"title":"Dune \u0026 \u003cMessiah\u003e","subtitle":")" +
                star + star + star + half + R"(8.1","arg":")" + base +
                R"(/subject/1/","icon":{"path":"imgs/movie.png"}},)" + typed +
                R"(,"title":"","subtitle":"","arg":")" + base +
                R"(","icon":{"path":"imgs/movie.png"}}]})");
}

TEST(Document, SubtitleGlyphsThenScoreVerbatim) {
  const struct {
    int64_t full, half;
    std::string score, subtitle;
  } cases[] = {
      {0, 0, "7.0", "7.0"},
      {3, 0, "8.1", star + star + star + "8.1"},
      {3, 1, "8.1", star + star + star + half + "8.1"},
      {0, 2, "", half + half},
      {12, 0, "",
       [] {
         std::string s;
         for (int i = 0; i < 12; ++i) s += star;
         return s;
       }()},
      {1, 0, "\n    9.0 ", star + "\n    9.0 "},
  };
  for (const auto& c : cases) {
    const auto rows = buildResponse(
        std::vector<SearchResultItem>{{"t", c.score, "", c.full, c.half}}, *findCategory("book"));
    ASSERT_EQ(rows.Items.size(), 1u);
    EXPECT_EQ(rows.Items[0].Subtitle, c.subtitle);
  }
}

TEST(Document, ArgIsPlainConcatenationAndRowsKeepOrder) {
  const std::vector<SearchResultItem> hits = {
      {"a", "", "/subject/2", 0, 0}, {"a", "", "/subject/2", 0, 0}, {"b", "", "//x?y=%20", 0, 0}};
  const auto rows = buildResponse(hits, *findCategory("music"));
  ASSERT_EQ(rows.Items.size(), 3u);
  const std::string base = "https://music." + std::string(siteDomain);
  EXPECT_EQ(rows.Items[0].Arg, base + "/subject/2");
  EXPECT_EQ(rows.Items[1].Arg, rows.Items[0].Arg);
  EXPECT_EQ(rows.Items[2].Arg, base + "//x?y=%20");
  EXPECT_EQ(rows.Items[2].Title, "b");
  for (const auto& row : rows.Items) {
    EXPECT_EQ(row.Type, hitRowType);
    EXPECT_EQ(row.Icon.Path, "imgs/music.png");
  }
}

// A Url that begins the address's path, query or fragment follows the host byte for byte; any
// other would move the address off the host (to another host, port or user), and the row gets
// the host's address alone.
TEST(Document, ArgStaysOnTheCategorysHost) {
  const struct {
    std::string_view url, arg;
  } cases[] = {
      {"/subject/26/", "/subject/26/"},
      {"/", "/"},
      {"//elsewhere.example/x", "//elsewhere.example/x"},
      {"/@elsewhere.example/x", "/@elsewhere.example/x"},
      {"?q=a&b=%20", "?q=a&b=%20"},
      {"#top", "#top"},
      {"", ""},
      {"@elsewhere.example/x", ""},
      {".elsewhere.example/x", ""},
      {"x/1/", ""},
      {":8443/x", ""},
      {"\\elsewhere.example/x", ""},
      {" /x", ""},
      {"https://elsewhere.example/x", ""},
  };
  const std::string base = "https://book." + std::string(siteDomain);
  for (const auto& c : cases) {
    const auto rows = buildResponse(
        std::vector<SearchResultItem>{{"t", "", std::string(c.url), 0, 0}}, *findCategory("book"));
    ASSERT_EQ(rows.Items.size(), 1u);
    EXPECT_EQ(rows.Items[0].Arg, base + std::string(c.arg)) << c.url;
  }
}

// The document is written into room reserved before it, six bytes for every byte of a value:
// rows whose every byte takes a six-byte escape fill that room exactly, which the sanitizer
// build would report if the room came out short.
TEST(Document, RowsOfSixByteEscapesFillTheirRoom) {
  const std::string escaped[] = {"<", ">", "&", std::string(1, '\x01'), "\x80", "\xFF"};
  const std::string six[] = {R"(\u003c)", R"(\u003e)", R"(\u0026)",
                             R"(\u0001)", R"(\ufffd)", R"(\ufffd)"};
  for (size_t i = 0; i < std::size(escaped); ++i) {
    const std::string value = [&] {
      std::string s;
      for (int k = 0; k < 1000; ++k) s += escaped[i];
      return s;
    }();
    std::string expected;
    for (int k = 0; k < 1000; ++k) expected += six[i];
    const std::string doc = document(
        std::vector<SearchResultItem>(3, SearchResultItem{value, value, "/" + value, 0, 0}),
        "book");
    const std::string row = typed + R"(,"title":")" + expected + R"(","subtitle":")" + expected +
                            R"(","arg":"https://book.)" + std::string(siteDomain) + "/" + expected +
                            R"(","icon":{"path":"imgs/book.png"}})";
    EXPECT_EQ(doc, R"({"items":[)" + row + "," + row + "," + row + "]}") << "escape " << six[i];
  }
}

// The document holds at most documentBound bytes: the rows from the first that would take it
// past are left out whole, and the document ends with the rows before, measured as written
// (escapes included) and exactly to its last byte.
TEST(Document, RowsPastTheBoundAreLeftOutWhole) {
  const auto titled = [](std::string title) {
    return std::vector<SearchResultItem>{{std::move(title), "", "/1/", 0, 0}};
  };
  const size_t room = documentBound - document(titled(""), "book").size();  // for one title
  const struct {
    std::string title;
    size_t rows;
  } cases[] = {
      {std::string(room, 'x'), 1},
      {std::string(room + 1, 'x'), 0},
      {std::string(room / 6, '>') + std::string(room % 6, 'x'), 1},
      {std::string(room / 6 + 1, '>'), 0},
      {std::string(room / 6, '\xFF') + std::string(room % 6, 'x'), 1},
  };
  for (const auto& c : cases) {
    const std::string doc = document(titled(c.title), "book");
    EXPECT_EQ(doc.size(), c.rows ? documentBound : document({}, "book").size());
    EXPECT_EQ(doc, document(std::vector<SearchResultItem>(c.rows, titled(c.title)[0]), "book"));
  }

  // Rows after the one left out are left out too, however small; and a row that could never
  // fit is not made, its glyphs included.
  const SearchResultItem small{"small", "8.1", "/1/", 4, 1};
  const SearchResultItem large{std::string(10 << 20, 'x'), "", "/2/", 0, 0};
  const SearchResultItem huge{std::string(40 << 20, 'x'), "", "", 0, 0};
  const SearchResultItem starry{"t", "", "", INT64_MAX, INT64_MAX};
  const struct {
    std::vector<SearchResultItem> hits;
    size_t rows;
  } lists[] = {
      {{small, large, large, large, large, small}, 4},
      {{small, starry, small}, 1},
      {{large, small, huge, small}, 2},
  };
  for (const auto& list : lists) {
    const AlfredResponse rows = buildResponse(list.hits, *findCategory("book"));
    ASSERT_LE(rows.Items.size(), list.hits.size());
    const std::string doc = json(rows);
    EXPECT_LE(doc.size(), documentBound);
    const std::vector<SearchResultItem> kept(list.hits.begin(), list.hits.begin() + list.rows);
    EXPECT_EQ(doc, document(kept, "book"));
  }
}

// A row that is not valid says so after its icon, its room and its length counted with it: at
// the document's bound it fits to its last byte, and one byte more leaves it out.
TEST(Document, ARowThatIsNotValidSaysSoAfterItsIcon) {
  const auto row = [](std::string title, bool valid) {
    return AlfredItem{.Type = "default",
                      .Title = std::move(title),
                      .Subtitle = "s",
                      .Arg = "",
                      .Icon = {"imgs/book.png"},
                      .Valid = valid};
  };
  EXPECT_EQ(json({{row("<", false), row("<", true)}}),
            R"({"items":[{"type":"default","title":"\u003c","subtitle":"s","arg":"",)"
            R"("icon":{"path":"imgs/book.png"},"valid":false},{"type":"default","title":"\u003c",)"
            R"("subtitle":"s","arg":"","icon":{"path":"imgs/book.png"}}]})");
  const size_t room = documentBound - json({{row("", false)}}).size();
  for (const std::string& filler :
       {std::string(room / 6, '>') + std::string(room % 6, 'x'), std::string(room, 'x')}) {
    EXPECT_EQ(encodeResponse({{row(filler, false)}}).Rows, 1u);
    EXPECT_EQ(json({{row(filler, false)}}).size(), documentBound);
    EXPECT_EQ(encodeResponse({{row(filler + "x", false)}}).Rows, 0u);
  }
}
