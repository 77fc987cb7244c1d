// The process's environment as the run reads it: once, at the start of main, then handed to
// the proxy choice, the trust locations, the diagnostics and the document.
#pragma once

#include <string_view>

#include "net/proxy.h"

struct Environment {
  ProxyEnvironment Proxy;
  std::string_view CertFile;  // SSL_CERT_FILE
  std::string_view CertDir;   // SSL_CERT_DIR
  bool Diagnostics = false;   // REVIEW_SEARCH_DEBUG is exactly "1"
  // REVIEW_SEARCH_EXPLAIN is exactly "1": a search that finds nothing says why in a row.
  bool ExplainEmptyList = false;
  // REVIEW_SEARCH_KEEP_CONNECTION is exactly "1": the connection is kept open for the next
  // search, by the keeper (src/keeper/).
  bool KeepConnection = false;
  // REVIEW_SEARCH_PROMPT is exactly "1": a run without words gets the row that asks for them.
  bool Prompt = false;
};

// The values as views into the process's environment, which nothing changes afterwards; an
// unset variable is the empty text.
Environment readEnvironment();
