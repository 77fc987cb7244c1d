// The Script Filter document: one row per hit, written as one line on standard output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract.h"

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

// Builds and encodes the document and writes it with its line feed in one write.
void generateResponse(const std::optional<std::vector<SearchResultItem>>& items,
                      const UrlItem* category);
