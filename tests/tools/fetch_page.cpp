// Test-only: fetches a category's search page for a query and writes the page body, as
// fetchSearchPage gives it, to standard output. Usage: fetch_page <type> [query]
#include <unistd.h>

#include <string>
#include <string_view>

#include "categories.h"
#include "search_page.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  const UrlItem* category = findCategory(argv[1]);
  if (category == nullptr) return 2;
  const std::string body = fetchSearchPage(*category, argc == 3 ? argv[2] : "");
  std::string_view rest = body;
  while (!rest.empty()) {
    const ssize_t written = write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return 1;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}
