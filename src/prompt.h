// The row that asks for the words, for a run with none when the workflow asks for it
// (REVIEW_SEARCH_PROMPT): the keyword typed alone gets it at once, and no request is made.
#pragma once

#include "alfred_response.h"
#include "categories.h"

// "Search books on the review site", "Type the words to look for": of type "default", with the
// category's icon, and not valid, so that ↩ on it does nothing.
AlfredItem promptRow(const Category& category);
