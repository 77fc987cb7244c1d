// A search's side of the keeper: the search page through the keeper of the search's settings
// when the user keeps the connection open (REVIEW_SEARCH_KEEP_CONNECTION=1), starting one when
// none runs; otherwise, or when the keeper fails, the search's own request as ever.
#pragma once

#include <optional>
#include <string_view>

#include "categories.h"
#include "environment.h"
#include "keeper/protocol.h"
#include "search_page.h"

namespace keeper {

// Where a run's search page comes from; its report's texts live as long as it does.
class PageSource {
 public:
  // Without the user's switch, the run's HTTPS client is made at once, as it always was;
  // with it, only when the keeper does not serve the search.
  explicit PageSource(const Environment& environment);

  // The page of `category` for `searchString`; `watch` follows the search's own request, if it
  // makes one (a keeper's request is the keeper's to bound).
  SearchPage fetch(const Category& category, std::string_view searchString, SetUpWatch watch = {});

 private:
  // The page through a keeper; none, with `fault_` saying why, when no keeper served it.
  std::optional<SearchPage> throughKeeper(const Category& category, std::string_view words,
                                          SetUpFlag* setUp);

  const Environment& environment_;
  std::optional<HttpsClient> client_;
  PageReport kept_;  // the keeper's report, which the page's report views
  std::string_view fault_;
};

}  // namespace keeper
