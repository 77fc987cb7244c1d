// Diagnostics on request. With REVIEW_SEARCH_DEBUG set to exactly "1", main makes a Report and
// hands it to the stages, which add what the run met (the route, the request's outcome, the
// body's sizes, the hits, the time of each stage); main writes it to standard error at the end,
// for Alfred's workflow debugger. Without one, nothing is timed, formatted or written.
// Nothing that a server or the environment sends is reported but the status code and libcurl's
// own words, and never a credential, a cookie or a header field's value.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "extract.h"
#include "page_source.h"
#include "search_page.h"

namespace diagnostics {

enum class Stage { Lookup, Request, Extract, Response };

// What one run reports, in the order it was added.
class Report {
 public:
  // What the request saw: its route, whether the keeper made it, and its outcome or why it was
  // not sent.
  void addRequest(const RequestReport& request, const KeeperUse& keeper = {});
  // The hits and the bounds that ended them; none for a search type outside the category table.
  void addHits(const std::optional<Extraction>& extraction);
  void addStageTime(Stage stage, std::chrono::nanoseconds time);

  // The report's lines, for standard error.
  std::string text() const;

 private:
  void addLine(const std::string& line);
  void addRoute(const ProxyChoice& route, const std::string& keeper);
  void addOutcome(const RequestReport& request);

  std::string lines_;  // route, request and body, in the order reported
  std::optional<std::size_t> hits_;
  std::string hitBounds_;  // the bounds that ended the hits, as words
  bool hitsAdded_ = false;
  std::array<std::optional<std::chrono::nanoseconds>, 4> stageTimes_;
};

// Adds the time from its making to its end to `report` as `stage`'s; reads no clock without a
// report.
class StageTimer {
 public:
  StageTimer(Report* report, Stage stage);
  ~StageTimer();
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  Report* report_;
  Stage stage_;
  std::chrono::steady_clock::time_point started_{};
};

// What `work()` gives, its time added to `report`, if any, as `stage`'s.
template <typename Work>
decltype(auto) timed(Report* report, Stage stage, Work&& work) {
  const StageTimer timer(report, stage);
  return std::forward<Work>(work)();
}

}  // namespace diagnostics
