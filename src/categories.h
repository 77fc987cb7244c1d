// The three search categories and the site's host settings, fixed at build time.
#pragma once

#include <string>
#include <string_view>

// One search category, with every address and path the run builds from it.
struct UrlItem {
  std::string_view Type;         // the search type: "book", "movie" or "music"
  std::string_view Url;          // https://<searchHost>/search/?type=<type>&query=%s
  std::string_view DesktopBase;  // https://<type>.<siteDomain>, which a hit's path follows
  std::string_view IconPath;     // imgs/<type>.png, in the workflow's folder
};

extern const std::string_view searchHost;
extern const std::string_view siteDomain;

// The entry of `searchType`, matched byte for byte, or nullptr when there is none.
const UrlItem* findCategory(std::string_view searchType);

// The category's search address for `searchString`: its placeholder replaced by the text,
// percent-encoded as a query value.
std::string searchAddress(const UrlItem& category, std::string_view searchString);
