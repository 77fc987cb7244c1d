// Why a search of a known category gives no row, in words of the program's own, for the row
// that says so when the user asks for it (REVIEW_SEARCH_EXPLAIN).
#pragma once

#include <string>
#include <string_view>

#include "alfred_response.h"
#include "categories.h"
#include "extract.h"
#include "search_page.h"

// The cause, as one line: the first of an unusable proxy setting, a request not sent, a refused
// redirect, a bound the answer passed, a failed request, an error status, the extraction's
// bound, hits that the document could not hold (`hitsLeftOut`), an empty results list and a
// page without one. Nothing that a server sent appears in it but a status code, and of a proxy
// setting only the variable's name.
std::string emptyListTitle(const RequestReport& request, const ExtractionReport& extraction,
                           bool hitsLeftOut);

// The cause when the run's deadline came first: the search took too long.
std::string deadlineTitle();
// The cause when the connection's set-up passed its bound and libcurl had not ended it.
std::string setupDeadlineTitle();

// The row that says why a search of `category` for `searchString` found nothing: of type
// "default" (Alfred checks no file for it), `title` the cause, and ↩ opening the search address.
AlfredItem emptyListRow(const Category& category, std::string_view searchString, std::string title);
