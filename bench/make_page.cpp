// Writes a benchmark page of about argv[1] bytes to standard output: the search page, or the
// shape named by argv[2], so that scripts serve the very pages the C++ benchmarks parse.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_pages.h"

namespace {

using Maker = std::string (*)(size_t);

// Finds a shape by exact name, or returns nullptr so that main can refuse it. Every maker listed
// reads its argument as a size in bytes, matching argv[1]; the makers that take a depth or a count
// are not in the table.
Maker makerOf(std::string_view shape) {
  static constexpr struct {
    std::string_view name;
    Maker make;
  } shapes[] = {{"search_page", bench::searchPage},
                {"all_hits", bench::allHits},
                {"empty_hits", bench::emptyHits},
                {"deepest_nesting", bench::deepestNesting},
                {"longest_text", bench::longestText},
                {"most_attributes", bench::mostAttributes},
                {"reconstructed_formatting", bench::reconstructedFormatting},
                {"nested_titles", bench::nestedTitles},
                {"deep_nested_titles", bench::deepNestedTitles},
                {"deep_nested_scores", bench::deepNestedScores},
                {"nested_hits", bench::nestedHits},
                {"deep_nested_hits", bench::deepNestedHits},
                {"hits_around_attributes", bench::hitsAroundAttributes},
                {"late_class_list", bench::lateClassList}};
  for (const auto& entry : shapes) {
    if (entry.name == shape) return entry.make;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const Maker make = makerOf(argc == 3 ? argv[2] : "search_page");
  if (make == nullptr) return 2;
  // Text that is not a number parses as 0, which still yields the shape's smallest page rather
  // than an error.
  const std::string page = make(std::strtoull(argv[1], nullptr, 10));
  for (size_t written = 0; written < page.size();) {
    const ssize_t count = write(STDOUT_FILENO, page.data() + written, page.size() - written);
    // A pipe may accept only part of the page, so the loop resumes after the bytes already
    // written. Zero counts as failure too, since it would otherwise repeat without progress.
    if (count <= 0) return 1;
    written += size_t(count);
  }
  return 0;
}
