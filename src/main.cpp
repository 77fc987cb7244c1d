// review-search: an Alfred Script Filter that lists the hits of a review site's search.
#include <unistd.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alfred_response.h"
#include "categories.h"
#include "command_line.h"
#include "diagnostics.h"
#include "extract.h"
#include "search_page.h"

namespace {

using diagnostics::Stage;
using diagnostics::timed;

std::optional<std::vector<SearchResultItem>> getItems(std::string_view searchType,
                                                      std::string_view searchString) {
  const UrlItem* category = timed(Stage::Lookup, [&] { return findCategory(searchType); });
  if (category == nullptr) return std::nullopt;
  const std::string pageBody =
      timed(Stage::Request, [&] { return fetchSearchPage(*category, searchString); });
  return timed(Stage::Extract, [&] { return extractItems(pageBody, searchType); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    constexpr std::string_view usage = "usage: review-search <book|movie|music> [words...]\n";
    (void)!write(STDERR_FILENO, usage.data(), usage.size());
    return 2;
  }
  const std::string_view searchType = argv[1];
  const std::string query = joinQuery(std::span<const char* const>(argv + 2, argc - 2));
  const auto items = getItems(searchType, query);
  diagnostics::reportHits(items ? std::optional(items->size()) : std::nullopt);
  timed(Stage::Response, [&] { generateResponse(items, searchType); });
  diagnostics::write();
  // The document is written, and nothing is left but giving the memory back: OpenSSL's and
  // libcurl's teardown at exit alone costs more instructions than extracting a page's hits, and
  // the process's end frees it all anyway. Builds that look for leaks at exit go the usual way.
#ifdef REVIEW_SEARCH_SANITIZED
  return 0;
#else
  _exit(0);
#endif
}
