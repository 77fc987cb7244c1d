// The Script Filter document: one row per hit, written as one line on standard output.
#pragma once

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

// One row per hit; an absent list gives no rows.
AlfredResponse buildResponse(const std::optional<std::vector<SearchResultItem>>& items,
                             std::string_view searchType);

// The compact JSON text of the document, without a line feed.
std::string encodeResponse(const AlfredResponse& response);

// Appends `text` as a JSON string: quoted, escaped, every ill-formed UTF-8 byte as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

// Builds and encodes the document and writes it with its line feed in one write.
void generateResponse(const std::optional<std::vector<SearchResultItem>>& items,
                      std::string_view searchType);
