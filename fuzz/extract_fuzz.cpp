// The extraction and the document on arbitrary page bytes: the extraction's steps stay within
// its work bound (and the unmetered search for a results list within one look at each byte); the
// document is one line of valid compact JSON of at most documentBound bytes, with one row of the
// five keys per hit (but for rows the bound left out, from the first).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "alfred_response.h"
#include "extract.h"
#include "html/work_count.h"
#include "support/json_reader.h"

#ifndef REVIEW_SEARCH_WORK_COUNT
#error "extract_fuzz needs the extraction built with its work counted (review_search_app_counted)"
#endif

namespace {

namespace json = testsupport::json;

bool isRow(const json::Value& row) {
  using Kind = json::Value::Kind;
  static const std::u32string_view keys[] = {U"type", U"title", U"subtitle", U"arg", U"icon"};
  if (row.kind != Kind::Object || row.keys.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (row.keys[i] != keys[i]) return false;
    const Kind expected = i == 4 ? Kind::Object : Kind::String;
    if (row.items[i].kind != expected) return false;
  }
  const auto& icon = row.items[4];
  return icon.keys.size() == 1 && icon.keys[0] == U"path" && icon.items[0].kind == Kind::String;
}

// More than the bytes the rows of `hits` can take in the document, every byte of a value
// escaped to six and a star's glyph three.
size_t roomOf(std::span<const SearchResultItem> hits) {
  size_t room = 0;
  for (const SearchResultItem& hit : hits) {
    room += 256 + 6 * (hit.Title.size() + hit.ScoreText.size() + hit.Path.size()) +
            3 * static_cast<size_t>(hit.FullStarCount + hit.HalfStarCount);
  }
  return room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const uint64_t before = html::work::steps[html::work::extraction];
  const Category& movie = *findCategory("movie");
  const auto items = extractItems(page, movie).Items;
  // The search for a results list, which the budget leaves out so that it changes no hit, adds
  // a class test of each node it reaches: at most every attribute and class-list byte once.
  if (html::work::steps[html::work::extraction] - before > extractionWorkBound(size) + 2 * size)
    abort();
  const EncodedDocument encoded = encodeResponse(buildResponse(items, movie));
  // The JSON text, without its line feed.
  const std::string_view document = encoded.text().substr(0, encoded.Size - 1);
  if (document.size() > documentBound) abort();
  for (const char c : document) {
    if (static_cast<unsigned char>(c) < 0x20) abort();
  }
  if (document.find("\xE2\x80\xA8") != std::string_view::npos ||
      document.find("\xE2\x80\xA9") != std::string_view::npos)
    abort();
  const auto value = json::read(document, {.strict = true, .compact = true});
  if (!value || value->kind != json::Value::Kind::Object || value->keys.size() != 1 ||
      value->keys[0] != U"items")
    abort();
  const auto& rows = value->items[0];
  if (rows.kind != json::Value::Kind::Array || rows.items.size() > items.size()) abort();
  // Rows are left out only where the rest could not have fitted.
  if (rows.items.size() < items.size() &&
      document.size() + roomOf(std::span(items).subspan(rows.items.size())) <= documentBound)
    abort();
  for (const auto& row : rows.items) {
    if (!isRow(row)) abort();
  }
  return 0;
}
