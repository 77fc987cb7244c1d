// Test-only: fetches a category's search page for a query and writes the page body, as
// fetchSearchPage gives it, to standard output. The request bounds are the program's unless an
// option sets one, so that a test can reach each bound in a moment.
//
//   fetch_page [--connect-ms N] [--handshake-ms N] [--request-ms N] [--body-bytes N]
//              [--settings] <type> [query]
//   fetch_page --bounds     the program's bounds, as one JSON object
//
// --settings writes, in place of the body, the names of the libcurl options the request stage
// set, one a line. With FETCH_PAGE_FAILING_SETTING set to such a name (SSL_VERIFYPEER, say),
// that option does not take: curl_easy_setopt, as the request stage calls it, is this file's,
// which fails for that option and hands every other to libcurl's. The variable is read when the
// client is set up, before main runs. With REVIEW_SEARCH_DEBUG=1 the request stage's diagnostics
// go to standard error, as the program's do.
#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "categories.h"
#include "diagnostics.h"
#include "search_page.h"

namespace {

std::vector<CURLoption>& optionsSet() {
  static std::vector<CURLoption> options;
  return options;
}

bool failsInThisRun(CURLoption option) {
  static const char* const failing = std::getenv("FETCH_PAGE_FAILING_SETTING");
  if (failing == nullptr) return false;
  const curl_easyoption* named = curl_easy_option_by_name(failing);
  return named != nullptr && named->id == option;
}

using Setopt = CURLcode (*)(CURL*, CURLoption, ...);

// libcurl's curl_easy_setopt, given the one argument that `option` takes, read as its type.
CURLcode forward(CURL* handle, CURLoption option, va_list arguments) {
  static const auto libcurls = reinterpret_cast<Setopt>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
  switch (option / 10000 * 10000) {
    case CURLOPTTYPE_LONG:
      return libcurls(handle, option, va_arg(arguments, long));
    case CURLOPTTYPE_FUNCTIONPOINT:
      return libcurls(handle, option, va_arg(arguments, void (*)()));
    case CURLOPTTYPE_OFF_T:
      return libcurls(handle, option, va_arg(arguments, curl_off_t));
    default:  // objects, strings, lists, blobs
      return libcurls(handle, option, va_arg(arguments, void*));
  }
}

}  // namespace

// Parenthesised, so that curl.h's macro of the same name (it checks a call's three arguments)
// leaves the definition alone.
extern "C" CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  optionsSet().push_back(option);
  if (failsInThisRun(option)) return CURLE_NOT_BUILT_IN;
  va_list arguments;
#ifdef __clang__
#pragma clang diagnostic push
  // libcurl's own declaration ends in this enum; its values are ints, which promotion keeps.
#pragma clang diagnostic ignored "-Wvarargs"
#endif
  va_start(arguments, option);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
  const CURLcode result = forward(handle, option, arguments);
  va_end(arguments);
  return result;
}

namespace {

std::string settingNames() {
  std::string names;
  for (const CURLoption option : optionsSet()) {
    const curl_easyoption* known = curl_easy_option_by_id(option);
    names += known != nullptr ? known->name : std::to_string(option);
    names += '\n';
  }
  return names;
}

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
  const UrlItem* category = findCategory(argv[at]);
  if (category == nullptr) return usageStatus;
  const std::string body = fetchSearchPage(*category, argc - at == 2 ? argv[at + 1] : "", bounds);
  diagnostics::write();  // what the request stage reported, with REVIEW_SEARCH_DEBUG=1
  return writeAll(listSettings ? settingNames() : body) ? 0 : 1;
}
