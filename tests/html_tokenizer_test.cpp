// The tokenizer against the html5lib tokenizer suite, each case a test of its own
// (Tokenizer/Html5libTokenizer.Case/<file>_test_<index>), and what the suite does not cover:
// bytes that are not UTF-8, line break normalisation everywhere, very long tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "html/tokenizer.h"
#include "support/html5lib_suite.h"
#include "support/json_reader.h"

namespace {

using html::Arena;
using html::Token;
using html::Tokenizer;
using html::TokenKind;

// The tokens as one line each, adjacent text joined, so that whole outputs compare at once.
std::string describeBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Without the cast a byte such as 0xFF would be negative where char is signed: it would pass
    // the test for control bytes below and print with more than two digits.
    const auto byte = static_cast<unsigned char>(c);
    // The bar separates the fields of a line and the backslash starts an escape, so both are
    // escaped too: a bar in the data comes out as \x7C. Bytes from 0x80 up stay as they are, valid
    // UTF-8 or not.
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

// Both sides of a suite comparison go through this class, the tokenizer's output in tokenize() and
// the suite's JSON in expectedTokens(), so that a difference between two lines is a difference
// between tokens and not between formats.
class TokenLog {
 public:
  void doctype(std::optional<std::string> name, std::optional<std::string> publicId,
               std::optional<std::string> systemId, bool correct) {
    // The quotes tell an empty field, shown as "", from one that is absent, shown as null. A plain
    // HTML doctype gives DOCTYPE|"html"|null|null|correct.
    auto field = [](const std::optional<std::string>& value) {
      return value ? "\"" + describeBytes(*value) + "\"" : std::string("null");
    };
    add("DOCTYPE|" + field(name) + "|" + field(publicId) + "|" + field(systemId) +
        (correct ? "|correct" : "|quirks"));
  }
  // Attributes are written in the order given, so two tags with the same attributes in another
  // order compare as different.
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
  void processingInstruction(std::string_view target, std::string_view data) {
    add("ProcessingInstruction|" + describeBytes(target) + "|" + describeBytes(data));
  }
  // The tokenizer may cut a run of text into several tokens, where the suite has one. Text that
  // follows text is therefore appended to the last line: the tokens a, two NULs and b become
  // Character|a\x00\x00b. A token of another kind in between starts a new line.
  void characters(std::string_view data) {
    if (!lines_.empty() && lines_.back().starts_with("Character|")) {
      lines_.back() += describeBytes(data);
    } else {
      add("Character|" + describeBytes(data));
    }
  }
  // The reference lives as long as the log; tokenize() and expectedTokens() return a copy of the
  // lines, since their log is local.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  std::vector<std::string> lines_;
};

// Runs a fresh tokenizer over the whole input and returns its tokens as TokenLog lines. The state
// and the last start tag name have to be set before the first call of next(). Without that name,
// an end tag in the RCDATA or RAWTEXT state has nothing to match and comes out as text.
std::vector<std::string> tokenize(std::string_view input, Tokenizer::State state,
                                  std::optional<std::string> lastStartTag = std::nullopt) {
  Arena arena;
  Tokenizer tokenizer(input, arena);
  tokenizer.switchTo(state);
  if (lastStartTag) tokenizer.setLastStartTagName(*lastStartTag);
  TokenLog log;
  // Allows one token for each input byte, one for the end of file and one to spare, so that a
  // tokenizer that stops advancing fails the test instead of hanging it. For an empty input that
  // is two calls.
  for (size_t count = 0; count <= input.size() + 1; ++count) {
    const Token token = tokenizer.next();
    switch (token.kind) {
      case TokenKind::Doctype:
        // The has flags decide, not the length of the text: a public identifier that is present
        // but empty must show as "" and not as null. The last argument is negated because the log,
        // like the suite, records correctness and the token records quirks.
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
      case TokenKind::ProcessingInstruction:
        log.processingInstruction(token.name, token.data);
        break;
      case TokenKind::Characters:
        log.characters(token.data);
        break;
      // The end of file leaves no line of its own; it only ends the loop.
      case TokenKind::EndOfFile:
        return log.lines();
    }
  }
  // ADD_FAILURE marks the running test as failed but does not leave the function, so the lines
  // gathered so far still reach the caller's message.
  ADD_FAILURE() << "more tokens than input bytes, no end of file";
  return log.lines();
}

std::vector<std::string> tokenize(std::string_view input) {
  return tokenize(input, Tokenizer::State::Data);
}

namespace json = testsupport::json;
namespace suite = testsupport::html5lib;

// The second round of unescaping of "doubleEscaped" cases: each \uXXXX becomes its code unit.
std::u32string unescapeCodeUnits(std::u32string_view text) {
  std::u32string units;
  // The loop has no step of its own: an escape moves on by six characters, anything else by one.
  for (size_t at = 0; at < text.size();) {
    char32_t unit = 0;
    // An escape needs all six characters, so a backslash and u too near the end of the text are
    // copied as they stand.
    bool escape = at + 6 <= text.size() && text[at] == U'\\' && text[at + 1] == U'u';
    for (size_t i = at + 2; escape && i < at + 6; ++i) {
      const int digit = json::hexValue(text[i]);
      escape = digit >= 0;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    if (escape) {
      units += unit;
      at += 6;
    } else {
      // Only one character is copied, so that the search for an escape resumes right behind a
      // backslash that did not start one.
      units += text[at++];
    }
  }
  return json::joinSurrogatePairs(units);
}

// Cases that do not apply, with why: a tokenizer of bytes cannot be given a lone surrogate, and
// some cases predate the HTML Standard's processing instructions.
const suite::NotApplicable& notApplicable() {
  // Read at the first call and kept for the whole run, so that each test case can look itself up
  // without reading the file again.
  static const suite::NotApplicable list =
      suite::readNotApplicable(TEST_FIXTURES_DIR "/tokenizer/not-applicable.txt");
  return list;
}

// A name outside this list gives nothing, which readSuiteFile() turns into an error of the case
// rather than running it in some default state.
std::optional<Tokenizer::State> stateNamed(std::u32string_view name) {
  if (name == U"Data state") return Tokenizer::State::Data;
  if (name == U"PLAINTEXT state") return Tokenizer::State::Plaintext;
  if (name == U"RCDATA state") return Tokenizer::State::Rcdata;
  if (name == U"RAWTEXT state") return Tokenizer::State::Rawtext;
  if (name == U"Script data state") return Tokenizer::State::ScriptData;
  if (name == U"CDATA section state") return Tokenizer::State::CdataSection;
  return std::nullopt;
}

// One case of the suite, ready to run. A case that could not be read is kept with its error set,
// so that it shows up as a failing test instead of going missing; its other fields may then be
// empty.
struct SuiteCase {
  std::string testName;              // <file>_test_<index>
  std::string key;                   // <file>:<index>, as the not-applicable list names it
  std::string name;                  // <file>: <description>
  std::string error;                 // what made the case unreadable, if anything did
  std::optional<std::string> input;  // nothing when the input cannot be bytes
  // The input is tokenized anew for each of these, against the same expected tokens.
  std::vector<Tokenizer::State> states;
  std::optional<std::string> lastStartTag;
  // Nothing when the output was malformed or cannot be written as UTF-8; an output without tokens
  // is an empty list instead.
  std::optional<std::vector<std::string>> expected;
};

// Unescaping has to come before the conversion to UTF-8, as it works on code units and may produce
// surrogates that need joining.
std::optional<std::string> textOf(const json::Value& value, bool doubleEscaped) {
  return json::toUtf8(doubleEscaped ? unescapeCodeUnits(value.string) : value.string);
}

// The expected tokens in TokenLog's lines; nothing if the output is malformed or not bytes.
std::optional<std::vector<std::string>> expectedTokens(const json::Value& output,
                                                       bool doubleEscaped) {
  TokenLog log;
  for (const json::Value& token : output.items) {
    const auto& fields = token.items;
    // Each kind handled below has its name first and at least one field after it, so a shorter
    // entry is malformed.
    if (fields.size() < 2 || fields[0].kind != json::Value::Kind::String) return std::nullopt;
    // Gives nothing for a field that is absent, is not a string or does not convert. The callers
    // differ in what they make of that: a doctype logs null, tags and comments take empty text,
    // and character data gives up the whole output.
    auto text = [&](size_t index) -> std::optional<std::string> {
      if (index >= fields.size() || fields[index].kind != json::Value::Kind::String)
        return std::nullopt;
      return textOf(fields[index], doubleEscaped);
    };
    const std::u32string& kind = fields[0].string;
    // The five fields are the kind, the name, the public and system identifiers, and whether the
    // doctype is correct.
    if (kind == U"DOCTYPE" && fields.size() == 5) {
      log.doctype(text(1), text(2), text(3), fields[4].boolean);
    } else if (kind == U"StartTag" && fields.size() >= 3) {
      std::vector<std::pair<std::string, std::string>> attributes;
      // The third field is an object whose keys and items run in parallel: the value of keys[i] is
      // items[i].
      for (size_t i = 0; i < fields[2].keys.size(); ++i) {
        const std::u32string& name = fields[2].keys[i];
        const json::Value& value = fields[2].items[i];
        // Attribute names are escaped like values, but a key is a bare string and not a
        // json::Value, so textOf() cannot take it.
        auto nameBytes = json::toUtf8(doubleEscaped ? unescapeCodeUnits(name) : name);
        auto valueBytes = textOf(value, doubleEscaped);
        if (!nameBytes || !valueBytes) return std::nullopt;
        attributes.emplace_back(*nameBytes, *valueBytes);
      }
      // The self-closing flag is an optional fourth field; when it is left out the tag counts as
      // not self-closing.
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
      // Reached by an unknown kind and also by a DOCTYPE or StartTag with the wrong number of
      // fields.
      return std::nullopt;
    }
  }
  return log.lines();
}

// The cases of one file, named by their place in it. A file that cannot be read gives one case
// that says so.
std::vector<SuiteCase> readSuiteFile(const std::filesystem::path& path) {
  const std::string file = path.filename().string();
  const std::optional<json::Value> document = json::read(suite::readFile(path));
  if (!document) {
    // An early empty return would only make the suite smaller. A case numbered 0 with an error
    // makes the file fail by name.
    SuiteCase unreadable;
    unreadable.testName = suite::caseName(path, 0);
    unreadable.key = suite::caseKey(path, 0);
    unreadable.name = file;
    unreadable.error = "cannot read the JSON";
    return {unreadable};
  }
  // These point into document, which must stay alive and unchanged until the cases are built.
  std::vector<const json::Value*> tests;
  // The two lists are numbered as one: if the first holds 10 tests, the first test of the second
  // has index 10. Changing the order here would rename cases and detach them from the keys in the
  // not-applicable list.
  for (const std::u32string_view list : {U"tests", U"xmlViolationTests"}) {
    if (const json::Value* found = document->member(list)) {
      for (const json::Value& test : found->items) tests.push_back(&test);
    }
  }
  std::vector<SuiteCase> cases;
  for (const json::Value* testPointer : tests) {
    const json::Value& test = *testPointer;
    // The case is added before it is examined, so that its index is the size less one and a broken
    // case still uses up its number. The reference holds until the next emplace_back, which is in
    // the next round.
    SuiteCase& suiteCase = cases.emplace_back();
    suiteCase.testName = suite::caseName(path, cases.size() - 1);
    suiteCase.key = suite::caseKey(path, cases.size() - 1);
    const json::Value* description = test.member(U"description");
    const json::Value* input = test.member(U"input");
    const json::Value* output = test.member(U"output");
    if (!description || !input || !output) {
      suiteCase.name = file;
      suiteCase.error = "a case without description, input or output";
      continue;
    }
    const json::Value* doubleEscapedFlag = test.member(U"doubleEscaped");
    const bool doubleEscaped = doubleEscapedFlag && doubleEscapedFlag->boolean;
    // A description that does not convert to UTF-8 shows as a question mark; it serves messages
    // only, so the case still runs.
    suiteCase.name = file + ": " + json::toUtf8(description->string).value_or("?");
    suiteCase.input = textOf(*input, doubleEscaped);
    suiteCase.expected = expectedTokens(*output, doubleEscaped);
    if (const json::Value* states = test.member(U"initialStates")) {
      for (const json::Value& state : states->items) {
        const auto named = stateNamed(state.string);
        // The error stays set even if the other states are known, and the test then fails before
        // it runs any of them.
        if (!named) suiteCase.error = "unknown initial state";
        if (named) suiteCase.states.push_back(*named);
      }
    } else {
      // Only a case without the member gets the Data state by default.
      suiteCase.states.push_back(Tokenizer::State::Data);
    }
    if (const json::Value* lastStartTag = test.member(U"lastStartTag")) {
      suiteCase.lastStartTag = json::toUtf8(lastStartTag->string);
    }
  }
  return cases;
}

// The files are read once, at the first call, which comes when GoogleTest lists the parameters. A
// static inside the function is ready at that moment, whatever the order in which globals are set
// up.
const std::vector<SuiteCase>& suiteCases() {
  static const std::vector<SuiteCase> cases = [] {
    std::vector<SuiteCase> all;
    for (const auto& path : suite::files(suite::folder("tokenizer"), ".test")) {
      for (SuiteCase& suiteCase : readSuiteFile(path)) all.push_back(std::move(suiteCase));
    }
    return all;
  }();
  return cases;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  " + line + "\n";
  return out;
}

// GoogleTest finds this through the namespace of SuiteCase when it prints a parameter. Without it
// the value would be printed as raw bytes of the object.
void PrintTo(const SuiteCase& suiteCase, std::ostream* out) {
  *out << suiteCase.name;
}

class Html5libTokenizer : public testing::TestWithParam<SuiteCase> {};

// The order of the checks matters: a case that could not be read fails even if it is listed as not
// applicable, a listed one is skipped with its reason, and only then must input and expected
// tokens both exist.
TEST_P(Html5libTokenizer, Case) {
  const SuiteCase& suiteCase = GetParam();
  ASSERT_TRUE(suiteCase.error.empty()) << suiteCase.name << ": " << suiteCase.error;
  if (const auto found = notApplicable().reasons.find(suiteCase.key);
      found != notApplicable().reasons.end()) {
    GTEST_SKIP() << found->second;
  }
  // A fatal assertion, because the loop below dereferences both optionals.
  ASSERT_TRUE(suiteCase.input && suiteCase.expected)
      << suiteCase.name << ": input or output is not bytes, yet not listed";
  for (const Tokenizer::State state : suiteCase.states) {
    const auto actual = tokenize(*suiteCase.input, state, suiteCase.lastStartTag);
    // A mismatch does not end the test, so the remaining states of the case are still tried and
    // reported.
    EXPECT_EQ(actual, *suiteCase.expected)
        << suiteCase.name << " (state " << static_cast<int>(state)
        << ")\ninput: " << describeBytes(*suiteCase.input) << "\nexpected:\n"
        << joined(*suiteCase.expected) << "actual:\n"
        << joined(actual);
  }
}

// GoogleTest needs test names that are unique and made of letters, digits and underscores, so the
// names come from testName and not from the description.
INSTANTIATE_TEST_SUITE_P(Tokenizer, Html5libTokenizer, testing::ValuesIn(suiteCases()),
                         [](const testing::TestParamInfo<SuiteCase>& info) {
                           return info.param.testName;
                         });
// If the suite folder yields no cases, GoogleTest would report the parameterized test itself as a
// failure. This leaves the report to IsPresent, which says what is missing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Html5libTokenizer);

TEST(Html5libTokenizerSuite, IsPresent) {
  const std::filesystem::path folder = suite::folder("tokenizer");
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << suite::missing(folder);
  // The lower bound catches a suite that is there but of which only a fraction was read, which
  // would otherwise pass with few tests.
  EXPECT_GT(suiteCases().size(), 1000u) << "too few cases read from " << folder;
}

// A line of the list that names no case, or cannot be read, would leave nothing out unseen.
TEST(Html5libTokenizerSuite, NotApplicableListNamesItsCases) {
  EXPECT_EQ(notApplicable().malformed, std::vector<std::string>{});
  for (const auto& listed : notApplicable().reasons) {
    const std::string& key = listed.first;
    // A key that matches no case, say after the suite has renumbered a file, fails here instead of
    // lingering in the list.
    EXPECT_TRUE(std::any_of(suiteCases().begin(), suiteCases().end(),
                            [&](const SuiteCase& suiteCase) { return suiteCase.key == key; }))
        << key << " is in the list but not in the suite";
  }
}

using Lines = std::vector<std::string>;

// The bad sequences are a byte that UTF-8 never uses, an overlong form, a cut-off sequence and
// lone continuation bytes. Each is put into names, values, text, a comment and a doctype. The
// capitals around them still become lower case, and the last construct becomes a comment because
// its target meets a byte that no target may hold.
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
  // CR LF gives one line feed and a lone CR gives one too, so c\r\r\nd has two between its
  // letters. In the RCDATA and RAWTEXT rows no last start tag is set, so the end tag remains text
  // and its CR is normalised there as well.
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

// The suite predates processing instructions; the HTML Standard's states, case by case.
TEST(HtmlTokenizer, ProcessingInstructions) {
  using namespace std::string_literals;
  const struct {
    std::string input;
    Lines expected;
  } cases[] = {
      {"<?xml-ish Data?>", {"ProcessingInstruction|xml-ish|Data"}},  // the target's case kept
      {"<?T?d?>", {"ProcessingInstruction|T|?d"}},
      {"<?t \t\n ?\?x?\?>", {"ProcessingInstruction|t|??x?"}},
      {"<?t a > b?>", {"ProcessingInstruction|t|a ", "Character| b?>"}},
      {"<?t a\r\nb\rc\0d>"s, {"ProcessingInstruction|t|a\\x0Ab\\x0Ac\\x00d"}},
      {"<?_-9\r?>", {"ProcessingInstruction|_-9|"}},
      // Refused targets, and targets that stop at a byte no target may hold: bogus comments.
      {"<?xml version='1.0'?>", {"Comment|?xml version='1.0'?"}},
      {"<?XML-Stylesheet>", {"Comment|?XML-Stylesheet"}},
      {"<?>", {"Comment|?"}},
      {"<?9>", {"Comment|?9"}},
      {"<?a:b c>", {"Comment|?a:b c"}},
      {"<?a\0b>"s,
       {"Comment|?a\xEF\xBF\xBD"
        "b"}},
      {"<?a\xC3\xA9>", {"Comment|?a\xC3\xA9"}},
      // At the end of the input, nothing but the text before.
      {"x<?", {"Character|x"}},
      {"x<?t", {"Character|x"}},
      {"x<?t d?", {"Character|x"}},
      {"x<?t d", {"Character|x"}},
      {"x<?xml", {"Character|x"}},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(tokenize(input), expected) << describeBytes(input);
  }
  // The target and the data point into the input.
  const std::string page = "<?target " + std::string(1 << 20, 'd') + "?d?>";
  Arena arena;
  Tokenizer tokenizer(page, arena);
  const Token instruction = tokenizer.next();
  ASSERT_EQ(instruction.kind, TokenKind::ProcessingInstruction);
  // Equal pointers, not just equal text, show that nothing was copied. The target starts behind
  // the two bytes of <? and the data behind the nine bytes of the opening part.
  EXPECT_EQ(instruction.name.data(), page.data() + 2);
  EXPECT_EQ(instruction.data.data(), page.data() + 9);
  // Nine bytes before the data and the two of the closing ?> make 11; the question mark inside the
  // data does not end it and is counted.
  EXPECT_EQ(instruction.data.size(), page.size() - 11);
}

TEST(HtmlTokenizer, NulBytesComeAsCharactersOfTheirOwn) {
  Arena arena;
  // The explicit length of 8 keeps the NULs, the last one included; without it the view would end
  // at the first.
  Tokenizer tokenizer(std::string_view("a\0\0b<p>\0", 8), arena);
  std::vector<std::string> texts;
  for (Token token = tokenizer.next(); token.kind != TokenKind::EndOfFile;
       token = tokenizer.next()) {
    if (token.kind == TokenKind::Characters) texts.emplace_back(token.data);
  }
  // Checked on the raw tokens, since TokenLog would join them. Neighbouring NULs share one token,
  // apart from the text on either side.
  EXPECT_EQ(texts, (Lines{"a", std::string(2, '\0'), "b", std::string(1, '\0')}));
}

TEST(HtmlTokenizer, RemembersItsLastStartTagForEndTagsInText) {
  Arena arena;
  Tokenizer tokenizer("<title>a</b></title>", arena);
  EXPECT_EQ(tokenizer.next().name, "title");
  // The switch has to happen between the start tag and the next call of next(), as the tree
  // builder would do it; by then the tokenizer has already noted title as the last start tag, so
  // the end tag of b is text.
  tokenizer.switchTo(Tokenizer::State::Rcdata);
  EXPECT_EQ(tokenizer.next().data, "a</b>");
  const Token end = tokenizer.next();
  EXPECT_EQ(end.kind, TokenKind::EndTag);
  EXPECT_EQ(end.name, "title");
  EXPECT_EQ(tokenizer.next().kind, TokenKind::EndOfFile);
  // Asking again after the end is allowed and gives the end of file once more.
  EXPECT_EQ(tokenizer.next().kind, TokenKind::EndOfFile);
}

TEST(HtmlTokenizer, CdataSectionsOpenOnlyInForeignContent) {
  {
    Arena arena;
    Tokenizer tokenizer("a<![CDATA[<b>]]]><i>", arena);
    // The text before the section comes first, so the tree builder can say where it stands.
    EXPECT_EQ(tokenizer.next().data, "a");
    // The first call stopped in front of the section, so the flag set now still decides how the
    // section is read.
    tokenizer.setForeignContent(true);
    const Token section = tokenizer.next();
    EXPECT_EQ(section.kind, TokenKind::Characters);
    // Of the three closing brackets the last two belong to the end of the section, and the first
    // is data.
    EXPECT_EQ(section.data, "<b>]");
    EXPECT_EQ(tokenizer.next().name, "i");
  }
  // Outside foreign content the same opening starts a bogus comment, which ends at the first >,
  // the one that closes the b tag; the rest is text.
  EXPECT_EQ(tokenize("<![CDATA[<b>]]>"), (Lines{"Comment|[CDATA[<b", "Character|]]>"}));
}

TEST(HtmlTokenizer, DropsLaterDuplicateAttributesAndEndTagAttributes) {
  // X counts as a second x because names are compared in lower case, and the first value is the
  // one that stays.
  EXPECT_EQ(tokenize("<a x=1 X=2 y=3 x=4></a x=5 />"), (Lines{"StartTag|a|x=1|y=3", "EndTag|a"}));
  // Past a few attributes, duplicates are found through a set.
  std::string input = "<a";
  std::string expected = "StartTag|a";
  for (int i = 0; i < 40; ++i) {
    input += " n" + std::to_string(i) + "=" + std::to_string(i);
    expected += "|n" + std::to_string(i) + "=" + std::to_string(i);
  }
  // Repeats n0, n3 and so on up to n39 in upper case, 14 duplicates in all. The attribute added
  // after them shows that dropping them does not stop the tag from taking new ones.
  for (int i = 0; i < 40; i += 3) input += " N" + std::to_string(i) + "=dropped";
  input += " last=1>";
  EXPECT_EQ(tokenize(input), (Lines{expected + "|last=1"}));
}

// A tag keeps its first 65,536 attributes; those after them go, as duplicates do.
TEST(HtmlTokenizer, ATagKeepsABoundedNumberOfAttributes) {
  constexpr int bound = 1 << 16;
  std::string page = "<a";
  for (int i = 0; i < bound + 10; ++i) page += " n" + std::to_string(i);
  page += "><b c>";
  Arena arena;
  Tokenizer tokenizer(page, arena);
  const Token tag = tokenizer.next();
  ASSERT_EQ(tag.attributes.size(), std::size_t{bound});
  // Names count from 0, so the last one kept is n65535; n65536 to n65545 are dropped.
  EXPECT_EQ(tag.attributes.back().name, "n" + std::to_string(bound - 1));
  const Token next = tokenizer.next();
  EXPECT_EQ(next.name, "b");
  // The limit is counted for each tag: the next one starts afresh and keeps its attribute.
  ASSERT_EQ(next.attributes.size(), 1u);
}

TEST(HtmlTokenizer, LongTokensNeedNoCopies) {
  const std::string text(10 << 20, 'x');
  const std::string value(1 << 20, 'v');
  const std::string page = text + "<a href=\"" + value + "\"><!--" + value + "-->" + text;
  Arena arena;
  Tokenizer tokenizer(page, arena);
  const Token first = tokenizer.next();
  // The pointer is compared only for this first token; the later ones are checked by content or
  // size.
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
  // Each round is eight bytes and decodes to two characters, an ampersand and a less-than sign,
  // the latter without its semicolon. With 131,072 rounds that makes 262,144 characters, a quarter
  // of count, in one token.
  for (size_t i = 0; i < count / 8; ++i) references += "&amp;&lt";
  const std::string page = references + "<" + std::string(count, 'b') + " " +
                           std::string(count, 'c') + "='" + std::string(count, '&') + "'>";
  Arena arena;
  Tokenizer tokenizer(page, arena);
  EXPECT_EQ(tokenizer.next().data.size(), count / 4);
  const Token tag = tokenizer.next();
  EXPECT_EQ(tag.name.size(), count);
  ASSERT_EQ(tag.attributes.size(), 1u);
  // None of the ampersands starts a reference, so the value keeps them one for one.
  EXPECT_EQ(tag.attributes[0].value.size(), count);
}

}  // namespace
