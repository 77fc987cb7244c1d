// The tokenizer against the html5lib tokenizer suite, and what the suite does not cover: bytes
// that are not UTF-8, line break normalisation everywhere, very long tokens.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "html/tokenizer.h"

namespace {

using html::Arena;
using html::Token;
using html::Tokenizer;
using html::TokenKind;

// The tokens as one line each, adjacent text joined, so that whole outputs compare at once.
std::string describeBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '\\' || byte == '|') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

class TokenLog {
 public:
  void doctype(std::optional<std::string> name, std::optional<std::string> publicId,
               std::optional<std::string> systemId, bool correct) {
    auto field = [](const std::optional<std::string>& value) {
      return value ? "\"" + describeBytes(*value) + "\"" : std::string("null");
    };
    add("DOCTYPE|" + field(name) + "|" + field(publicId) + "|" + field(systemId) +
        (correct ? "|correct" : "|quirks"));
  }
  void startTag(std::string_view name,
                const std::vector<std::pair<std::string, std::string>>& attributes,
                bool selfClosing) {
    std::string line = "StartTag|" + describeBytes(name);
    for (const auto& [attributeName, value] : attributes) {
      line += "|" + describeBytes(attributeName) + "=" + describeBytes(value);
    }
    add(line + (selfClosing ? "|/" : ""));
  }
  void endTag(std::string_view name) { add("EndTag|" + describeBytes(name)); }
  void comment(std::string_view data) { add("Comment|" + describeBytes(data)); }
  void characters(std::string_view data) {
    if (!lines_.empty() && lines_.back().starts_with("Character|")) {
      lines_.back() += describeBytes(data);
    } else {
      add("Character|" + describeBytes(data));
    }
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  std::vector<std::string> lines_;
};

std::vector<std::string> tokenize(std::string_view input, Tokenizer::State state,
                                  std::optional<std::string> lastStartTag = std::nullopt) {
  Arena arena;
  Tokenizer tokenizer(input, arena);
  tokenizer.switchTo(state);
  if (lastStartTag) tokenizer.setLastStartTagName(*lastStartTag);
  TokenLog log;
  for (size_t count = 0; count <= input.size() + 1; ++count) {
    const Token token = tokenizer.next();
    switch (token.kind) {
      case TokenKind::Doctype:
        log.doctype(token.hasName ? std::optional<std::string>(token.name) : std::nullopt,
                    token.hasPublicId ? std::optional<std::string>(token.publicId) : std::nullopt,
                    token.hasSystemId ? std::optional<std::string>(token.systemId) : std::nullopt,
                    !token.forceQuirks);
        break;
      case TokenKind::StartTag: {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const auto& attribute : token.attributes) {
          attributes.emplace_back(attribute.name, attribute.value);
        }
        log.startTag(token.name, attributes, token.selfClosing);
        break;
      }
      case TokenKind::EndTag:
        log.endTag(token.name);
        break;
      case TokenKind::Comment:
        log.comment(token.data);
        break;
      case TokenKind::Characters:
        log.characters(token.data);
        break;
      case TokenKind::EndOfFile:
        return log.lines();
    }
  }
  ADD_FAILURE() << "more tokens than input bytes, no end of file";
  return log.lines();
}

std::vector<std::string> tokenize(std::string_view input) {
  return tokenize(input, Tokenizer::State::Data);
}

// A small JSON reader: strings keep UTF-16 code units, lone surrogates included, so that the
// cases whose input cannot be bytes can be told apart.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::u32string string;
  std::vector<Json> items;  // an array's items; an object's values, in the order of `keys`
  std::vector<std::u32string> keys;

  const Json* member(std::u32string_view name) const {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == name) return &items[i];
    }
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<Json> read() {
    Json value;
    if (!readValue(value)) return std::nullopt;
    skipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skipSpace() {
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

  bool readValue(Json& value) {
    skipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return readObject(value);
    if (c == '[') return readArray(value);
    if (c == '"') {
      value.kind = Json::Kind::String;
      return readString(value.string);
    }
    if (takeWord("null")) return true;
    if (takeWord("true")) {
      value.kind = Json::Kind::Bool;
      value.boolean = true;
      return true;
    }
    if (takeWord("false")) {
      value.kind = Json::Kind::Bool;
      return true;
    }
    value.kind = Json::Kind::Number;
    const size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view("+-.0123456789eE").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    return at_ > start;
  }

  bool readArray(Json& value) {
    value.kind = Json::Kind::Array;
    ++at_;
    if (take(']')) return true;
    do {
      value.items.emplace_back();
      if (!readValue(value.items.back())) return false;
    } while (take(','));
    return take(']');
  }

  bool readObject(Json& value) {
    value.kind = Json::Kind::Object;
    ++at_;
    if (take('}')) return true;
    do {
      skipSpace();
      std::u32string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !readString(key) || !take(':')) return false;
      value.keys.push_back(std::move(key));
      value.items.emplace_back();
      if (!readValue(value.items.back())) return false;
    } while (take(','));
    return take('}');
  }

  bool readString(std::u32string& out) {
    ++at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        out = joinSurrogatePairs(out);
        return true;
      }
      if (c == '\\') {
        if (at_ + 1 >= text_.size()) return false;
        const char escaped = text_[at_ + 1];
        at_ += 2;
        switch (escaped) {
          case 'n':
            out += U'\n';
            break;
          case 't':
            out += U'\t';
            break;
          case 'r':
            out += U'\r';
            break;
          case 'b':
            out += U'\b';
            break;
          case 'f':
            out += U'\f';
            break;
          case 'u': {
            char32_t unit = 0;
            for (int i = 0; i < 4; ++i, ++at_) {
              const int digit = at_ < text_.size() ? hexValue(text_[at_]) : -1;
              if (digit < 0) return false;
              unit = unit * 16 + static_cast<char32_t>(digit);
            }
            out += unit;
            break;
          }
          default:
            out += static_cast<char32_t>(escaped);
        }
        continue;
      }
      out += readUtf8();
    }
    return false;
  }

  char32_t readUtf8() {
    const auto lead = static_cast<unsigned char>(text_[at_++]);
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t value = lead & (0x3F >> extra);
    for (int i = 0; i < extra && at_ < text_.size(); ++i) {
      value = (value << 6) | (static_cast<unsigned char>(text_[at_++]) & 0x3F);
    }
    return value;
  }

 public:
  static int hexValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
  }

  static std::u32string joinSurrogatePairs(std::u32string_view units) {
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

  // The second round of unescaping of "doubleEscaped" cases: each \uXXXX becomes its code unit.
  static std::u32string unescapeCodeUnits(std::u32string_view text) {
    std::u32string units;
    for (size_t at = 0; at < text.size();) {
      char32_t unit = 0;
      bool escape = at + 6 <= text.size() && text[at] == U'\\' && text[at + 1] == U'u';
      for (size_t i = at + 2; escape && i < at + 6; ++i) {
        const int digit = hexValue(text[i]);
        escape = digit >= 0;
        unit = unit * 16 + static_cast<char32_t>(digit);
      }
      if (escape) {
        units += unit;
        at += 6;
      } else {
        units += text[at++];
      }
    }
    return joinSurrogatePairs(units);
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// UTF-8 of `text`; nothing when it holds a lone surrogate, which no bytes can stand for.
std::optional<std::string> toUtf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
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

// Cases that cannot apply to a tokenizer of bytes, by file and description.
const std::map<std::string, std::string>& notApplicable() {
  static const std::map<std::string, std::string> cases = {
      {"unicodeCharsProblematic.test: Invalid Unicode character U+DFFF",
       "the input is a lone surrogate, which no UTF-8 bytes can be"},
      {"unicodeCharsProblematic.test: Invalid Unicode character U+D800",
       "the input is a lone surrogate, which no UTF-8 bytes can be"},
      {"unicodeCharsProblematic.test: Invalid Unicode character U+DFFF with valid preceding "
       "character",
       "the input holds a lone surrogate, which no UTF-8 bytes can be"},
      {"unicodeCharsProblematic.test: Invalid Unicode character U+D800 with valid following "
       "character",
       "the input holds a lone surrogate, which no UTF-8 bytes can be"},
      // The file's cases are for a tokenizer that coerces its output to XML, which the HTML
      // Standard's tokenizer does not do.
      {"xmlViolation.test: Non-XML character", "XML coercion, not the HTML Standard's output"},
      {"xmlViolation.test: Non-XML space", "XML coercion, not the HTML Standard's output"},
      {"xmlViolation.test: Double hyphen in comment",
       "XML coercion, not the HTML Standard's output"},
      {"xmlViolation.test: FF between attributes", "XML coercion, not the HTML Standard's output"},
  };
  return cases;
}

std::optional<Tokenizer::State> stateNamed(std::u32string_view name) {
  if (name == U"Data state") return Tokenizer::State::Data;
  if (name == U"PLAINTEXT state") return Tokenizer::State::Plaintext;
  if (name == U"RCDATA state") return Tokenizer::State::Rcdata;
  if (name == U"RAWTEXT state") return Tokenizer::State::Rawtext;
  if (name == U"Script data state") return Tokenizer::State::ScriptData;
  if (name == U"CDATA section state") return Tokenizer::State::CdataSection;
  return std::nullopt;
}

struct SuiteCase {
  std::string name;
  std::optional<std::string> input;  // nothing when the input cannot be bytes
  std::vector<Tokenizer::State> states;
  std::optional<std::string> lastStartTag;
  std::optional<std::vector<std::string>> expected;
};

std::optional<std::string> textOf(const Json& value, bool doubleEscaped) {
  return toUtf8(doubleEscaped ? JsonReader::unescapeCodeUnits(value.string) : value.string);
}

// The expected tokens in TokenLog's lines; nothing if the output is malformed or not bytes.
std::optional<std::vector<std::string>> expectedTokens(const Json& output, bool doubleEscaped) {
  TokenLog log;
  for (const Json& token : output.items) {
    const auto& fields = token.items;
    if (fields.size() < 2 || fields[0].kind != Json::Kind::String) return std::nullopt;
    auto text = [&](size_t index) -> std::optional<std::string> {
      if (index >= fields.size() || fields[index].kind != Json::Kind::String) return std::nullopt;
      return textOf(fields[index], doubleEscaped);
    };
    const std::u32string& kind = fields[0].string;
    if (kind == U"DOCTYPE" && fields.size() == 5) {
      log.doctype(text(1), text(2), text(3), fields[4].boolean);
    } else if (kind == U"StartTag" && fields.size() >= 3) {
      std::vector<std::pair<std::string, std::string>> attributes;
      for (size_t i = 0; i < fields[2].keys.size(); ++i) {
        const std::u32string& name = fields[2].keys[i];
        const Json& value = fields[2].items[i];
        auto nameBytes = toUtf8(doubleEscaped ? JsonReader::unescapeCodeUnits(name) : name);
        auto valueBytes = textOf(value, doubleEscaped);
        if (!nameBytes || !valueBytes) return std::nullopt;
        attributes.emplace_back(*nameBytes, *valueBytes);
      }
      log.startTag(text(1).value_or(""), attributes, fields.size() > 3 && fields[3].boolean);
    } else if (kind == U"EndTag") {
      log.endTag(text(1).value_or(""));
    } else if (kind == U"Comment") {
      log.comment(text(1).value_or(""));
    } else if (kind == U"Character") {
      auto data = text(1);
      if (!data) return std::nullopt;
      log.characters(*data);
    } else {
      return std::nullopt;
    }
  }
  return log.lines();
}

std::vector<SuiteCase> readSuiteFile(const std::filesystem::path& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  const std::optional<Json> document = JsonReader(contents.str()).read();
  if (!document) {
    error = "cannot read the JSON";
    return {};
  }
  std::vector<SuiteCase> cases;
  std::vector<const Json*> tests;
  for (const std::u32string_view list : {U"tests", U"xmlViolationTests"}) {
    if (const Json* found = document->member(list)) {
      for (const Json& test : found->items) tests.push_back(&test);
    }
  }
  for (const Json* testPointer : tests) {
    const Json& test = *testPointer;
    SuiteCase suiteCase;
    const Json* description = test.member(U"description");
    const Json* input = test.member(U"input");
    const Json* output = test.member(U"output");
    if (!description || !input || !output) {
      error = "a case without description, input or output";
      return {};
    }
    const Json* doubleEscapedFlag = test.member(U"doubleEscaped");
    const bool doubleEscaped = doubleEscapedFlag && doubleEscapedFlag->boolean;
    suiteCase.name = path.filename().string() + ": " + toUtf8(description->string).value_or("?");
    suiteCase.input = textOf(*input, doubleEscaped);
    suiteCase.expected = expectedTokens(*output, doubleEscaped);
    if (const Json* states = test.member(U"initialStates")) {
      for (const Json& state : states->items) {
        const auto named = stateNamed(state.string);
        if (!named) {
          error = suiteCase.name + ": unknown initial state";
          return {};
        }
        suiteCase.states.push_back(*named);
      }
    } else {
      suiteCase.states.push_back(Tokenizer::State::Data);
    }
    if (const Json* lastStartTag = test.member(U"lastStartTag")) {
      suiteCase.lastStartTag = toUtf8(lastStartTag->string);
    }
    cases.push_back(std::move(suiteCase));
  }
  return cases;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  " + line + "\n";
  return out;
}

TEST(Html5libTokenizerSuite, PassesEveryApplicableCase) {
  const char* fromEnvironment = std::getenv("HTML5LIB_TESTS_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(fromEnvironment ? fromEnvironment : HTML5LIB_TESTS_DEFAULT_DIR) /
      "tokenizer";
  if (!std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "no html5lib tokenizer suite at " << folder;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  size_t failures = 0;
  for (const auto& path : files) {
    std::string error;
    const std::vector<SuiteCase> cases = readSuiteFile(path, error);
    ASSERT_TRUE(error.empty()) << path << ": " << error;
    size_t passed = 0;
    size_t runs = 0;
    size_t skipped = 0;
    for (const SuiteCase& suiteCase : cases) {
      if (notApplicable().contains(suiteCase.name)) {
        skipped += suiteCase.states.size();
        continue;
      }
      if (!suiteCase.input || !suiteCase.expected) {
        ADD_FAILURE() << suiteCase.name << ": input or output is not bytes, yet not listed";
        continue;
      }
      for (const Tokenizer::State state : suiteCase.states) {
        ++runs;
        const auto actual = tokenize(*suiteCase.input, state, suiteCase.lastStartTag);
        if (actual == *suiteCase.expected) {
          ++passed;
        } else if (++failures <= 50) {
          ADD_FAILURE() << suiteCase.name << " (state " << static_cast<int>(state)
                        << ")\ninput: " << describeBytes(*suiteCase.input) << "\nexpected:\n"
                        << joined(*suiteCase.expected) << "actual:\n"
                        << joined(actual);
        }
      }
    }
    std::printf("%-30s %5zu of %5zu passed, %zu not applicable\n", path.filename().c_str(), passed,
                runs, skipped);
    EXPECT_EQ(passed, runs) << path.filename();
  }
  EXPECT_EQ(failures, 0u);
}

using Lines = std::vector<std::string>;

TEST(HtmlTokenizer, BytesThatAreNotUtf8PassThroughUnchanged) {
  for (const std::string bad : {"\xFF", "\xC0\xAF", "\xE2\x82", "\x80\x80\x80\x80"}) {
    const std::string input = "<T" + bad + "g A" + bad + "=\"v" + bad + "\" b=u" + bad + ">x" +
                              bad + "<!--c" + bad + "--><!DOCTYPE n" + bad + ">" + "<?p" + bad +
                              ">";
    const std::string shown = describeBytes(bad);
    EXPECT_EQ(tokenize(input),
              (Lines{"StartTag|t" + shown + "g|a" + shown + "=v" + shown + "|b=u" + shown,
                     "Character|x" + shown, "Comment|c" + shown,
                     "DOCTYPE|\"n" + shown + "\"|null|null|correct", "Comment|?p" + shown}))
        << shown;
  }
}

TEST(HtmlTokenizer, CarriageReturnsBecomeLineFeedsEverywhere) {
  using State = Tokenizer::State;
  const struct {
    std::string input;
    State state;
    Lines expected;
  } cases[] = {
      {"a\r\nb\rc\r\r\nd\r", State::Data, {"Character|a\\x0Ab\\x0Ac\\x0A\\x0Ad\\x0A"}},
      {"<a\rx='1\r\n2'\ry=3\r>", State::Data, {"StartTag|a|x=1\\x0A2|y=3"}},
      {"<a x=\"\r\"><b\r\n/>", State::Data, {"StartTag|a|x=\\x0A", "StartTag|b|/"}},
      {"<!--a\r\nb\r-->", State::Data, {"Comment|a\\x0Ab\\x0A"}},
      {"<!DOCTYPE\rhtml\rPUBLIC\r\"p\r\"\r\n'\rs'>",
       State::Data,
       {"DOCTYPE|\"html\"|\"p\\x0A\"|\"\\x0As\"|correct"}},
      {"a\r\n</x\r>", State::Rcdata, {"Character|a\\x0A</x\\x0A>"}},
      {"a\r</x\r>", State::Rawtext, {"Character|a\\x0A</x\\x0A>"}},
      {"<!--\r\n-->\r", State::ScriptData, {"Character|<!--\\x0A-->\\x0A"}},
      {"a\rb", State::Plaintext, {"Character|a\\x0Ab"}},
      {"a\r\n]]>", State::CdataSection, {"Character|a\\x0A"}},
      // A character reference to CR is not input, so it stays a CR.
      {"&#13;<a x='&#xD;'>", State::Data, {"Character|\\x0D", "StartTag|a|x=\\x0D"}},
  };
  for (const auto& [input, state, expected] : cases) {
    EXPECT_EQ(tokenize(input, state), expected) << describeBytes(input);
  }
}

TEST(HtmlTokenizer, NulBytesComeAsCharactersOfTheirOwn) {
  Arena arena;
  Tokenizer tokenizer(std::string_view("a\0\0b<p>\0", 8), arena);
  std::vector<std::string> texts;
  for (Token token = tokenizer.next(); token.kind != TokenKind::EndOfFile;
       token = tokenizer.next()) {
    if (token.kind == TokenKind::Characters) texts.emplace_back(token.data);
  }
  EXPECT_EQ(texts, (Lines{"a", std::string(2, '\0'), "b", std::string(1, '\0')}));
}

TEST(HtmlTokenizer, RemembersItsLastStartTagForEndTagsInText) {
  Arena arena;
  Tokenizer tokenizer("<title>a</b></title>", arena);
  EXPECT_EQ(tokenizer.next().name, "title");
  tokenizer.switchTo(Tokenizer::State::Rcdata);
  EXPECT_EQ(tokenizer.next().data, "a</b>");
  const Token end = tokenizer.next();
  EXPECT_EQ(end.kind, TokenKind::EndTag);
  EXPECT_EQ(end.name, "title");
  EXPECT_EQ(tokenizer.next().kind, TokenKind::EndOfFile);
  EXPECT_EQ(tokenizer.next().kind, TokenKind::EndOfFile);
}

TEST(HtmlTokenizer, CdataSectionsOpenOnlyInForeignContent) {
  {
    Arena arena;
    Tokenizer tokenizer("a<![CDATA[<b>]]]><i>", arena);
    // The text before the section comes first, so the tree builder can say where it stands.
    EXPECT_EQ(tokenizer.next().data, "a");
    tokenizer.setForeignContent(true);
    const Token section = tokenizer.next();
    EXPECT_EQ(section.kind, TokenKind::Characters);
    EXPECT_EQ(section.data, "<b>]");
    EXPECT_EQ(tokenizer.next().name, "i");
  }
  EXPECT_EQ(tokenize("<![CDATA[<b>]]>"), (Lines{"Comment|[CDATA[<b", "Character|]]>"}));
}

TEST(HtmlTokenizer, DropsLaterDuplicateAttributesAndEndTagAttributes) {
  EXPECT_EQ(tokenize("<a x=1 X=2 y=3 x=4></a x=5 />"), (Lines{"StartTag|a|x=1|y=3", "EndTag|a"}));
  // Past a few attributes, duplicates are found through a set.
  std::string input = "<a";
  std::string expected = "StartTag|a";
  for (int i = 0; i < 40; ++i) {
    input += " n" + std::to_string(i) + "=" + std::to_string(i);
    expected += "|n" + std::to_string(i) + "=" + std::to_string(i);
  }
  for (int i = 0; i < 40; i += 3) input += " N" + std::to_string(i) + "=dropped";
  input += " last=1>";
  EXPECT_EQ(tokenize(input), (Lines{expected + "|last=1"}));
}

TEST(HtmlTokenizer, LongTokensNeedNoCopies) {
  const std::string text(10 << 20, 'x');
  const std::string value(1 << 20, 'v');
  const std::string page = text + "<a href=\"" + value + "\"><!--" + value + "-->" + text;
  Arena arena;
  Tokenizer tokenizer(page, arena);
  const Token first = tokenizer.next();
  EXPECT_EQ(first.data.data(), page.data());
  EXPECT_EQ(first.data.size(), text.size());
  const Token tag = tokenizer.next();
  ASSERT_EQ(tag.attributes.size(), 1u);
  EXPECT_EQ(tag.attributes[0].value, value);
  EXPECT_EQ(tokenizer.next().data, value);
  EXPECT_EQ(tokenizer.next().data.size(), text.size());
  EXPECT_EQ(tokenizer.next().kind, TokenKind::EndOfFile);
}

TEST(HtmlTokenizer, LongRunsOfMarkupStayFlat) {
  // Every kind of long run walks the input in a loop, never by nesting.
  const size_t count = 1 << 20;
  std::string references;
  for (size_t i = 0; i < count / 8; ++i) references += "&amp;&lt";
  const std::string page = references + "<" + std::string(count, 'b') + " " +
                           std::string(count, 'c') + "='" + std::string(count, '&') + "'>";
  Arena arena;
  Tokenizer tokenizer(page, arena);
  EXPECT_EQ(tokenizer.next().data.size(), count / 4);
  const Token tag = tokenizer.next();
  EXPECT_EQ(tag.name.size(), count);
  ASSERT_EQ(tag.attributes.size(), 1u);
  EXPECT_EQ(tag.attributes[0].value.size(), count);
}

}  // namespace
