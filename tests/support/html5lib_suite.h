// Where the conformance suites are (html5lib-tests, and web-platform-tests' newer copies of its
// tree-construction files), what a missing folder means, the names of their cases as
// parameterised tests, <file>_<index> such as tests1_dat_12 (so that a filter like
// --gtest_filter='*/tests1_dat_12' runs that one case), and the lists of cases left out.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport::html5lib {

// The suite's folder `part` (tree-construction, tokenizer): under HTML5LIB_TESTS_DIR if set,
// else beside the project.
inline std::filesystem::path folder(std::string_view part) {
  const char* fromEnvironment = std::getenv("HTML5LIB_TESTS_DIR");
  return std::filesystem::path(fromEnvironment && *fromEnvironment ? fromEnvironment
                                                                   : HTML5LIB_TESTS_DEFAULT_DIR) /
         part;
}

// Why a missing suite fails its test, in CI and elsewhere alike: skipped, the conformance
// tests would pass while testing nothing.
inline std::string missing(const std::filesystem::path& folder) {
  return "no html5lib-tests at " + folder.string() +
         ": put the html5lib-tests repository (github.com/html5lib/html5lib-tests) at commit "
         "9329e64 in ../shared/html5lib-tests beside the checkout, where CI finds it too, or "
         "name its folder in HTML5LIB_TESTS_DIR";
}

// The copies of web-platform-tests' tree-construction files (html/syntax/parsing/resources),
// where the suite has lived since html5lib-tests moved it there: under WPT_PARSING_DIR if set,
// else beside the project.
inline std::filesystem::path wptParsingFolder() {
  const char* fromEnvironment = std::getenv("WPT_PARSING_DIR");
  return fromEnvironment && *fromEnvironment ? fromEnvironment : WPT_PARSING_DEFAULT_DIR;
}

inline std::string missingWptParsing(const std::filesystem::path& folder) {
  return "no wpt-parsing at " + folder.string() +
         ": put the copies of web-platform-tests' tree-construction files in "
         "../shared/wpt-parsing beside the checkout, where CI finds them too, or name their "
         "folder in WPT_PARSING_DIR";
}

// The files of `folder` with that extension, by name; none when the folder is missing.
inline std::vector<std::filesystem::path> files(const std::filesystem::path& folder,
                                                std::string_view extension) {
  std::vector<std::filesystem::path> found;
  if (!std::filesystem::is_directory(folder)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A test name of letters, digits and underscores for case `index` of `file`.
inline std::string caseName(const std::filesystem::path& file, size_t index) {
  std::string name = file.filename().string() + "_" + std::to_string(index);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  return name;
}

// How a not-applicable list names a case: <file>:<index>, the index as in caseName().
inline std::string caseKey(const std::filesystem::path& file, size_t index) {
  return file.filename().string() + ":" + std::to_string(index);
}

// The cases of a suite that do not apply, each with why: a line each, "<file>:<index> <reason>";
// blank lines and lines starting with '#' are not entries. `malformed` holds the lines that are
// neither, and a missing file is one such line.
struct NotApplicable {
  std::map<std::string, std::string> reasons;  // by caseKey()
  std::vector<std::string> malformed;
};

inline NotApplicable readNotApplicable(const std::filesystem::path& path) {
  NotApplicable list;
  std::ifstream in(path);
  if (!in) list.malformed.push_back("cannot read " + path.string());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const size_t colon = line.rfind(':', space);
    const bool wellFormed =
        space != std::string::npos && colon != std::string::npos && colon + 1 < space &&
        space + 1 < line.size() && line.find_first_not_of("0123456789", colon + 1) == space &&
        list.reasons.emplace(line.substr(0, space), line.substr(space + 1)).second;
    if (!wellFormed) list.malformed.push_back(line);
  }
  return list;
}

}  // namespace testsupport::html5lib
