#include "alfred_response.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "build_config.h"
#include "categories.h"

// "file" unless the build sets another (ROW_TYPE): whether Alfred shows a "file" row whose arg
// is an https address has not been tried.
extern constexpr std::string_view hitRowType = REVIEW_SEARCH_ROW_TYPE;

namespace {
constexpr std::string_view fullStarGlyph = "\xE2\xAD\x90";  // U+2B50 WHITE MEDIUM STAR
constexpr std::string_view halfStarGlyph = "\xE2\x9A\xA1";  // U+26A1 HIGH VOLTAGE SIGN

size_t glyphCount(int64_t count) {
  return count > 0 ? static_cast<size_t>(count) : 0;
}

// A hit's Path is put right after the category's host, so it must begin the address's path,
// query or fragment: a link that begins otherwise ("@elsewhere.example/x",
// ".elsewhere.example/x", ":8443/x", "x/1/") would move the address to another host, port or
// user, and gives the row the host's address alone, as an empty Path does.
std::string_view pathOnHost(std::string_view path) {
  const bool onHost = path.empty() || path[0] == '/' || path[0] == '?' || path[0] == '#';
  return onHost ? path : std::string_view();
}

// The stars as glyphs followed by the score text, built in one allocation.
std::string subtitleOf(const SearchResultItem& hit) {
  const size_t full = glyphCount(hit.FullStarCount), half = glyphCount(hit.HalfStarCount);
  std::string out;
  out.reserve(fullStarGlyph.size() * full + halfStarGlyph.size() * half + hit.ScoreText.size());
  for (size_t i = 0; i < full; ++i) out += fullStarGlyph;
  for (size_t i = 0; i < half; ++i) out += halfStarGlyph;
  out += hit.ScoreText;
  return out;
}

// Length of the well-formed UTF-8 sequence (RFC 3629) that starts at text[i], or 0.
size_t wellFormedLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// U+2028 and U+2029, which JSON allows as they are and JavaScript did not, for a sequence of
// `length` bytes at text[i].
bool isLineOrParagraphSeparator(std::string_view text, size_t i, size_t length) {
  return length == 3 && static_cast<unsigned char>(text[i]) == 0xE2 &&
         static_cast<unsigned char>(text[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
}

// Room enough for `text` as a JSON string: its quotes, and six bytes for every byte, the
// longest that an escape makes of one.
constexpr size_t jsonStringRoom(size_t length) {
  return 6 * length + 2;
}

template <size_t N>
char* put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char* put(char* out, std::string_view text) {
  if (text.empty()) return out;  // an empty view's data may be null, which memcpy must not get
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* writeJsonString(char* out, std::string_view text);

// What a row writes besides its five values, the comma before it included.
constexpr std::string_view rowKeys[] = {
    "{\"type\":", ",\"title\":", ",\"subtitle\":", ",\"arg\":", ",\"icon\":{\"path\":", "}", "}"};
constexpr size_t rowFrame = [] {
  size_t size = 1;
  for (const std::string_view key : rowKeys) size += key.size();
  return size;
}();
// What a row that is not valid writes besides, after its icon: Alfred does nothing on its ↩.
constexpr std::string_view notValid = ",\"valid\":false";

size_t rowFrameOf(const AlfredItem& item) {
  return rowFrame + (item.Valid ? 0 : notValid.size());
}

size_t rowRoom(const AlfredItem& item) {
  return rowFrameOf(item) + jsonStringRoom(item.Type.size()) + jsonStringRoom(item.Title.size()) +
         jsonStringRoom(item.Subtitle.size()) + jsonStringRoom(item.Arg.size()) +
         jsonStringRoom(item.Icon.Path.size());
}

size_t rowLength(const AlfredItem& item) {
  return rowFrameOf(item) + jsonStringLength(item.Type) + jsonStringLength(item.Title) +
         jsonStringLength(item.Subtitle) + jsonStringLength(item.Arg) +
         jsonStringLength(item.Icon.Path);
}

char* writeRow(char* out, const AlfredItem& item) {
  out = writeJsonString(put(out, rowKeys[0]), item.Type);
  out = writeJsonString(put(out, rowKeys[1]), item.Title);
  out = writeJsonString(put(out, rowKeys[2]), item.Subtitle);
  out = writeJsonString(put(out, rowKeys[3]), item.Arg);
  out = writeJsonString(put(out, rowKeys[4]), item.Icon.Path);
  out = put(out, rowKeys[5]);
  if (!item.Valid) out = put(out, notValid);
  return put(out, rowKeys[6]);
}

// The document's room, and the document written into it: the rows are written straight into
// one buffer, with no check for room byte by byte.
constexpr std::string_view documentStart = "{\"items\":[", documentEnd = "]}";
constexpr size_t documentFrame = documentStart.size() + documentEnd.size();

struct DocumentLayout {
  size_t rows;  // the first rows, which the document holds
  size_t room;  // enough for them
};

// All the rows when their room is within the bound, as for any page of hits; else as many rows
// as fit, each measured exactly, and the room they take.
DocumentLayout layoutOf(const AlfredResponse& response) {
  size_t room = documentFrame;
  for (const AlfredItem& item : response.Items) room += rowRoom(item);
  if (room <= documentBound) return {response.Items.size(), room};
  size_t rows = 0, length = documentFrame;
  for (const AlfredItem& item : response.Items) {
    const size_t row = rowLength(item) - (rows == 0);  // the first row has no comma
    if (row > documentBound - length) break;
    length += row;
    ++rows;
  }
  return {rows, length};
}

char* fillDocument(char* out, const AlfredResponse& response, size_t rows) {
  out = put(out, documentStart);
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) *out++ = ',';
    out = writeRow(out, response.Items[i]);
  }
  return put(out, documentEnd);
}

// The ASCII bytes that a JSON string of the document holds as they are.
constexpr auto plainAscii = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c)
    plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

// Where the run of plain ASCII bytes from `i` ends, sixteen bytes at a time where the machine
// compares them at once: what is not plain is below 0x20 or above 0x7F (below 0x20 as signed
// bytes, both), or one of the five bytes escaped. The SSE2 loop pays: without it the document
// of the 100 KB search page takes 7 % more instructions (pipeline_bench's BM_BuildAndEncode).
inline size_t plainRunEnd(std::string_view text, size_t i) {
#if defined(__SSE2__)
  for (; text.size() - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i special =
        _mm_cmplt_epi8(block, _mm_set1_epi8(0x20)) | _mm_cmpeq_epi8(block, _mm_set1_epi8('"')) |
        _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')) | _mm_cmpeq_epi8(block, _mm_set1_epi8('<')) |
        _mm_cmpeq_epi8(block, _mm_set1_epi8('>')) | _mm_cmpeq_epi8(block, _mm_set1_epi8('&'));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special)); mask != 0) {
      return i + static_cast<size_t>(std::countr_zero(mask));
    }
  }
#endif
  while (i < text.size() && plainAscii[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// Goes through `text` as its JSON string is written, quotes aside, and hands `append` each
// piece of it in order: a run of bytes that stay as they are, or the escape of one character.
// Inlined by force for GCC, which otherwise keeps it out of line: the document then takes 2.7 %
// more instructions (BM_BuildAndEncode; clang inlines it either way).
template <class Append>
[[gnu::always_inline]] inline void forEachJsonPiece(std::string_view text, Append&& append) {
  static constexpr char hex[] = "0123456789abcdef";
  size_t copied = 0;  // text[copied, i) needs no escape and goes in one piece
  const auto flush = [&](size_t i) { append(text.substr(copied, i - copied)); };
  size_t i = 0;
  while (i < text.size()) {
    i = plainRunEnd(text, i);
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Titles are mostly runs of CJK characters: the sequences of a run are taken here one
      // after another, without looking for ASCII between them.
      size_t length = wellFormedLength(text, i);
      while (length != 0 && !isLineOrParagraphSeparator(text, i, length)) {
        i += length;
        length = i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80
                     ? wellFormedLength(text, i)
                     : 0;
      }
      if (i == text.size() || static_cast<unsigned char>(text[i]) < 0x80) continue;
      flush(i);
      if (length == 0) {
        append("\\ufffd");
        copied = ++i;
      } else {
        append(text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
        copied = i += 3;
      }
      continue;
    }
    std::string_view escape;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      case '<':
        escape = "\\u003c";
        break;
      case '>':
        escape = "\\u003e";
        break;
      case '&':
        escape = "\\u0026";
        break;
      default:
        if (c >= 0x20) {
          ++i;
          continue;
        }
    }
    flush(i);
    if (!escape.empty()) {
      append(escape);
    } else {
      const char code[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      append(std::string_view(code, sizeof code));
    }
    copied = ++i;
  }
  flush(i);
}

// Writes `text` as a JSON string at `out`, which has jsonStringRoom(text.size()) bytes; gives
// the end of what it wrote.
char* writeJsonString(char* out, std::string_view text) {
  *out++ = '"';
  forEachJsonPiece(text, [&](std::string_view piece) { out = put(out, piece); });
  *out++ = '"';
  return out;
}

}  // namespace

size_t jsonStringLength(std::string_view text) {
  size_t length = 2;
  forEachJsonPiece(text, [&](std::string_view piece) { length += piece.size(); });
  return length;
}

void appendJsonString(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.resize(start + jsonStringRoom(text.size()));
  char* const end = writeJsonString(out.data() + start, text);
  out.resize(static_cast<size_t>(end - out.data()));
}

AlfredResponse buildResponse(const std::vector<SearchResultItem>& items, const Category& category) {
  AlfredResponse response;
  const std::string_view baseUrl = category.DesktopBase;
  const std::string_view iconPath = category.IconPath;
  response.Items.reserve(items.size());
  // Rows are made only while the document could hold them: every byte of a value takes one at
  // least in it, and a star's glyph three (so that no count, however large, is ever made).
  size_t leastLength = documentFrame;
  for (const SearchResultItem& hit : items) {
    const std::string_view path = pathOnHost(hit.Path);
    const size_t stars = std::min(glyphCount(hit.FullStarCount), documentBound) +
                         std::min(glyphCount(hit.HalfStarCount), documentBound);
    const size_t least = rowFrame - response.Items.empty() + 5 * 2 + hitRowType.size() +
                         hit.Title.size() + 3 * stars + hit.ScoreText.size() + baseUrl.size() +
                         path.size() + iconPath.size();
    if (least > documentBound - leastLength) break;
    leastLength += least;
    std::string subtitle = subtitleOf(hit);
    std::string arg;
    arg.reserve(baseUrl.size() + path.size());
    arg += baseUrl;
    arg += path;
    response.Items.push_back(AlfredItem{
        .Type = std::string(hitRowType),
        .Title = hit.Title,
        .Subtitle = std::move(subtitle),
        .Arg = std::move(arg),
        .Icon = {std::string(iconPath)},
    });
  }
  return response;
}

EncodedDocument encodeResponse(const AlfredResponse& response) {
  const DocumentLayout layout = layoutOf(response);
  // Left uninitialised: only what the document fills of its room is ever touched.
  EncodedDocument document{.Bytes = std::unique_ptr<char[]>(new char[layout.room + 1]),
                           .Rows = layout.rows};
  char* end = fillDocument(document.Bytes.get(), response, layout.rows);
  *end++ = '\n';
  document.Size = static_cast<size_t>(end - document.Bytes.get());
  return document;
}
