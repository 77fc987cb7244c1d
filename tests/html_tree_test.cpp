// The tree-construction suites, documents and fragments, with the scripting flag as each case
// asks (both settings when it names none), all read by one reader: html5lib-tests' .dat files
// outside scripted/ (Tree/...), web-platform-tests' newer copies at ../shared/wpt-parsing
// (Wpt/...; a file there replaces the html5lib-tests file of the same name) and our own, faults
// those did not show (Ours/..., tests/fixtures/tree-construction). Each case is a test of its
// own, <suite>/TreeConstruction.Case/<file>_dat_<index>. The cases that do not apply are in
// tests/fixtures/tree-construction/not-applicable.txt, each with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "html/parser.h"
#include "support/html5lib_suite.h"
#include "support/json_reader.h"

namespace {

namespace fs = std::filesystem;
namespace json = testsupport::json;
namespace suite = testsupport::html5lib;

struct Case {
  std::string name{};  // <file>_dat_<index>
  std::string key{};   // <file>:<index>, as the not-applicable list names it
  std::string data{};
  std::string expected{};
  std::string context{};  // empty for a document
  bool scriptingOff = true;
  bool scriptingOn = true;
};

// The code unit of a \uXXXX escape at `at`, if there is one.
std::optional<char32_t> codeUnitAt(std::string_view line, size_t at) {
  if (line.substr(at, 2) != "\\u" || at + 6 > line.size()) return std::nullopt;
  char32_t unit = 0;
  for (const char c : line.substr(at + 2, 4)) {
    const int digit = json::hexValue(static_cast<unsigned char>(c));
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return unit;
}

// A line of a file that writes characters as backslash escapes (\t, \n, \r, \f, and \uXXXX, a
// UTF-16 code unit), in UTF-8. Any other byte stands for itself.
std::string decodeEscapes(std::string_view line) {
  std::string out;
  for (size_t at = 0; at < line.size();) {
    std::u32string units;  // a run of \uXXXX, so that surrogate pairs join
    for (std::optional<char32_t> unit; (unit = codeUnitAt(line, at)); at += 6) units += *unit;
    if (!units.empty()) {
      out += json::toUtf8(json::joinSurrogatePairs(units)).value_or("\xEF\xBF\xBD");
      continue;
    }
    const char next = line[at] == '\\' && at + 1 < line.size() ? line[at + 1] : 0;
    const char escaped = next == 't'   ? '\t'
                         : next == 'n' ? '\n'
                         : next == 'r' ? '\r'
                         : next == 'f' ? '\f'
                                       : 0;
    if (escaped) {
      out += escaped;
      at += 2;
    } else {
      out += line[at++];
    }
  }
  return out;
}

// `escaped`: the file writes characters of its inputs and trees as backslash escapes.
std::vector<Case> readCases(const std::string& content, bool escaped) {
  std::vector<Case> cases;
  std::vector<std::string> lines;
  {
    size_t start = 0;
    while (start <= content.size()) {
      const size_t end = content.find('\n', start);
      if (end == std::string::npos) {
        if (start < content.size()) lines.push_back(content.substr(start));
        break;
      }
      lines.push_back(content.substr(start, end - start));
      start = end + 1;
    }
  }
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    Case test;
    std::string* section = &test.data;
    bool first = true;
    std::vector<std::string> document;
    bool inDocument = false;
    for (++i; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const bool nextCase = line == "#data" && (i == 0 || lines[i - 1].empty());
      if (nextCase) break;
      if (inDocument) {
        document.push_back(escaped ? decodeEscapes(line) : line);
        continue;
      }
      if (line == "#errors" || line == "#new-errors") {
        section = nullptr;
      } else if (line == "#document-fragment") {
        test.context = lines[++i];
      } else if (line == "#script-off") {
        test.scriptingOn = false;
      } else if (line == "#script-on") {
        test.scriptingOff = false;
      } else if (line == "#document") {
        inDocument = true;
      } else if (section) {
        if (!first) section->push_back('\n');
        section->append(escaped ? decodeEscapes(line) : line);
        first = false;
      }
    }
    while (!document.empty() && document.back().empty()) document.pop_back();
    for (const std::string& line : document) test.expected += line + "\n";
    cases.push_back(std::move(test));
  }
  return cases;
}

// The dump sets a prefix off with a space and not a colon: the name "href" in the XLink namespace
// prints as "xlink href".
std::string attributeName(const html::Attribute& attribute) {
  switch (attribute.ns) {
    case html::Namespace::XLink:
      return "xlink " + std::string(attribute.name);
    case html::Namespace::Xml:
      return "xml " + std::string(attribute.name);
    case html::Namespace::Xmlns:
      return "xmlns " + std::string(attribute.name);
    default:
      return std::string(attribute.name);
  }
}

// The suite's "| "-indented dump, built with an explicit stack. The dump follows only first
// children and next siblings, so a wrong parent, previous sibling or last child adds a line of
// its own below the parent, which no expected tree has.
std::string serialize(const html::Node* root) {
  struct Item {
    const html::Node* node;
    int depth;
    bool contentLabel;
  };
  std::string out;
  std::vector<Item> pending;
  auto pushChildren = [&](const html::Node* parent, int depth) {
    std::vector<const html::Node*> children;
    bool linked = true;
    for (const html::Node* child = parent->firstChild(); child; child = child->nextSibling) {
      const html::Node* previous = children.empty() ? nullptr : children.back();
      linked = linked && child->parent == parent && child->previousSibling == previous;
      children.push_back(child);
    }
    if (!linked || parent->lastChild() != (children.empty() ? nullptr : children.back())) {
      out += "! the links of these children are broken\n";
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      pending.push_back({*it, depth, false});
    }
  };
  pushChildren(root, 0);
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    const std::string indent = "| " + std::string(size_t(item.depth) * 2, ' ');
    if (item.contentLabel) {
      out += indent + "content\n";
      pushChildren(item.node, item.depth + 1);
      continue;
    }
    const html::Node* node = item.node;
    switch (node->kind) {
      case html::NodeKind::Doctype: {
        out += indent + "<!DOCTYPE " + std::string(node->name);
        const html::Doctype& doctype = node->doctype();
        if (!doctype.publicId.empty() || !doctype.systemId.empty()) {
          out += " \"" + std::string(doctype.publicId) + "\" \"" + std::string(doctype.systemId) +
                 "\"";
        }
        out += ">\n";
        break;
      }
      case html::NodeKind::Text:
        out += indent + "\"" + std::string(node->data) + "\"\n";
        break;
      case html::NodeKind::Comment:
        out += indent + "<!-- " + std::string(node->data) + " -->\n";
        break;
      case html::NodeKind::ProcessingInstruction:
        out += indent + "<?" + std::string(node->target()) +
               (node->data.empty() ? "" : " " + std::string(node->data)) + "?>\n";
        break;
      case html::NodeKind::Element: {
        const char* prefix = node->ns == html::Namespace::Svg      ? "svg "
                             : node->ns == html::Namespace::MathMl ? "math "
                                                                   : "";
        out += indent + "<" + prefix + std::string(node->name) + ">\n";
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const html::Attribute& attribute : node->attributes()) {
          attributes.emplace_back(attributeName(attribute), std::string(attribute.value));
        }
        std::sort(attributes.begin(), attributes.end());
        for (const auto& [name, value] : attributes) {
          out += indent + "  " + name + "=\"" + value + "\"\n";
        }
        if (node->templateContents()) {
          pushChildren(node, item.depth + 1);
          pending.push_back({node->templateContents(), item.depth + 1, true});
        } else {
          pushChildren(node, item.depth + 1);
        }
        break;
      }
      case html::NodeKind::Document:
        break;
    }
  }
  return out;
}

std::string parseAndSerialize(const Case& test, bool scripting) {
  const html::ParseOptions options{scripting};
  // The parse result is a temporary that lives to the end of this full expression, so the tree is
  // still there while serialize() walks it.
  if (test.context.empty()) return serialize(html::parseDocument(test.data, options).root);
  html::Namespace ns = html::Namespace::Html;
  std::string name = test.context;
  // A prefix test, with the space as part of it: "svg path" becomes path in the SVG namespace,
  // while a plain "svg" stays an HTML name.
  if (name.rfind("svg ", 0) == 0) {
    ns = html::Namespace::Svg;
    name = name.substr(4);
  } else if (name.rfind("math ", 0) == 0) {
    ns = html::Namespace::MathMl;
    name = name.substr(5);
  }
  return serialize(html::parseFragment(test.data, name, ns, options).root);
}

struct SuiteFile {
  fs::path path;
  bool escaped = false;
};

// The files of each suite. Of wpt-parsing's, processing-instructions.dat writes characters as
// escapes, as the folder's README says; our own files all do.
std::vector<SuiteFile> html5libFiles() {
  std::vector<SuiteFile> files;
  for (const fs::path& path : suite::files(suite::folder("tree-construction"), ".dat")) {
    if (!fs::exists(suite::wptParsingFolder() / path.filename())) files.push_back({path});
  }
  return files;
}

std::vector<SuiteFile> wptFiles() {
  std::vector<SuiteFile> files;
  for (const fs::path& path : suite::files(suite::wptParsingFolder(), ".dat")) {
    files.push_back({path, path.filename() == "processing-instructions.dat"});
  }
  return files;
}

std::vector<SuiteFile> ourFiles() {
  std::vector<SuiteFile> files;
  for (const fs::path& path : suite::files(TEST_FIXTURES_DIR "/tree-construction", ".dat")) {
    files.push_back({path, true});
  }
  return files;
}

// Every case of every file; none when the files are missing.
std::vector<Case> casesOf(const std::vector<SuiteFile>& files) {
  std::vector<Case> all;
  for (const SuiteFile& file : files) {
    std::vector<Case> cases = readCases(suite::readFile(file.path), file.escaped);
    for (size_t index = 0; index < cases.size(); ++index) {
      cases[index].name = suite::caseName(file.path, index);
      cases[index].key = suite::caseKey(file.path, index);
      all.push_back(std::move(cases[index]));
    }
  }
  return all;
}

const std::vector<Case>& html5libCases() {
  static const std::vector<Case> loaded = casesOf(html5libFiles());
  return loaded;
}

const std::vector<Case>& wptCases() {
  static const std::vector<Case> loaded = casesOf(wptFiles());
  return loaded;
}

const suite::NotApplicable& notApplicable() {
  static const suite::NotApplicable list =
      suite::readNotApplicable(TEST_FIXTURES_DIR "/tree-construction/not-applicable.txt");
  return list;
}

// GoogleTest finds this by the type's namespace and prints a parameter with it; otherwise a Case
// would show as raw bytes.
void PrintTo(const Case& test, std::ostream* out) {
  *out << test.name;
}

class TreeConstruction : public testing::TestWithParam<Case> {};

TEST_P(TreeConstruction, Case) {
  const Case& test = GetParam();
  const auto listed = notApplicable().reasons.find(test.key);
  const bool applies = listed == notApplicable().reasons.end();
  bool passes = true;
  for (bool scripting : {false, true}) {
    if (scripting ? !test.scriptingOn : !test.scriptingOff) continue;
    const std::string tree = parseAndSerialize(test, scripting);
    passes = passes && tree == test.expected;
    if (!applies) continue;
    EXPECT_EQ(tree, test.expected)
        << (scripting ? "scripting on" : "scripting off")
        << (test.context.empty() ? "" : ", fragment in " + test.context) << ", input:\n"
        << test.data;
  }
  if (applies) return;
  // Else the list would hide a case that holds.
  EXPECT_FALSE(passes) << test.key << " passes: take it off "
                       << "not-applicable.txt";
  GTEST_SKIP() << listed->second;
}

// GoogleTest needs these names unique within an instantiation and made of letters, digits and
// underscores, which binds the names in ours[] too.
std::string caseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Tree, TreeConstruction, testing::ValuesIn(html5libCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Wpt, TreeConstruction, testing::ValuesIn(wptCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Ours, TreeConstruction, testing::ValuesIn(casesOf(ourFiles())), caseName);

TEST(TreeConstructionSuite, IsPresent) {
  const fs::path folder = suite::folder("tree-construction");
  ASSERT_TRUE(fs::is_directory(folder)) << suite::missing(folder);
  EXPECT_GT(html5libCases().size(), 1000u) << "too few cases read from " << folder;
}

TEST(TreeConstructionSuite, WptParsingIsPresent) {
  const fs::path folder = suite::wptParsingFolder();
  ASSERT_TRUE(fs::is_directory(folder)) << suite::missingWptParsing(folder);
  EXPECT_GT(wptCases().size(), 150u) << "too few cases read from " << folder;
}

// Each file is read from one suite only, and each line of the list names one of its cases.
TEST(TreeConstructionSuite, NotApplicableListNamesItsCases) {
  std::set<std::string> keys;
  for (const auto* cases : {&html5libCases(), &wptCases()}) {
    for (const Case& test : *cases) EXPECT_TRUE(keys.insert(test.key).second) << test.key;
  }
  EXPECT_EQ(notApplicable().malformed, std::vector<std::string>{});
  for (const auto& [key, reason] : notApplicable().reasons) {
    EXPECT_TRUE(keys.contains(key)) << key << " is in the list but in neither suite";
  }
}

}  // namespace
