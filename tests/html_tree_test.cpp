// The html5lib-tests tree-construction suite: every .dat file outside scripted/, documents and
// fragments, with the scripting flag as each case asks (both settings when it names none).
// Every case applies to a parser that passes bytes through undecoded, so none is left out.
// Each case is a test of its own, Tree/TreeConstruction.Case/<file>_dat_<index>, and so is each
// case of our own below (Ours/TreeConstruction.Case/<name>).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "html/parser.h"
#include "support/html5lib_suite.h"

namespace {

namespace fs = std::filesystem;
namespace suite = testsupport::html5lib;

// The two flags say which runs the case gets. Both start true, and a directive takes away the
// opposite run: "#script-on" clears scriptingOff, "#script-off" clears scriptingOn.
struct Case {
  std::string name{};  // <file>_dat_<index>, or the name of a case of our own
  std::string data{};
  std::string expected{};
  std::string context{};  // empty for a document
  bool scriptingOff = true;
  bool scriptingOn = true;
};

// Splits the text into lines first, then reads them as a small state machine, so that a rule can
// look at the line before or after the current one.
std::vector<Case> readCases(const std::string& content) {
  std::vector<Case> cases;
  std::vector<std::string> lines;
  {
    size_t start = 0;
    // A last line without a line feed still counts, but a final line feed adds no empty line:
    // "a\nb" gives a and b, "a\n" gives a alone.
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
    // Whatever stands before the first "#data" is passed over.
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    Case test;
    // Where plain lines go at the moment: the input at first, nowhere once an error section has
    // begun.
    std::string* section = &test.data;
    bool first = true;
    std::vector<std::string> document;
    bool inDocument = false;
    // Starts past the "#data" line and stops on the next one without consuming it, so the outer
    // loop finds it there and opens the next case.
    for (++i; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      // "#data" opens a new case only after an empty line; anywhere else it is text of the case
      // being read.
      const bool nextCase = line == "#data" && (i == 0 || lines[i - 1].empty());
      if (nextCase) break;
      // Tested before the directives: inside the tree a line such as "#errors" may be part of a
      // text node that spans lines, so each line is kept as it is.
      if (inDocument) {
        document.push_back(line);
        continue;
      }
      // Error lines are dropped, since the tests compare trees and not parse errors.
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
        // The line feed goes between lines, not after the last, so the input gains none at its
        // end. A flag is used and not data.empty(), because a first empty line counts: "" and "x"
        // give "\nx".
        if (!first) section->push_back('\n');
        section->append(line);
        first = false;
      }
    }
    while (!document.empty() && document.back().empty()) document.pop_back();
    // With the separating blank lines gone, each line ends in one line feed, just as serialize()
    // ends its own.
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

// The suite's "| "-indented dump, built with an explicit stack.
std::string serialize(const html::Node* root) {
  // An entry still to be printed. With contentLabel set, node is the root of a template's
  // contents: it prints as the line "content", and its children go one level deeper.
  struct Item {
    const html::Node* node;
    int depth;
    bool contentLabel;
  };
  std::string out;
  std::vector<Item> pending;
  // Pushes the children last to first, so that the first is on top and is popped next. Each
  // subtree is then finished before the next sibling starts, which gives document order.
  auto pushChildren = [&](const html::Node* parent, int depth) {
    std::vector<const html::Node*> children;
    for (const html::Node* child = parent->firstChild(); child; child = child->nextSibling) {
      children.push_back(child);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      pending.push_back({*it, depth, false});
    }
  };
  // The root itself is not printed, so documents and fragments both start with their children at
  // depth 0.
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
        // One identifier is enough to print both, the empty one as a pair of quotes: a system
        // identifier "x" alone gives "" "x".
        if (!doctype.publicId.empty() || !doctype.systemId.empty()) {
          out += " \"" + std::string(doctype.publicId) + "\" \"" + std::string(doctype.systemId) +
                 "\"";
        }
        out += ">\n";
        break;
      }
      case html::NodeKind::Text:
        // Text is not escaped. A line feed in it starts a dump line without the "| " indent, and
        // readCases() keeps such lines too.
        out += indent + "\"" + std::string(node->data) + "\"\n";
        break;
      case html::NodeKind::Comment:
        out += indent + "<!-- " + std::string(node->data) + " -->\n";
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
        // Sorted by the printed name, prefix included, so the order in the source has no effect on
        // the comparison.
        std::sort(attributes.begin(), attributes.end());
        for (const auto& [name, value] : attributes) {
          out += indent + "  " + name + "=\"" + value + "\"\n";
        }
        // The contents are pushed after the element's own children and so popped before them:
        // "content" and all below it print first.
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

// Every case of every file; none when the suite is missing.
std::vector<Case> suiteCases() {
  std::vector<Case> all;
  for (const fs::path& file : suite::files(suite::folder("tree-construction"), ".dat")) {
    std::vector<Case> cases = readCases(suite::readFile(file));
    // The count restarts with each file, so a case inserted into a file renames those after it.
    for (size_t index = 0; index < cases.size(); ++index) {
      cases[index].name = suite::caseName(file, index);
      all.push_back(std::move(cases[index]));
    }
  }
  return all;
}

// Read at the first call and kept, so the instantiation and the IsPresent test share one reading
// of the files.
const std::vector<Case>& cases() {
  static const std::vector<Case> loaded = suiteCases();
  return loaded;
}

// GoogleTest finds this by the type's namespace and prints a parameter with it; otherwise a Case
// would show as raw bytes.
void PrintTo(const Case& test, std::ostream* out) {
  *out << test.name;
}

class TreeConstruction : public testing::TestWithParam<Case> {};

TEST_P(TreeConstruction, Case) {
  const Case& test = GetParam();
  for (bool scripting : {false, true}) {
    // Skips a setting the case rules out. The check below is an EXPECT, so a failure with
    // scripting off does not hide the run with it on.
    if (scripting ? !test.scriptingOn : !test.scriptingOff) continue;
    EXPECT_EQ(parseAndSerialize(test, scripting), test.expected)
        << (scripting ? "scripting on" : "scripting off")
        << (test.context.empty() ? "" : ", fragment in " + test.context) << ", input:\n"
        << test.data;
  }
}

// GoogleTest needs these names unique within an instantiation and made of letters, digits and
// underscores, which binds the names in ours[] too.
std::string caseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Tree, TreeConstruction, testing::ValuesIn(cases()), caseName);

// Faults the suite did not show, each checked against the HTML Standard.
const Case ours[] = {
    // In "in column group" the characters of a token count one at a time: with a template as
    // the current node each other character is ignored, and the whitespace among them kept.
    {.name = "template_column_group_keeps_inner_whitespace",
     .data = "<template><col>a b",
     .expected = "| <html>\n|   <head>\n|     <template>\n|       content\n|         <col>\n"
                 "|         \" \"\n|   <body>\n"},
    {.name = "column_group_fragment_keeps_inner_whitespace",
     .data = "a b\tc",
     .expected = "| \" \t\"\n",
     .context = "colgroup"},
    // After the frameset every whitespace character goes by the in-body rules.
    {.name = "after_after_frameset_keeps_inner_whitespace",
     .data = "<frameset></frameset></html>a b",
     .expected = "| <html>\n|   <head>\n|   <frameset>\n|   \" \"\n"},
    {.name = "after_frameset_keeps_inner_whitespace",
     .data = "<frameset></frameset>a b",
     .expected = "| <html>\n|   <head>\n|   <frameset>\n|   \" \"\n"},
    // A leading byte order mark is dropped, so the doctype is seen and the table closes the p.
    {.name = "byte_order_mark_dropped",
     .data = "\xEF\xBB\xBF<!DOCTYPE html><p><table>",
     .expected = "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|     <table>\n"},
    {.name = "only_the_leading_byte_order_mark_dropped",
     .data = "\xEF\xBB\xBF\xEF\xBB\xBFx\xEF\xBB\xBF",
     .expected = "| <html>\n|   <head>\n|   <body>\n|     \"\xEF\xBB\xBFx\xEF\xBB\xBF\"\n"},
};

// No case above sets a scripting flag, so each runs with scripting off and on.
INSTANTIATE_TEST_SUITE_P(Ours, TreeConstruction, testing::ValuesIn(ours), caseName);

// With no cases loaded there would be no Tree test to fail, so this one fails instead. The folder
// is asserted first, so that its absence is not reported as a low count.
TEST(TreeConstructionSuite, IsPresent) {
  const fs::path folder = suite::folder("tree-construction");
  ASSERT_TRUE(fs::is_directory(folder)) << suite::missing(folder);
  EXPECT_GT(cases().size(), 1000u) << "too few cases read from " << folder;
}

}  // namespace
