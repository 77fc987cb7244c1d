// The request stage: one HTTPS GET of a category's search page.
#pragma once

#include <string>
#include <string_view>

#include "categories.h"

// The body of the search page for `searchString`; empty when the request fails.
std::string fetchSearchPage(const UrlItem& category, std::string_view searchString);
