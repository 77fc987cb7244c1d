#include "categories.h"

#include <gtest/gtest.h>

#include <string>

TEST(Categories, EachTypeFindsItsOwnRow) {
  for (const std::string type : {"book", "movie", "music"}) {
    const Category* item = findCategory(type);
    ASSERT_NE(item, nullptr) << type;
    EXPECT_EQ(item->Type, type);
    EXPECT_EQ(item->SearchHost, searchHost);
    EXPECT_EQ(item->SearchTarget, "/search/?type=" + type + "&query=%s");
    EXPECT_EQ(item->DesktopBase, "https://" + type + "." + std::string(siteDomain));
    EXPECT_EQ(item->IconPath, "imgs/" + type + ".png");
  }
}

TEST(Categories, TheSearchAddressCarriesTheEncodedText) {
  const std::string base = "https://" + std::string(searchHost) + "/search/?type=music&query=";
  const Category& music = *findCategory("music");
  EXPECT_EQ(searchAddress(music, ""), base);
  EXPECT_EQ(searchAddress(music, "a b&c#d"), base + "a%20b%26c%23d");
  EXPECT_EQ(searchAddress(music, "\xE4\xB8\xAD"), base + "%E4%B8%AD");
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
