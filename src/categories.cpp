#include "categories.h"

#include <array>

#include "build_config.h"
#include "net/percent_encode.h"

const std::string_view searchHost = REVIEW_SEARCH_SEARCH_HOST;
const std::string_view siteDomain = REVIEW_SEARCH_SITE_DOMAIN;

namespace {

#define CATEGORY(type)                                                            \
  UrlItem {                                                                       \
    type, "https://" REVIEW_SEARCH_SEARCH_HOST "/search/?type=" type "&query=%s", \
        "https://" type "." REVIEW_SEARCH_SITE_DOMAIN, "imgs/" type ".png"        \
  }

// Constant-initialised, so the table is complete before any code runs.
constexpr std::array<UrlItem, 3> urlMapping{CATEGORY("book"), CATEGORY("movie"), CATEGORY("music")};

#undef CATEGORY

}  // namespace

const UrlItem* findCategory(std::string_view searchType) {
  for (const UrlItem& item : urlMapping) {
    if (item.Type == searchType) return &item;
  }
  return nullptr;
}

std::string searchAddress(const UrlItem& category, std::string_view searchString) {
  constexpr std::string_view placeholder = "%s";
  const std::string_view urlTemplate = category.Url;
  const auto at = urlTemplate.find(placeholder);
  std::string address(urlTemplate.substr(0, at));
  address += percentEncodeQueryValue(searchString);
  if (at != std::string_view::npos) address += urlTemplate.substr(at + placeholder.size());
  return address;
}
