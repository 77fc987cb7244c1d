// Test-only: fetches a category's search page for a query and writes the page body, as
// fetchSearchPage gives it, to standard output. The request bounds are the program's unless an
// option sets one, so that a test can reach each bound in a moment.
//
//   fetch_page [--connect-ms N] [--handshake-ms N] [--request-ms N] [--body-bytes N]
//              <type> [query]
//   fetch_page --bounds     the program's bounds, as one JSON object
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "categories.h"
#include "search_page.h"

namespace {

constexpr int usageStatus = 2;

bool writeAll(std::string_view rest) {
  while (!rest.empty()) {
    const ssize_t written = write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string boundsJson(const RequestBounds& bounds) {
  return "{\"connect_ms\":" + std::to_string(bounds.Connect.count()) +
         ",\"handshake_ms\":" + std::to_string(bounds.Handshake.count()) +
         ",\"request_ms\":" + std::to_string(bounds.Request.count()) +
         ",\"body_bytes\":" + std::to_string(bounds.BodyBytes) + "}\n";
}

template <typename Number>
bool parseNumber(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc{} && end == text.data() + text.size();
}

// Reads the option `name` with its value into `bounds`; false when it is no such option or
// its value is no number.
bool readBound(std::string_view name, std::string_view value, RequestBounds& bounds) {
  long long milliseconds = 0;
  if (name == "--body-bytes") return parseNumber(value, bounds.BodyBytes);
  if (!parseNumber(value, milliseconds)) return false;
  const std::chrono::milliseconds bound{milliseconds};
  if (name == "--connect-ms") {
    bounds.Connect = bound;
  } else if (name == "--handshake-ms") {
    bounds.Handshake = bound;
  } else if (name == "--request-ms") {
    bounds.Request = bound;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  if (argc == 2 && std::string_view(argv[1]) == "--bounds")
    return writeAll(boundsJson(RequestBounds{})) ? 0 : 1;
  RequestBounds bounds;
  while (at + 1 < argc && std::string_view(argv[at]).starts_with("--")) {
    if (!readBound(argv[at], argv[at + 1], bounds)) return usageStatus;
    at += 2;
  }
  if (argc - at < 1 || argc - at > 2) return usageStatus;
  const UrlItem* category = findCategory(argv[at]);
  if (category == nullptr) return usageStatus;
  const std::string body = fetchSearchPage(*category, argc - at == 2 ? argv[at + 1] : "", bounds);
  return writeAll(body) ? 0 : 1;
}
