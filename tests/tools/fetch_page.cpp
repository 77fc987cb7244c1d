// Test-only: fetches a category's search page for a query and writes the page body, as
// fetchSearchPage gives it, to standard output. The request bounds are the program's unless an
// option sets one, so that a test can reach each bound in a moment.
//
//   fetch_page [--connect-ms N] [--handshake-ms N] [--request-ms N] [--body-bytes N]
//              [--settings] <type> [query]
//   fetch_page --bounds     the program's bounds, as one JSON object
//
// --settings writes, in place of the body, the names of the libcurl options the client set,
// one a line. With FETCH_PAGE_FAILING_SETTING set to such a name (SSL_VERIFYPEER, say), that
// option does not take: the client is made with a seam that refuses it. With
// REVIEW_SEARCH_DEBUG=1 the request's diagnostics go to standard error, as the program's do.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/output.h"
#include "categories.h"
#include "diagnostics.h"
#include "environment.h"
#include "search_page.h"

namespace {

// Lists the options the client sets and fails the one named.
class RecordingSeam final : public OptionSeam {
 public:
  explicit RecordingSeam(std::string_view failing) : failing_(failing) {}
  bool allows(std::string_view option) override {
    names_.append(option).append("\n");
    return option != failing_;
  }
  const std::string& names() const { return names_; }

 private:
  std::string_view failing_;
  std::string names_;
};

constexpr int usageStatus = 2;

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

bool writeOut(std::string_view bytes) {
  return output::writeAll(STDOUT_FILENO, bytes);
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // as the program: a reader that has gone ends the write, not the run
  int at = 1;
  if (argc == 2 && std::string_view(argv[1]) == "--bounds")
    return writeOut(boundsJson(RequestBounds{})) ? 0 : 1;
  RequestBounds bounds;
  bool listSettings = false;
  while (at < argc && std::string_view(argv[at]).starts_with("--")) {
    if (std::string_view(argv[at]) == "--settings") {
      listSettings = true;
      ++at;
      continue;
    }
    if (at + 1 == argc || !readBound(argv[at], argv[at + 1], bounds)) return usageStatus;
    at += 2;
  }
  if (argc - at < 1 || argc - at > 2) return usageStatus;
  const Category* category = findCategory(argv[at]);
  if (category == nullptr) return usageStatus;
  const Environment environment = readEnvironment();
  const char* failing = std::getenv("FETCH_PAGE_FAILING_SETTING");
  RecordingSeam seam(failing != nullptr ? failing : "");
  HttpsClient client(environment, &seam);
  const SearchPage page =
      fetchSearchPage(client, *category, argc - at == 2 ? argv[at + 1] : "", bounds);
  if (environment.Diagnostics) {  // what the request reported, with REVIEW_SEARCH_DEBUG=1
    diagnostics::Report report;
    report.addRequest(page.Report);
    output::writeAll(STDERR_FILENO, report.text());
  }
  return writeOut(listSettings ? seam.names() : page.Body) ? 0 : 1;
}
