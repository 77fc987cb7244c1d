// The process's environment as the run reads it: once, at the start of main, then handed to
// the proxy choice, the trust locations, the diagnostics, the document and the keeper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/proxy.h"

// What a variable's value names, for the keeper (src/keeper/): the keeper runs in "/", so a
// relative path would name another file there than in the search.
enum class PathKind : std::uint8_t {
  None,         // no path
  Path,         // one path
  Paths,        // ':'-separated paths; an empty one is skipped
  SearchPaths,  // ':'-separated directories searched; an empty one is the working directory
  Libraries,    // ' ' or ':'-separated libraries; a name without '/' is searched for, not a path
};

// Every environment variable the program reads: its role, its name, whether the keeper's
// settings key holds it (it shapes the request: the request stage reads it, or libcurl, its TLS
// library, the resolver or the loader do on their own), and what it names.
#define REVIEW_SEARCH_VARIABLES(X)                                            \
  /* the request stage's */                                                   \
  X(HttpsProxyUpper, "HTTPS_PROXY", true, None)                               \
  X(HttpsProxyLower, "https_proxy", true, None)                               \
  X(HttpProxyUpper, "HTTP_PROXY", true, None)                                 \
  X(HttpProxyLower, "http_proxy", true, None)                                 \
  X(NoProxyUpper, "NO_PROXY", true, None)                                     \
  X(NoProxyLower, "no_proxy", true, None)                                     \
  X(RequestMethod, "REQUEST_METHOD", true, None)                              \
  X(CertFile, "SSL_CERT_FILE", true, Path)                                    \
  X(CertDir, "SSL_CERT_DIR", true, Paths)                                     \
  /* the program's switches */                                                \
  X(Debug, "REVIEW_SEARCH_DEBUG", false, None)                                \
  X(Explain, "REVIEW_SEARCH_EXPLAIN", false, None)                            \
  X(KeepConnection, "REVIEW_SEARCH_KEEP_CONNECTION", false, None)             \
  X(Prompt, "REVIEW_SEARCH_PROMPT", false, None)                              \
  /* the keeper's place */                                                    \
  X(WorkflowCache, "alfred_workflow_cache", false, Path)                      \
  X(TemporaryDirectory, "TMPDIR", false, Path)                                \
  /* libcurl's and its TLS library's own */                                   \
  X(CaBundle, "CURL_CA_BUNDLE", true, Path)                                   \
  X(SslBackend, "CURL_SSL_BACKEND", true, None)                               \
  X(KeyLogFile, "SSLKEYLOGFILE", true, Path)                                  \
  X(OpensslConf, "OPENSSL_CONF", true, Path)                                  \
  X(OpensslModules, "OPENSSL_MODULES", true, Path)                            \
  X(OpensslEngines, "OPENSSL_ENGINES", true, Path)                            \
  X(OpensslIa32Cap, "OPENSSL_ia32cap", true, None)                            \
  /* the resolver's */                                                        \
  X(HostAliases, "HOSTALIASES", true, Path)                                   \
  X(ResolverOptions, "RES_OPTIONS", true, None)                               \
  X(LocalDomain, "LOCALDOMAIN", true, None)                                   \
  /* the loader's, which change the libraries themselves */                   \
  X(Preload, "LD_PRELOAD", true, Libraries)                                   \
  X(LibraryPath, "LD_LIBRARY_PATH", true, SearchPaths)                        \
  X(Audit, "LD_AUDIT", true, Libraries)                                       \
  X(InsertLibraries, "DYLD_INSERT_LIBRARIES", true, Paths)                    \
  X(DyldLibraryPath, "DYLD_LIBRARY_PATH", true, SearchPaths)                  \
  X(DyldFrameworkPath, "DYLD_FRAMEWORK_PATH", true, SearchPaths)              \
  X(DyldFallbackLibraryPath, "DYLD_FALLBACK_LIBRARY_PATH", true, SearchPaths) \
  X(DyldFallbackFrameworkPath, "DYLD_FALLBACK_FRAMEWORK_PATH", true, SearchPaths)

enum class Variable : std::uint8_t {
#define REVIEW_SEARCH_VARIABLE_ID(id, name, keyed, paths) id,
  REVIEW_SEARCH_VARIABLES(REVIEW_SEARCH_VARIABLE_ID)
#undef REVIEW_SEARCH_VARIABLE_ID
};

struct VariableRule {
  Variable Id;
  std::string_view Name;
  bool Keyed;  // part of the keeper's settings key
  PathKind Names;
};

inline constexpr std::array variableRules = {
#define REVIEW_SEARCH_VARIABLE_RULE(id, name, keyed, paths) \
  VariableRule{Variable::id, name, keyed, PathKind::paths},
    REVIEW_SEARCH_VARIABLES(REVIEW_SEARCH_VARIABLE_RULE)
#undef REVIEW_SEARCH_VARIABLE_RULE
};
constexpr std::size_t variableCount = variableRules.size();

// A variable's value, a view into the process's environment, which nothing changes afterwards;
// an unset variable is told apart from an empty one.
struct VariableValue {
  std::string_view Text;
  bool Set = false;
};
using VariableValues = std::array<VariableValue, variableCount>;

struct Environment {
  VariableValues Values;  // by Variable
  ProxyEnvironment Proxy;
  std::string_view CertFile;  // SSL_CERT_FILE
  std::string_view CertDir;   // SSL_CERT_DIR
  bool Diagnostics = false;   // REVIEW_SEARCH_DEBUG is exactly "1"
  // REVIEW_SEARCH_EXPLAIN is exactly "1": a search that finds nothing says why in a row.
  bool ExplainEmptyList = false;
  // REVIEW_SEARCH_KEEP_CONNECTION is exactly "1": the connection is kept open for the next
  // search, by the keeper (src/keeper/).
  bool KeepConnection = false;
  bool Prompt = false;  // REVIEW_SEARCH_PROMPT is exactly "1"

  const VariableValue& operator[](Variable variable) const {
    return Values[static_cast<std::size_t>(variable)];
  }
};

// The record of `values`; an unset variable's text is empty.
Environment environmentOf(const VariableValues& values);

// Every variable of the list, read from the process's environment.
Environment readEnvironment();
