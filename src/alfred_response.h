// The Script Filter document: one row per hit, written as one line on standard output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract.h"

struct RequestReport;

struct AlfredIcon {
  std::string Path;
};

struct AlfredItem {
  std::string Type;
  std::string Title;
  std::string Subtitle;
  std::string Arg;
  AlfredIcon Icon;
};

struct AlfredResponse {
  std::vector<AlfredItem> Items;
};

// The most bytes the document takes, its line feed aside: the rows from the first that would
// take it past the bound are left out, so that it ends with the rows before.
inline constexpr size_t documentBound = size_t{32} << 20;

// One row per hit, but for the rows that the document could not hold; an absent list gives no
// rows. A row's address is the category's host followed by the hit's Url when that begins
// with "/", "?" or "#", and the host's address alone otherwise.
AlfredResponse buildResponse(const std::optional<std::vector<SearchResultItem>>& items,
                             const UrlItem* category);

// The compact JSON text of the document, without a line feed: the rows that fit in
// documentBound.
std::string encodeResponse(const AlfredResponse& response);

// Appends `text` as a JSON string: quoted, escaped, every ill-formed UTF-8 byte as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

// The bytes that appendJsonString appends for `text`, which measure the rows of a document
// whose room would pass documentBound.
size_t jsonStringLength(std::string_view text);

// What a search of a known category saw, for the row that says why it found nothing.
struct EmptyListExplanation {
  const RequestReport& Request;
  const ExtractionReport& Extraction;
  std::string_view SearchString;  // the search text, from which the search address is made
};

// The row that says why a search of `category` for `searchString` found nothing: of type
// "default" (Alfred checks no file for it), `title` the cause, and ↩ opening the search address.
AlfredItem emptyListRow(const UrlItem& category, std::string_view searchString, std::string title);

// Builds and encodes the document and writes it with its line feed in one write. With
// `explanation`, a document of a known category that would hold no row holds the row that says
// why instead.
void generateResponse(const std::optional<std::vector<SearchResultItem>>& items,
                      const UrlItem* category, const EmptyListExplanation* explanation = nullptr);
