// Diagnostics on request. With REVIEW_SEARCH_DEBUG set to exactly "1", the stages report what
// the run met (the route, the request's outcome, the body's sizes, the hits, the time of each
// stage) and main writes it all to standard error at the end, for Alfred's workflow debugger.
// Otherwise every report is a flag check: no clock is read, nothing is formatted or written.
// Nothing that a server or the environment sends is written but the status code and libcurl's
// own words, and never a credential, a cookie or a header field's value.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "net/proxy.h"

namespace diagnostics {

// Whether REVIEW_SEARCH_DEBUG is "1"; the environment is read once.
bool enabled();

enum class Stage { Lookup, Request, Extract, Response };

// Reports the time from its making to its end as `stage`'s; reads no clock when off.
class StageTimer {
 public:
  explicit StageTimer(Stage stage);
  ~StageTimer();
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  Stage stage_;
  std::chrono::steady_clock::time_point started_{};
};

// What `work()` gives, its time reported as `stage`'s.
template <typename Work>
decltype(auto) timed(Stage stage, Work&& work) {
  const StageTimer timer(stage);
  return std::forward<Work>(work)();
}

// What the request stage saw of its one request.
struct RequestReport {
  int Code = 0;                  // libcurl's result code
  std::string_view Message;      // libcurl's words for the code
  std::string_view Detail;       // libcurl's words for this failure, if any
  std::string_view HttpVersion;  // "HTTP/1.1", "HTTP/2"...; empty without an answer
  long Status = 0;               // the answer's status code; 0 without an answer
  long ProxyStatus = 0;          // the proxy's answer to CONNECT; 0 without one
  bool RefusedRedirect = false;
  std::size_t ReceivedBytes = 0;  // the body as it came
  std::size_t KeptBytes = 0;      // the page body handed on
  bool GzipDecoded = false;
  std::optional<std::size_t> BoundReached;  // the body bound, when the body reached it
  // The lines after the final header (trailers) and their bytes; whether they passed the bound.
  std::size_t TrailerLines = 0, TrailerBytes = 0;
  bool TrailerBoundReached = false;
  // Since the request began, as libcurl counts: the name known, TCP up, TLS done, first byte.
  std::chrono::microseconds NameResolved{}, Connected{}, TlsDone{}, FirstByte{};
};

// The route that the request takes.
void reportRoute(const ProxyChoice& route);
// The request was not sent: libcurl did not take the option `option`, or (empty) made no
// handle.
void reportUnsent(std::string_view option, int code, std::string_view message);
void reportRequest(const RequestReport& report);
// The number of hits; none for a search type outside the category table.
void reportHits(std::optional<std::size_t> count);

// Writes what was reported to standard error in one write, if enabled. A write that fails
// changes nothing of the run.
void write();

}  // namespace diagnostics
