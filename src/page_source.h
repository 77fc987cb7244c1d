// Where a run's search page comes from: through the keeper (src/keeper/) when the user keeps the
// connection open (REVIEW_SEARCH_KEEP_CONNECTION=1), otherwise, or when the keeper does not
// serve it, the search's own request.
#pragma once

#include <optional>
#include <string_view>

#include "categories.h"
#include "environment.h"
#include "search_page.h"

// Whether the keeper made the request, and when one was asked but did not, why not.
struct KeeperUse {
  bool Through = false;
  std::string_view Fault;
};

class PageSource {
 public:
  // Without the user's switch, the run's HTTPS client is made at once, as it always was;
  // with it, only when the keeper does not serve the search.
  explicit PageSource(const Environment& environment);

  // The page of `category` for `searchString`; `watch` follows each attempt's set-up.
  SearchPage fetch(const Category& category, std::string_view searchString, SetUpWatch watch = {});
  const KeeperUse& keeperUse() const { return keeper_; }

 private:
  const Environment& environment_;
  std::optional<HttpsClient> client_;
  KeeperUse keeper_;
};
