// The Script Filter document: the rows of the hits, or of any other row, turned into the bytes
// of one line of JSON.
#pragma once

#include <cstddef>
#include <memory>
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
  bool Valid = true;  // false: ↩ does nothing on the row ("valid":false)
};

struct AlfredResponse {
  std::vector<AlfredItem> Items;
};

// The most bytes the document takes, its line feed aside: the rows from the first that would
// take it past the bound are left out, so that it ends with the rows before.
inline constexpr size_t documentBound = size_t{32} << 20;

// The type of the hits' rows, as the build sets it (ROW_TYPE): "file" unless it says otherwise.
extern const std::string_view hitRowType;

// One row per hit, but for the rows that the document could not hold. A row's address is the
// category's host followed by the hit's Path when that begins with "/", "?" or "#", and the
// host's address alone otherwise.
AlfredResponse buildResponse(const std::vector<SearchResultItem>& items, const Category& category);

// The document's bytes: the compact JSON text of the rows that fit in documentBound, and a
// line feed.
struct EncodedDocument {
  std::unique_ptr<char[]> Bytes;  // only what the document fills of its room is ever touched
  size_t Size = 0;
  size_t Rows = 0;  // the rows it holds
  std::string_view text() const { return {Bytes.get(), Size}; }
};
EncodedDocument encodeResponse(const AlfredResponse& response);

// Appends `text` as a JSON string: quoted, escaped, every ill-formed UTF-8 byte as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

// The bytes that appendJsonString appends for `text`, which measure the rows of a document
// whose room would pass documentBound.
size_t jsonStringLength(std::string_view text);
