// A search's side of the keeper: asks the keeper of the search's settings for the search page,
// starting one when none runs. Whatever the keeper does, the search is told in time whether
// it served the page, and why not.
#pragma once

#include <optional>
#include <string_view>

#include "categories.h"
#include "environment.h"
#include "search_page.h"

namespace keeper {

struct Asked {
  std::optional<SearchPage> Page;  // none: the keeper did not serve the search
  std::string_view Fault;          // then why, in the diagnostics' words; empty for a refused route
};

// The page of `category` for `words` through the keeper; its SetUp frame sets `setUp`, so that
// the search's own deadline on the set-up holds through the keeper.
Asked askKeeper(const Environment& environment, const Category& category, std::string_view words,
                SetUpFlag* setUp);

// Asks the keeper (started first when none listens) to have a connection ready for the next
// search of `category`; does not wait for it.
void askToWarm(const Environment& environment, const Category& category);

}  // namespace keeper
