// The parser against lexbor and gumbo, where they are built in, on search pages and on the
// adversarial shapes, in one process: each repetition parses the same buffer with every parser
// in turn, so they share the machine's state of the moment, and the ratios are taken
// repetition by repetition. All of them parse with scripting off, so they build the same tree.
//
//   parser_bench [--without=gumbo] [Google Benchmark flags]
//                                            warm: the comparison benchmarks, and ours alone,
//                                            with freed memory kept (freed_memory.h)
//   parser_bench --cold [runs]               cold: the first parse in a fresh process, the
//                                            parsers taking turns, one process per parse
//   parser_bench --parse-once PARSER SHAPE SIZE
//                                            one parse in this process; prints nanoseconds.
//                                            Under callgrind, --toggle-collect=measured_parse
//                                            counts the parse alone (bench/parser_instructions)
//   parser_bench --same-tree [FILE...]       whether ours and lexbor build the same tree, node
//                                            by node, of each file or, without files, of every
//                                            shape at its comparison sizes and of a few pages
//                                            of processing instructions; exits 1 on the first
//                                            difference, which it prints
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_pages.h"
#include "freed_memory.h"
#include "html/parser.h"

#ifdef REVIEW_SEARCH_BENCH_GUMBO
#include <gumbo.h>
#endif
#ifdef REVIEW_SEARCH_BENCH_LEXBOR
#include <lexbor/dom/interfaces/character_data.h>
#include <lexbor/dom/interfaces/document_type.h>
#include <lexbor/dom/interfaces/processing_instruction.h>
#include <lexbor/html/html.h>
#include <lexbor/html/interfaces/template_element.h>
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// SVG elements nested `depth` deep, then as many end tags that match none of them.
std::string unmatchedForeignEndTags(size_t depth) {
  std::string page = "<svg>";
  for (size_t i = 0; i < depth; ++i) page += "<g>";
  for (size_t i = 0; i < depth; ++i) page += "</x>";
  return page;
}

struct Shape {
  const char* name;
  std::string (*make)(size_t);
  std::vector<size_t> sizes;         // ours alone
  std::vector<size_t> compareSizes;  // all parsers
  bool gumbo;  // gumbo needs tens of seconds and gigabytes on the adversarial shapes
};

// The comparisons leave out the sizes at which lexbor's time grows with the square of the
// page: deep nesting, the attributes of one tag (gumbo too) and unmatched end tags in SVG.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"search_page", bench::searchPage, {100 << 10, 8 << 20}, {100 << 10, 1 << 20, 8 << 20}, true},
      {"all_hits", bench::allHits, {1 << 20}, {1 << 20}, true},
      {"longest_text", bench::longestText, {1 << 20}, {1 << 20}, true},
      {"most_attributes", bench::mostAttributes, {1 << 20}, {16 << 10}, true},
      {"nested_divs", bench::nestedDivs, {40000, 400000}, {4000}, false},
      {"unclosed_bold", bench::unclosedBold, {10000, 100000}, {10000, 100000}, false},
      {"misnested_tables", bench::misnestedTables, {1000, 10000}, {1000, 10000}, false},
      {"misnested_anchors", bench::misnestedAnchors, {10000, 100000}, {10000, 100000}, false},
      {"unmatched_foreign_end_tags", unmatchedForeignEndTags, {5000, 50000}, {500, 5000}, false},
  };
  return all;
}

const Shape* findShape(std::string_view name) {
  for (const Shape& shape : shapes()) {
    if (name == shape.name) return &shape;
  }
  return nullptr;
}

const std::string& cached(std::string (*make)(size_t), size_t size) {
  static std::map<std::pair<std::string (*)(size_t), size_t>, std::string> pages;
  auto found = pages.find({make, size});
  if (found == pages.end()) found = pages.emplace(std::pair{make, size}, make(size)).first;
  return found->second;
}

// A parse and the freeing of its tree.
void parseOurs(const std::string& page, bool scripting) {
  const html::Document document = html::parseDocument(page, {.scripting = scripting});
  benchmark::DoNotOptimize(document.root);
}

#ifdef REVIEW_SEARCH_BENCH_LEXBOR
void parseLexbor(const std::string& page) {
  lxb_html_document_t* document = lxb_html_document_create();
  lxb_html_document_parse(document, reinterpret_cast<const lxb_char_t*>(page.data()), page.size());
  benchmark::DoNotOptimize(document);
  lxb_html_document_destroy(document);
}
#endif

#ifdef REVIEW_SEARCH_BENCH_GUMBO
void parseGumbo(const std::string& page) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  benchmark::DoNotOptimize(output->root);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}
#endif

struct Parser {
  const char* name;
  void (*parse)(const std::string&);
  bool allShapes;
};

std::vector<Parser> parsers() {
  std::vector<Parser> all{{"ours", [](const std::string& page) { parseOurs(page, false); }, true}};
#ifdef REVIEW_SEARCH_BENCH_LEXBOR
  all.push_back({"lexbor", parseLexbor, true});
#endif
#ifdef REVIEW_SEARCH_BENCH_GUMBO
  all.push_back({"gumbo", parseGumbo, false});
#endif
  return all;
}

// Parsers left out of the comparisons (--without=gumbo), when a slow one would make a run
// take minutes.
std::string& leftOut() {
  static std::string names;
  return names;
}

std::vector<Parser> parsersFor(const Shape& shape) {
  std::vector<Parser> chosen;
  for (const Parser& parser : parsers()) {
    const bool omitted =
        leftOut().find(parser.name) != std::string::npos && parser.name != std::string_view("ours");
    if ((parser.allShapes || shape.gumbo) && !omitted) chosen.push_back(parser);
  }
  return chosen;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double secondsOf(void (*parse)(const std::string&), const std::string& page) {
  const Clock::time_point start = Clock::now();
  parse(page);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Warm: one iteration parses the page with each parser, starting with a different one each
// time. The time the benchmark reports is that of all of them, so that the slowest parser does
// not make the benchmark run for minutes; the counters give each parser's median time and the
// median of the ratios ours / theirs, repetition by repetition.
// gumbo frees a small chunk per node, which glibc keeps unmerged until the next large request
// merges them all; that request would be the next parser's first arena block, and the next
// parser would pay for gumbo's frees. Made here, between the timed parses.
void settleAllocator() {
  void* block = std::malloc(size_t{1} << 20);
  benchmark::DoNotOptimize(block);
  std::free(block);
}

void compare(benchmark::State& state, const Shape& shape) {
  const std::string& page = cached(shape.make, size_t(state.range(0)));
  const std::vector<Parser> chosen = parsersFor(shape);
  std::vector<std::vector<double>> times(chosen.size());
  for (const Parser& parser : chosen) parser.parse(page);  // warm-up
  // Each turn times the parsers after the first two, then the first two (ours and lexbor) in an
  // order that alternates from turn to turn, so that each of the two follows every other parser
  // as often: one that leaves the caches cold (gumbo) weighs on both alike. Rotating them all
  // made ours follow gumbo in two turns of three.
  std::vector<size_t> order;
  size_t turn = 0;
  for (auto _ : state) {
    order.clear();
    for (size_t index = 2; index < chosen.size(); ++index) order.push_back(index);
    if (chosen.size() == 1) {
      order.push_back(0);
    } else {
      order.push_back(turn % 2);
      order.push_back(1 - turn % 2);
    }
    for (const size_t index : order) {
      times[index].push_back(secondsOf(chosen[index].parse, page));
      settleAllocator();
    }
    ++turn;
  }
  state.counters["page_KB"] = double(page.size()) / 1024;
  state.counters["ours_MB/s"] = double(page.size()) / median(times[0]) / 1e6;
  for (size_t index = 0; index < chosen.size(); ++index) {
    const std::string name = chosen[index].name;
    state.counters[name + "_ms"] = median(times[index]) * 1000;
    if (index == 0) continue;
    std::vector<double> ratios;
    for (size_t i = 0; i < times[0].size(); ++i) ratios.push_back(times[0][i] / times[index][i]);
    state.counters["ours/" + name] = median(ratios);
  }
}

// Ours alone, as the program parses (scripting on).
void oursAlone(benchmark::State& state, const Shape& shape) {
  const std::string& page = cached(shape.make, size_t(state.range(0)));
  for (auto _ : state) parseOurs(page, true);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
  state.counters["page_KB"] = double(page.size()) / 1024;
}

void registerBenchmarks() {
  for (const Shape& shape : shapes()) {
    for (size_t size : shape.compareSizes) {
      benchmark::RegisterBenchmark((std::string("Compare/") + shape.name).c_str(), compare, shape)
          ->Arg(int64_t(size))
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const Shape& shape : shapes()) {
    for (size_t size : shape.sizes) {
      benchmark::RegisterBenchmark((std::string("Ours/") + shape.name).c_str(), oursAlone, shape)
          ->Arg(int64_t(size))
          ->Unit(benchmark::kMillisecond);
    }
  }
}

const Parser* findParser(std::string_view name) {
  static const std::vector<Parser> all = parsers();
  for (const Parser& parser : all) {
    if (name == parser.name) return &parser;
  }
  return nullptr;
}

}  // namespace

// Kept out of line and unmangled so that callgrind can count it alone.
extern "C" [[gnu::noinline]] void measured_parse(void (*parse)(const std::string&),
                                                 const std::string* page) {
  parse(*page);
}

namespace {

int parseOnce(const char* parserName, const char* shapeName, const char* sizeText) {
  const Parser* parser = findParser(parserName);
  const Shape* shape = findShape(shapeName);
  if (!parser || !shape) {
    std::fprintf(stderr, "unknown parser or shape\n");
    return 2;
  }
  const std::string page = shape->make(std::strtoull(sizeText, nullptr, 10));
  const Clock::time_point start = Clock::now();
  measured_parse(parser->parse, &page);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  std::printf("%lld %zu\n", static_cast<long long>(nanoseconds), page.size());
  return 0;
}

// One parse in a fresh process of this program, in nanoseconds; negative if it failed.
double coldParse(const char* self, const Parser& parser, const Shape& shape, size_t size) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string sizeText = std::to_string(size);
  const char* argv[] = {"parser_bench", "--parse-once",   parser.name,
                        shape.name,     sizeText.c_str(), nullptr};
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, self, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t count; (count = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, count);
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child || status != 0) return -1;
  return std::strtod(text.c_str(), nullptr);
}

int cold(const char* self, int runs) {
  std::printf("cold: the first parse in a fresh process, %d runs per parser, taking turns\n", runs);
  std::printf("%-28s %9s %10s %10s %10s %12s %12s\n", "shape", "size", "ours ms", "lexbor ms",
              "gumbo ms", "ours/lexbor", "ours/gumbo");
  for (const Shape& shape : shapes()) {
    for (size_t size : shape.compareSizes) {
      const std::vector<Parser> chosen = parsersFor(shape);
      std::vector<std::vector<double>> times(chosen.size());
      for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < chosen.size(); ++k) {
          const size_t index = (size_t(run) + k) % chosen.size();
          const double nanoseconds = coldParse(self, chosen[index], shape, size);
          if (nanoseconds < 0) {
            std::fprintf(stderr, "%s failed on %s\n", chosen[index].name, shape.name);
            return 1;
          }
          times[index].push_back(nanoseconds / 1e6);
        }
      }
      double columns[2][2] = {{-1, -1}, {-1, -1}};  // lexbor, gumbo: median ms, ratio
      for (size_t index = 1; index < chosen.size(); ++index) {
        const int column = std::strcmp(chosen[index].name, "lexbor") == 0 ? 0 : 1;
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run) ratios.push_back(times[0][run] / times[index][run]);
        columns[column][0] = median(times[index]);
        columns[column][1] = median(ratios);
      }
      const auto cell = [](double value) {
        static char text[4][32];
        static int next = 0;
        char* out = text[next++ % 4];
        if (value < 0) {
          std::snprintf(out, 32, "-");
        } else {
          std::snprintf(out, 32, "%.3f", value);
        }
        return out;
      };
      std::printf("%-28s %9zu %10.3f %10s %10s %12s %12s\n", shape.name, size, median(times[0]),
                  cell(columns[0][0]), cell(columns[1][0]), cell(columns[0][1]),
                  cell(columns[1][1]));
      std::fflush(stdout);
    }
  }
  return 0;
}

#ifdef REVIEW_SEARCH_BENCH_LEXBOR
// A tree as lines, one a node in document order with its depth: its kind and what that kind
// holds (an element's namespace, name and attributes, a text's, a comment's or a processing
// instruction's target and data, a doctype's name), a template's contents under it. Walked
// without recursion, as the adversarial shapes nest deep.
template <typename Node, typename Describe>
std::vector<std::string> treeLines(Node* first, Describe describe) {
  struct Level {
    Node* next;
    size_t depth;
  };
  std::vector<std::string> lines;
  std::vector<Level> levels{{first, 0}};
  while (!levels.empty()) {
    Node* node = levels.back().next;
    const size_t depth = levels.back().depth;
    if (!node) {
      levels.pop_back();
      continue;
    }
    std::string line;
    Node* children = nullptr;
    Node* contents = describe(node, line, children, levels.back().next);
    lines.push_back(std::to_string(depth) + " " + line);
    levels.push_back({children, depth + 1});
    if (contents) {
      lines.push_back(std::to_string(depth + 1) + " content");
      levels.push_back({contents, depth + 2});
    }
  }
  return lines;
}

const char* namespaceName(html::Namespace ns) {
  return ns == html::Namespace::Svg ? "svg " : ns == html::Namespace::MathMl ? "math " : "";
}

// Describes `node`, sets its first child and its next sibling, and gives its template contents'
// first child, if any.
const html::Node* describeOurs(const html::Node* node, std::string& line,
                               const html::Node*& firstChild, const html::Node*& next) {
  next = node->nextSibling;
  firstChild = node->firstChild();
  switch (node->kind) {
    case html::NodeKind::Element:
      line = "<" + std::string(namespaceName(node->ns)) + std::string(node->name);
      for (const html::Attribute& attribute : node->attributes()) {
        line += " " + std::string(attribute.name) + "=\"" + std::string(attribute.value) + "\"";
      }
      line += ">";
      return node->templateContents() ? node->templateContents()->firstChild() : nullptr;
    case html::NodeKind::Text:
      line = "\"" + std::string(node->data) + "\"";
      break;
    case html::NodeKind::Comment:
      line = "<!-- " + std::string(node->data) + " -->";
      break;
    case html::NodeKind::ProcessingInstruction:
      line = "<?" + std::string(node->target()) + " " + std::string(node->data) + "?>";
      break;
    case html::NodeKind::Doctype:
      line = "<!DOCTYPE " + std::string(node->name) + ">";
      break;
    case html::NodeKind::Document:
      break;
  }
  return nullptr;
}

std::string lexborString(const lxb_char_t* bytes, size_t length) {
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

std::string lexborString(const lexbor_str_t& text) {
  return lexborString(text.data, text.length);
}

lxb_dom_node_t* describeLexbor(lxb_dom_node_t* node, std::string& line, lxb_dom_node_t*& firstChild,
                               lxb_dom_node_t*& next) {
  next = node->next;
  firstChild = node->first_child;
  switch (node->type) {
    case LXB_DOM_NODE_TYPE_ELEMENT: {
      auto* element = lxb_dom_interface_element(node);
      const char* ns = node->ns == LXB_NS_SVG ? "svg " : node->ns == LXB_NS_MATH ? "math " : "";
      size_t length = 0;
      const lxb_char_t* name = lxb_dom_element_qualified_name(element, &length);
      line = "<" + std::string(ns) + lexborString(name, length);
      for (lxb_dom_attr_t* attribute = lxb_dom_element_first_attribute(element); attribute;
           attribute = lxb_dom_element_next_attribute(attribute)) {
        size_t nameLength = 0, valueLength = 0;
        const lxb_char_t* attributeName = lxb_dom_attr_local_name(attribute, &nameLength);
        const lxb_char_t* value = lxb_dom_attr_value(attribute, &valueLength);
        line += " " + lexborString(attributeName, nameLength) + "=\"" +
                lexborString(value, valueLength) + "\"";
      }
      line += ">";
      if (node->ns != LXB_NS_HTML || node->local_name != LXB_TAG_TEMPLATE) return nullptr;
      return lxb_dom_interface_node(lxb_html_interface_template(node)->content)->first_child;
    }
    case LXB_DOM_NODE_TYPE_TEXT:
      line = "\"" + lexborString(lxb_dom_interface_character_data(node)->data) + "\"";
      break;
    case LXB_DOM_NODE_TYPE_COMMENT:
      line = "<!-- " + lexborString(lxb_dom_interface_character_data(node)->data) + " -->";
      break;
    case LXB_DOM_NODE_TYPE_PROCESSING_INSTRUCTION: {
      auto* instruction = lxb_dom_interface_processing_instruction(node);
      line = "<?" + lexborString(instruction->target) + " " +
             lexborString(instruction->char_data.data) + "?>";
      break;
    }
    case LXB_DOM_NODE_TYPE_DOCUMENT_TYPE: {
      size_t length = 0;
      const lxb_char_t* name =
          lxb_dom_document_type_name(lxb_dom_interface_document_type(node), &length);
      line = "<!DOCTYPE " + lexborString(name, length) + ">";
      break;
    }
    default:
      line = "node of lexbor's type " + std::to_string(node->type);
  }
  return nullptr;
}

// Whether both parsers build the same tree of `page`; if not, prints where they part.
bool sameTree(const std::string& label, const std::string& page) {
  const html::Document document = html::parseDocument(page, {.scripting = false});
  const std::vector<std::string> ours =
      treeLines<const html::Node>(document.root->firstChild(), describeOurs);
  lxb_html_document_t* lexbor = lxb_html_document_create();
  lxb_html_document_parse(lexbor, reinterpret_cast<const lxb_char_t*>(page.data()), page.size());
  const std::vector<std::string> theirs =
      treeLines(lxb_dom_interface_node(lexbor)->first_child, describeLexbor);
  lxb_html_document_destroy(lexbor);
  const auto [mine, other] = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
  if (mine == ours.end() && other == theirs.end()) return true;
  std::printf("%s: the trees part at node %zu (depth first)\n  ours:   %s\n  lexbor: %s\n",
              label.c_str(), size_t(mine - ours.begin()),
              mine == ours.end() ? "(no more nodes)" : mine->substr(0, 200).c_str(),
              other == theirs.end() ? "(no more nodes)" : other->substr(0, 200).c_str());
  return false;
}

int sameTrees(int fileCount, char** files) {
  std::vector<std::pair<std::string, std::string>> pages;
  for (int i = 0; i < fileCount; ++i) {
    std::ifstream in(files[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", files[i]);
      return 2;
    }
    pages.emplace_back(files[i], std::string(std::istreambuf_iterator<char>(in), {}));
  }
  if (pages.empty()) {
    for (const Shape& shape : shapes()) {
      for (size_t size : shape.compareSizes) {
        pages.emplace_back(std::string(shape.name) + " " + std::to_string(size), shape.make(size));
      }
    }
    for (const char* page : {"<?target data?><p>a<?pi x?y>b</p>", "<table><?t d><tr><?r></table>",
                             "<svg><?s ?></svg><math><mi><?m></mi></math>", "<?xml v?><?XmL?>",
                             "<head><?h><body><?b></body></html><?after>"}) {
      pages.emplace_back(page, page);
    }
  }
  int different = 0;
  for (const auto& [label, page] : pages) different += !sameTree(label, page);
  std::printf("%zu pages, %d with trees that differ\n", pages.size(), different);
  return different ? 1 : 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--without=", 10) == 0) {
    leftOut() = argv[1] + 10;
    --argc;
    ++argv;
  }
  if (argc == 5 && std::strcmp(argv[1], "--parse-once") == 0) {
    return parseOnce(argv[2], argv[3], argv[4]);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--same-tree") == 0) {
#ifdef REVIEW_SEARCH_BENCH_LEXBOR
    return sameTrees(argc - 2, argv + 2);
#else
    std::fprintf(stderr, "--same-tree needs lexbor built in (REVIEW_SEARCH_LEXBOR_SOURCE)\n");
    return 2;
#endif
  }
  if (argc >= 2 && std::strcmp(argv[1], "--cold") == 0) {
    return cold("/proc/self/exe", argc >= 3 ? std::atoi(argv[2]) : 20);
  }
  const bool freedMemoryKept = bench::keepFreedMemory();
  benchmark::AddCustomContext("freed_memory_kept", freedMemoryKept ? "yes" : "no");
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
