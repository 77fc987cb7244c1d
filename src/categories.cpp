#include "categories.h"

#include <array>

#include "build_config.h"
#include "net/percent_encode.h"

extern constexpr std::string_view searchHost = REVIEW_SEARCH_SEARCH_HOST;
extern constexpr std::string_view siteDomain = REVIEW_SEARCH_SITE_DOMAIN;

namespace {

#define CATEGORY(type, noun)                                                     \
  Category {                                                                     \
    type, searchHost, "/search/?type=" type "&query=%s",                         \
        "https://" type "." REVIEW_SEARCH_SITE_DOMAIN, "imgs/" type ".png", noun \
  }

// Constant-initialised, so the table is complete before any code runs.
constexpr std::array categories{CATEGORY("book", "books"), CATEGORY("movie", "films"),
                                CATEGORY("music", "music")};

#undef CATEGORY

// The usage line, "usage: review-search <" the table's types between bars "> [words...]\n",
// made when the program is compiled.
constexpr std::string_view usageStart = "usage: review-search <", usageEnd = "> [words...]\n";

constexpr size_t usageSize() {
  size_t size = usageStart.size() + (categories.size() - 1) + usageEnd.size();
  for (const Category& category : categories) size += category.Type.size();
  return size;
}

constexpr std::array<char, usageSize()> usage = [] {
  std::array<char, usageSize()> text{};
  size_t at = 0;
  auto append = [&](std::string_view piece) {
    for (char c : piece) text[at++] = c;
  };
  append(usageStart);
  for (const Category& category : categories) {
    if (&category != categories.data()) append("|");
    append(category.Type);
  }
  append(usageEnd);
  return text;
}();

}  // namespace

const Category* findCategory(std::string_view searchType) {
  for (const Category& category : categories) {
    if (category.Type == searchType) return &category;
  }
  return nullptr;
}

std::string_view usageText() {
  return {usage.data(), usage.size()};
}

std::string searchAddress(const Category& category, std::string_view searchString) {
  constexpr std::string_view scheme = "https://", placeholder = "%s";
  const std::string_view target = category.SearchTarget;
  const auto at = target.find(placeholder);
  std::string address(scheme);
  address += category.SearchHost;
  address += target.substr(0, at);
  address += percentEncodeQueryValue(searchString);
  if (at != std::string_view::npos) address += target.substr(at + placeholder.size());
  return address;
}
