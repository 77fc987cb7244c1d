// Parser throughput on search pages of two sizes, and growth on adversarial pages. With
// libgumbo available, gumbo parses the search pages too and reports how much slower it is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "bench_pages.h"
#include "html/parser.h"

#ifdef REVIEW_SEARCH_BENCH_GUMBO
#include <gumbo.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

const std::string& cached(std::string (*make)(size_t), size_t size) {
  static std::map<std::pair<std::string (*)(size_t), size_t>, std::string> pages;
  auto found = pages.find({make, size});
  if (found == pages.end()) found = pages.emplace(std::pair{make, size}, make(size)).first;
  return found->second;
}

void parseOurs(const std::string& page) {
  const html::Document document = html::parseDocument(page);
  benchmark::DoNotOptimize(document.root);
}

void run(benchmark::State& state, std::string (*make)(size_t)) {
  const std::string& page = cached(make, size_t(state.range(0)));
  for (auto _ : state) parseOurs(page);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
  state.counters["page_KB"] = double(page.size()) / 1024;
}

// SVG elements nested `depth` deep, then as many end tags that match none of them.
std::string unmatchedForeignEndTags(size_t depth) {
  std::string page = "<svg>";
  for (size_t i = 0; i < depth; ++i) page += "<g>";
  for (size_t i = 0; i < depth; ++i) page += "</x>";
  return page;
}

void BM_SearchPage(benchmark::State& state) {
  run(state, bench::searchPage);
}
void BM_NestedDivs(benchmark::State& state) {
  run(state, bench::nestedDivs);
}
void BM_UnclosedBold(benchmark::State& state) {
  run(state, bench::unclosedBold);
}
void BM_MisnestedTables(benchmark::State& state) {
  run(state, bench::misnestedTables);
}
void BM_MisnestedAnchors(benchmark::State& state) {
  run(state, bench::misnestedAnchors);
}
void BM_UnmatchedForeignEndTags(benchmark::State& state) {
  run(state, unmatchedForeignEndTags);
}

BENCHMARK(BM_SearchPage)->Arg(100 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedDivs)->Arg(40000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedBold)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MisnestedTables)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MisnestedAnchors)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedForeignEndTags)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

#ifdef REVIEW_SEARCH_BENCH_GUMBO
// Only the search pages: gumbo needs tens of seconds and gigabytes on the adversarial ones.
void BM_GumboSearchPage(benchmark::State& state) {
  const std::string& page = cached(bench::searchPage, size_t(state.range(0)));
  parseOurs(page);  // warm up, as the benchmark loop does for gumbo
  int oursRuns = 0;
  const Clock::time_point oursStart = Clock::now();
  while (oursRuns < 3 || Clock::now() - oursStart < std::chrono::milliseconds(300)) {
    parseOurs(page);
    ++oursRuns;
  }
  const double ours = std::chrono::duration<double>(Clock::now() - oursStart).count() / oursRuns;

  int64_t gumboRuns = 0;
  const Clock::time_point gumboStart = Clock::now();
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    benchmark::DoNotOptimize(output->root);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    ++gumboRuns;
  }
  const double gumbo = std::chrono::duration<double>(Clock::now() - gumboStart).count() /
                       double(gumboRuns ? gumboRuns : 1);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
  state.counters["page_KB"] = double(page.size()) / 1024;
  state.counters["ours_times_faster"] = gumbo / ours;
}
BENCHMARK(BM_GumboSearchPage)->Arg(100 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
