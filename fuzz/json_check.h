// A strict JSON reader for the fuzz targets: checks a text is one JSON value and decodes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzcheck {

// Parses a text by recursive descent into a tree of Values, and repairs ill-formed UTF-8 for
// comparison with a decoded string. One cursor moves forward through the text: the value reader
// calls itself for nested elements and members, and leaves strings and keys to the string reader,
// which resolves escapes and then checks the decoded bytes as UTF-8. A failure at any depth
// returns false all the way up, and the half-built tree is dropped. Numbers, true, false and null
// are refused, so no Value in a returned tree is of kind Other.
struct Value {
  enum class Kind { String, Array, Object, Other } kind = Kind::Other;
  std::string text;               // String
  std::vector<Value> elements;    // Array
  std::vector<std::string> keys;  // Object, in order
  std::vector<Value> values;      // Object, beside its key
};

// Holds only a view, so the text must outlive the reader; what it returns is copied out. The
// cursor is not rewound between calls, so a reader serves one document.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The value if the whole text is exactly one JSON value (no surrounding whitespace allowed
  // when `compact`), else nothing.
  std::optional<Value> readDocument(bool compact) {
    compact_ = compact;
    Value value;
    skipSpace();
    if (!readValue(value, 0)) return std::nullopt;
    skipSpace();
    // Anything after the value, such as a second value or, when compact, a trailing newline, makes
    // the whole text fail.
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

  // Decodes one JSON string (with its quotes) to UTF-8.
  static std::optional<std::string> decodeString(std::string_view quoted) {
    JsonReader reader(quoted);
    std::string out;
    if (!reader.readString(out) || reader.pos_ != quoted.size()) return std::nullopt;
    return out;
  }

 private:
  bool readValue(Value& value, int depth) {
    // Bounds the recursion, and so the stack, on hostile nesting: the outermost value has depth 0,
    // so 65 levels are read and a 66th is refused.
    if (depth > 64 || pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '"') {
      value.kind = Value::Kind::String;
      return readString(value.text);
    }
    if (c == '[') {
      value.kind = Value::Kind::Array;
      ++pos_;
      skipSpace();
      // The empty array is taken only here, before the loop. After a comma a value must follow, so
      // ["a",] fails when readValue meets the bracket.
      if (peek(']')) return ++pos_, true;
      while (true) {
        value.elements.emplace_back();
        skipSpace();
        if (!readValue(value.elements.back(), depth + 1)) return false;
        skipSpace();
        if (peek(']')) return ++pos_, true;
        if (!peek(',')) return false;
        ++pos_;
      }
    }
    if (c == '{') {
      value.kind = Value::Kind::Object;
      ++pos_;
      skipSpace();
      if (peek('}')) return ++pos_, true;
      while (true) {
        std::string key;
        skipSpace();
        if (!readString(key)) return false;
        skipSpace();
        if (!peek(':')) return false;
        ++pos_;
        skipSpace();
        // Key and value are appended as a pair, keeping both vectors aligned by index. Duplicate
        // keys are kept, not merged or refused.
        value.keys.push_back(std::move(key));
        value.values.emplace_back();
        if (!readValue(value.values.back(), depth + 1)) return false;
        skipSpace();
        if (peek('}')) return ++pos_, true;
        if (!peek(',')) return false;
        ++pos_;
      }
    }
    return false;  // the documents checked here hold only strings, arrays and objects
  }

  bool readString(std::string& out) {
    if (!peek('"')) return false;
    ++pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      // Checked on the decoded text as a whole: raw bytes were copied unexamined, while escapes
      // add only complete characters and so cannot complete a broken sequence.
      if (c == '"') return validUtf8(out);
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t unit;
          if (!readHex4(unit)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low;
            if (!(peek('\\') && pos_ + 1 < text_.size() && text_[pos_ + 1] == 'u')) return false;
            pos_ += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
          }
          appendUtf8(out, unit);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool readHex4(uint32_t& unit) {
    if (pos_ + 4 > text_.size()) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      unit <<= 4;
      if (h >= '0' && h <= '9')
        unit |= h - '0';
      else if (h >= 'a' && h <= 'f')
        unit |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F')
        unit |= h - 'A' + 10;
      else
        return false;
    }
    return true;
  }

  // Expects a code point of at most 0x10FFFF that is no surrogate, which the caller's pairing
  // ensures. U+20AC, for example, becomes E2 82 AC.
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Whether `s` is well-formed UTF-8, checked by decoding and re-encoding each character.
  static bool validUtf8(std::string_view s) { return replaceIllFormed(s) == s; }

 public:
  // `bytes` with every byte at which no well-formed UTF-8 sequence starts replaced by U+FFFD.
  static std::string replaceIllFormed(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
      const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
      const unsigned char c = b(i);
      size_t n = 0;
      uint32_t cp = 0;
      // Bytes that can't lead a sequence leave n at 0: continuation bytes, C0 and C1 (overlong
      // two-byte forms), and F5 upwards.
      if (c < 0x80)
        n = 1, cp = c;
      else if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F;
      else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F;
      else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07;
      bool ok = n > 0 && i + n <= bytes.size();
      for (size_t k = 1; ok && k < n; ++k) {
        ok = (b(i + k) & 0xC0) == 0x80;
        cp = (cp << 6) | (b(i + k) & 0x3F);
      }
      // Refuses overlong forms and surrogates, which have the right bit pattern; E0 80 80 would
      // decode to 0.
      if (ok && n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
      if (ok && n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
      if (ok) {
        out.append(bytes, i, n);
        i += n;
      } else {
        out += "\xEF\xBF\xBD";
        // Advances one byte, not the length the lead promised, so the next byte is judged afresh:
        // E2 80 41 gives two U+FFFD and then "A".
        ++i;
      }
    }
    return out;
  }

 private:
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  void skipSpace() {
    // Whitespace is left in place when compact, so the next check for a token or the end fails on
    // it.
    if (compact_) return;
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool compact_ = true;
};

}  // namespace fuzzcheck
