#include "categories.h"

#include <array>
#include <utility>

#include "build_config.h"

const std::string_view searchHost = REVIEW_SEARCH_SEARCH_HOST;
const std::string_view siteDomain = REVIEW_SEARCH_SITE_DOMAIN;

namespace {

#define SEARCH_URL(type) "https://" REVIEW_SEARCH_SEARCH_HOST "/search/?type=" type "&query=%s"

// Constant-initialised, so the table is complete before any code runs.
constexpr std::array<std::pair<std::string_view, UrlItem>, 3> urlMapping{{
    {"book", {SEARCH_URL("book"), "1001"}},
    {"movie", {SEARCH_URL("movie"), "1002"}},
    {"music", {SEARCH_URL("music"), "1003"}},
}};

#undef SEARCH_URL

}  // namespace

const UrlItem* findCategory(std::string_view searchType) {
  for (const auto& [type, item] : urlMapping) {
    if (type == searchType) return &item;
  }
  return nullptr;
}
