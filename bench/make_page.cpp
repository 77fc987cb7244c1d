// Writes the benchmark search page of about argv[1] bytes to standard output, so that scripts
// serve the very page the C++ benchmarks parse.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench_pages.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string page = bench::searchPage(std::strtoull(argv[1], nullptr, 10));
  for (size_t written = 0; written < page.size();) {
    const ssize_t count = write(STDOUT_FILENO, page.data() + written, page.size() - written);
    if (count <= 0) return 1;
    written += size_t(count);
  }
  return 0;
}
