// Diagnostics on request. With REVIEW_SEARCH_DEBUG set to exactly "1", main reports what the
// run met (the route, the request's outcome, the body's sizes, the hits, the time of each
// stage) and writes it all to standard error at the end, for Alfred's workflow debugger.
// Otherwise every report is a flag check: no clock is read, nothing is formatted or written.
// Nothing that a server or the environment sends is written but the status code and libcurl's
// own words, and never a credential, a cookie or a header field's value.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "search_page.h"

namespace diagnostics {

// Switches the diagnostics on (REVIEW_SEARCH_DEBUG is "1"), once, before any report.
void enable(bool on);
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

// What the request saw: its route, and its outcome or why it was not sent.
void reportRequest(const RequestReport& request);
// The number of hits; none for a search type outside the category table.
void reportHits(std::optional<std::size_t> count);

// Writes what was reported to standard error in one write, if enabled. A write that fails
// changes nothing of the run.
void write();

}  // namespace diagnostics
