// One JSON reader for the tests and the fuzz targets. Strings are read as code points; a
// lenient reading keeps an unpaired surrogate escape as a unit of its own (the html5lib
// tokenizer suite has cases whose input cannot be bytes), a strict one refuses it, as it
// refuses raw control characters, unknown escapes, bytes that are not UTF-8 and, when compact,
// any whitespace between tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport::json {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::string number;        // the number as written
  std::u32string string;     // a string's code points
  std::vector<Value> items;  // an array's items; an object's values, beside `keys`
  std::vector<std::u32string> keys;

  const Value* member(std::u32string_view name) const {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == name) return &items[i];
    }
    return nullptr;
  }
};

struct Options {
  bool strict = false;
  bool compact = false;  // no whitespace at all between tokens (strict readings only)
};

inline int hexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

inline bool isSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Each high surrogate followed by a low one becomes the code point the pair stands for.
inline std::u32string joinSurrogatePairs(std::u32string_view units) {
  std::u32string out;
  for (size_t at = 0; at < units.size(); ++at) {
    const char32_t unit = units[at];
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < units.size() && units[at + 1] >= 0xDC00 &&
        units[at + 1] <= 0xDFFF) {
      out += 0x10000 + ((unit - 0xD800) << 10) + (units[++at] - 0xDC00);
    } else {
      out += unit;
    }
  }
  return out;
}

// The UTF-8 of `text`; nothing when it holds a surrogate, which no UTF-8 can stand for.
inline std::optional<std::string> toUtf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (isSurrogate(c) || c > 0x10FFFF) return std::nullopt;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` and the code point it
// stands for, or a length of 0.
inline size_t decodeUtf8(std::string_view bytes, char32_t& point) {
  if (bytes.empty()) return 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  if (lead < 0x80) {
    length = 1, point = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07;
  }
  if (length == 0 || length > bytes.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(k) & 0x3F);
  }
  if (length == 3 && (point < 0x800 || isSurrogate(point))) return 0;
  if (length == 4 && (point < 0x10000 || point > 0x10FFFF)) return 0;
  return length;
}

// `bytes` with every byte at which no well-formed UTF-8 sequence starts replaced by U+FFFD.
inline std::string replaceIllFormed(std::string_view bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    char32_t point = 0;
    if (const size_t length = decodeUtf8(bytes.substr(at), point); length > 0) {
      out.append(bytes, at, length);
      at += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++at;
    }
  }
  return out;
}

class Reader {
 public:
  Reader(std::string_view text, Options options) : text_(text), options_(options) {}

  // The value if the whole text is exactly one JSON value, else nothing.
  std::optional<Value> read() {
    Value value;
    skipSpace();
    if (!readValue(value, 0)) return std::nullopt;
    skipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

  // One JSON string, quotes and all, and nothing else.
  std::optional<std::u32string> readString() {
    std::u32string out;
    if (!readString(out) || at_ != text_.size()) return std::nullopt;
    return out;
  }

 private:
  static constexpr int maxDepth = 64;

  void skipSpace() {
    if (options_.compact) return;
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool takeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool readValue(Value& value, int depth) {
    if (depth > maxDepth || at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return readObject(value, depth);
    if (c == '[') return readArray(value, depth);
    if (c == '"') {
      value.kind = Value::Kind::String;
      return readString(value.string);
    }
    if (takeWord("null")) return true;
    if (takeWord("true")) {
      value.kind = Value::Kind::Bool;
      value.boolean = true;
      return true;
    }
    if (takeWord("false")) {
      value.kind = Value::Kind::Bool;
      return true;
    }
    value.kind = Value::Kind::Number;
    return readNumber(value.number);
  }

  // The number grammar of RFC 8259.
  bool readNumber(std::string& out) {
    const size_t start = at_;
    const auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (digits() == 0) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return false;
    }
    out.assign(text_, start, at_ - start);
    return true;
  }

  bool readArray(Value& value, int depth) {
    value.kind = Value::Kind::Array;
    ++at_;
    if (take(']')) return true;
    do {
      value.items.emplace_back();
      skipSpace();
      if (!readValue(value.items.back(), depth + 1)) return false;
    } while (take(','));
    return take(']');
  }

  bool readObject(Value& value, int depth) {
    value.kind = Value::Kind::Object;
    ++at_;
    if (take('}')) return true;
    do {
      skipSpace();
      std::u32string key;
      if (!readString(key) || !take(':')) return false;
      value.keys.push_back(std::move(key));
      value.items.emplace_back();
      skipSpace();
      if (!readValue(value.items.back(), depth + 1)) return false;
    } while (take(','));
    return take('}');
  }

  bool readHex4(char32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      const int digit = at_ < text_.size() ? hexValue(static_cast<unsigned char>(text_[at_])) : -1;
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }

  bool readString(std::u32string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    std::u32string units;  // escapes give UTF-16 code units, joined at the end
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        out = joinSurrogatePairs(units);
        if (options_.strict) {
          for (const char32_t point : out) {
            if (isSurrogate(point)) return false;
          }
        }
        return true;
      }
      if (c < 0x20 && options_.strict) return false;
      if (c != '\\') {
        char32_t point = 0;
        const size_t length = decodeUtf8(text_.substr(at_), point);
        if (length == 0) {
          if (options_.strict) return false;
          point = c;  // a lenient reading takes a stray byte as what it would be in Latin-1
        }
        at_ += length == 0 ? 1 : length;
        units += point;
        continue;
      }
      if (at_ + 1 >= text_.size()) return false;
      const char escaped = text_[at_ + 1];
      at_ += 2;
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          units += static_cast<char32_t>(escaped);
          break;
        case 'b':
          units += U'\b';
          break;
        case 'f':
          units += U'\f';
          break;
        case 'n':
          units += U'\n';
          break;
        case 'r':
          units += U'\r';
          break;
        case 't':
          units += U'\t';
          break;
        case 'u': {
          char32_t unit = 0;
          if (!readHex4(unit)) return false;
          units += unit;
          break;
        }
        default:
          if (options_.strict) return false;
          units += static_cast<char32_t>(static_cast<unsigned char>(escaped));
      }
    }
    return false;
  }

  std::string_view text_;
  Options options_;
  size_t at_ = 0;
};

inline std::optional<Value> read(std::string_view text, Options options = {}) {
  return Reader(text, options).read();
}

inline std::optional<std::u32string> readString(std::string_view quoted, Options options = {}) {
  return Reader(quoted, options).readString();
}

}  // namespace testsupport::json
