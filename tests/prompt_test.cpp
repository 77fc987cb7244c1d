#include "prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "alfred_response.h"
#include "categories.h"

TEST(PromptRow, AsksForTheWordsInTheCategorysWordsAndDoesNothingOnReturn) {
  const struct {
    const char* type;
    std::string title;
  } cases[] = {{"book", "Search books on the review site"},
               {"movie", "Search films on the review site"},
               {"music", "Search music on the review site"}};
  for (const auto& c : cases) {
    const Category& category = *findCategory(c.type);
    const AlfredItem row = promptRow(category);
    EXPECT_EQ(row.Type, "default") << c.type;  // Alfred checks no file for it
    EXPECT_EQ(row.Title, c.title);
    EXPECT_EQ(row.Subtitle, "Type the words to look for");
    EXPECT_EQ(row.Arg, "");
    EXPECT_EQ(row.Icon.Path, category.IconPath);
    EXPECT_FALSE(row.Valid);
  }
}

TEST(PromptRow, IsTheDocumentsOneRow) {
  const EncodedDocument document = encodeResponse({{promptRow(*findCategory("movie"))}});
  EXPECT_EQ(document.text(),
            R"({"items":[{"type":"default","title":"Search films on the review site",)"
            R"("subtitle":"Type the words to look for","arg":"","icon":{"path":"imgs/movie.png"},)"
            R"("valid":false}]})"
            "\n");
}
