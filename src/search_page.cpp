#include "search_page.h"

std::string fetchSearchPage(const UrlItem&, std::string_view) {
  return {};
}
