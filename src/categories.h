// The search categories (the table in categories.cpp) and the site's host settings, fixed at
// build time.
#pragma once

#include <string>
#include <string_view>

// One search category, with every address and path the run builds from it.
struct Category {
  std::string_view Type;          // the search type, the command line's first argument
  std::string_view SearchHost;    // the host of the mobile search pages, the same for all
  std::string_view SearchTarget;  // /search/?type=<type>&query=%s, the words at %s
  std::string_view DesktopBase;   // https://<type>.<siteDomain>, which a hit's path follows
  std::string_view IconPath;      // imgs/<type>.png, in the workflow's folder
  std::string_view Noun;          // what its search finds, in the rows' words: "books"
};

// The build's host settings: the host of the mobile search pages, and the domain under which
// each category's desktop host lies.
extern const std::string_view searchHost;
extern const std::string_view siteDomain;

// The entry of `searchType`, matched byte for byte, or nullptr when there is none.
const Category* findCategory(std::string_view searchType);

// The command line's usage, its line feed included: the program's name, the table's types and
// the words.
std::string_view usageText();

// The category's search address for `searchString`: https://, its host, and its target with
// the placeholder replaced by the text, percent-encoded as a query value.
std::string searchAddress(const Category& category, std::string_view searchString);
