// The three search categories and the site's host settings, fixed at build time.
#pragma once

#include <string_view>

struct UrlItem {
  std::string_view Url;  // https://<searchHost>/search/?type=<type>&query=%s
  std::string_view Cat;  // the site's four-digit category code
};

extern const std::string_view searchHost;
extern const std::string_view siteDomain;

// The entry of `searchType`, matched byte for byte, or nullptr when there is none.
const UrlItem* findCategory(std::string_view searchType);
