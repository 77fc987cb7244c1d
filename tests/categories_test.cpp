#include "categories.h"

#include <gtest/gtest.h>

#include <string>

TEST(Categories, EachTypeFindsItsOwnRow) {
  const struct {
    std::string_view type, cat;
  } rows[] = {{"book", "1001"}, {"movie", "1002"}, {"music", "1003"}};
  for (const auto& row : rows) {
    const UrlItem* item = findCategory(row.type);
    ASSERT_NE(item, nullptr) << row.type;
    EXPECT_EQ(item->Url, "https://" + std::string(searchHost) +
                             "/search/?type=" + std::string(row.type) + "&query=%s");
    EXPECT_EQ(item->Cat, row.cat);
  }
}

TEST(Categories, OnlyExactBytesMatch) {
  using namespace std::string_view_literals;
  const std::string_view types[] = {"Book"sv,  "BOOK"sv, "books"sv,   "boo"sv,   " book"sv,
                                    "book "sv, ""sv,     "movie\n"sv, "book\0"sv};
  for (std::string_view type : types) {
    EXPECT_EQ(findCategory(type), nullptr) << '"' << type << '"';
  }
}

TEST(Categories, SearchHostLiesUnderSiteDomain) {
  ASSERT_GT(searchHost.size(), siteDomain.size() + 1);
  EXPECT_TRUE(searchHost.ends_with(siteDomain));
  EXPECT_EQ(searchHost[searchHost.size() - siteDomain.size() - 1], '.');
}
