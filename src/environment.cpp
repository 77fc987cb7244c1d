#include "environment.h"

#include <cstdlib>

namespace {

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

Environment readEnvironment() {
  return {
      .Proxy = {variable("HTTPS_PROXY"), variable("https_proxy"), variable("HTTP_PROXY"),
                variable("http_proxy"), variable("NO_PROXY"), variable("no_proxy"),
                variable("REQUEST_METHOD")},
      .CertFile = variable("SSL_CERT_FILE"),
      .CertDir = variable("SSL_CERT_DIR"),
      .Diagnostics = variable("REVIEW_SEARCH_DEBUG") == "1",
      .ExplainEmptyList = variable("REVIEW_SEARCH_EXPLAIN") == "1",
      .KeepConnection = variable("REVIEW_SEARCH_KEEP_CONNECTION") == "1",
      .Prompt = variable("REVIEW_SEARCH_PROMPT") == "1",
  };
}
