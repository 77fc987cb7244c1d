// The whole pipeline after the request, stage by stage, on search pages of 100 KB, 1 MB and
// 8 MB: parsing, parsing with extraction of the hits, and building and encoding the document.
// Bytes are the page's bytes in every stage, so the MB/s figures add up as rates of one page.
// The allocator keeps freed memory (freed_memory.h), so that each iteration measures the
// pipeline and not the kernel handing out and zeroing the same pages again.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alfred_response.h"
#include "bench_pages.h"
#include "extract.h"
#include "freed_memory.h"
#include "html/parser.h"

namespace {

const std::string& page(size_t bytes) {
  static std::map<size_t, std::string> pages;
  auto found = pages.find(bytes);
  if (found == pages.end()) found = pages.emplace(bytes, bench::searchPage(bytes)).first;
  return found->second;
}

const bool freedMemoryKept = bench::keepFreedMemory();

void countBytes(benchmark::State& state, const std::string& body) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.counters["page_KB"] = double(body.size()) / 1024;
  state.counters["freed_memory_kept"] = freedMemoryKept ? 1 : 0;
}

void BM_Parse(benchmark::State& state) {
  const std::string& body = page(size_t(state.range(0)));
  for (auto _ : state) {
    const html::Document document = html::parseDocument(body);
    benchmark::DoNotOptimize(document.root);
  }
  countBytes(state, body);
}

void BM_ParseAndExtract(benchmark::State& state) {
  const std::string& body = page(size_t(state.range(0)));
  size_t hits = 0;
  for (auto _ : state) {
    const std::vector<SearchResultItem> items = extractItems(body, *findCategory("book")).Items;
    hits = items.size();
    benchmark::DoNotOptimize(items.data());
  }
  countBytes(state, body);
  state.counters["hits"] = double(hits);
}

void BM_BuildAndEncode(benchmark::State& state) {
  const std::string& body = page(size_t(state.range(0)));
  const std::vector<SearchResultItem> items = extractItems(body, *findCategory("book")).Items;
  size_t documentBytes = 0;
  for (auto _ : state) {
    const EncodedDocument document = encodeResponse(buildResponse(items, *findCategory("book")));
    documentBytes = document.Size;
    benchmark::DoNotOptimize(document.Bytes.get());
  }
  countBytes(state, body);
  state.counters["document_KB"] = double(documentBytes) / 1024;
}

void BM_Whole(benchmark::State& state) {
  const std::string& body = page(size_t(state.range(0)));
  for (auto _ : state) {
    const Extraction extraction = extractItems(body, *findCategory("book"));
    const EncodedDocument document =
        encodeResponse(buildResponse(extraction.Items, *findCategory("book")));
    benchmark::DoNotOptimize(document.Bytes.get());
  }
  countBytes(state, body);
}

void pageSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(100 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Parse)->Apply(pageSizes);
BENCHMARK(BM_ParseAndExtract)->Apply(pageSizes);
BENCHMARK(BM_BuildAndEncode)->Apply(pageSizes);
BENCHMARK(BM_Whole)->Apply(pageSizes);
