// review-search: an Alfred Script Filter that lists the hits of a review site's search.
#include <unistd.h>

#include <chrono>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alfred_response.h"
#include "base/output.h"
#include "categories.h"
#include "command_line.h"
#include "diagnostics.h"
#include "empty_list.h"
#include "environment.h"
#include "extract.h"
#include "keeper/client.h"
#include "keeper/server.h"
#include "page_source.h"
#include "prompt.h"
#include "run_guard.h"
#include "search_page.h"

namespace {

using diagnostics::Stage;
using diagnostics::timed;

// The whole run's bound: the request's, and two seconds for the rest (the extraction and the
// document). It ends whatever blocks or spins where no other bound reaches, a trust file that
// never gives its bytes or a reader that takes none. The connection set-up's own deadline:
// libcurl's bound on it, and a second for libcurl to end the set-up itself, as it does unless
// its resolver thread is stuck in a name server's time-outs, which it then waits for. Both are
// fixed when the program is built, so that nothing a user sets can lengthen them; the tests
// build a copy of the program with short ones.
#ifdef REVIEW_SEARCH_RUN_DEADLINE_SECONDS
constexpr unsigned runDeadlineSeconds = REVIEW_SEARCH_RUN_DEADLINE_SECONDS;
constexpr unsigned setupDeadlineSeconds = REVIEW_SEARCH_SETUP_DEADLINE_SECONDS;
#else
// Whole seconds from `bound` and `more`, for alarm().
constexpr unsigned secondsOf(std::chrono::milliseconds bound, std::chrono::seconds more) {
  return static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(bound + more).count());
}
constexpr unsigned runDeadlineSeconds = secondsOf(RequestBounds{}.Request, std::chrono::seconds(2));
constexpr unsigned setupDeadlineSeconds =
    secondsOf(RequestBounds{}.Connect, std::chrono::seconds(1));
#endif
// How long the keeper waits for a search before it ends; the tests build a copy of the program
// with a short one.
#ifdef REVIEW_SEARCH_KEEPER_IDLE_SECONDS
constexpr std::chrono::seconds keeperIdle{REVIEW_SEARCH_KEEPER_IDLE_SECONDS};
#else
const std::chrono::seconds keeperIdle = keeper::productionIdle;
#endif
// The time a document being written at the deadline has to finish.
constexpr unsigned graceSeconds = 1;

// What one search found: the category, what the request and the extraction saw, and the hits.
struct Search {
  const ::Category* Category = nullptr;  // none: the search type is outside the category table
  std::optional<RequestReport> Request;
  KeeperUse Keeper;
  std::optional<::Extraction> Extraction;  // both absent without a category
  EncodedDocument DeadlineDocument;        // the row that says it took too long, if asked for
  EncodedDocument SetupDocument;           // the row that says the set-up took too long
};

// The search step: the category's look-up, its search page's request and the page's hits.
Search runSearch(PageSource& pages, std::string_view searchType, std::string_view searchString,
                 bool explain, diagnostics::Report* report) {
  Search search;
  search.Category = timed(report, Stage::Lookup, [&] { return findCategory(searchType); });
  if (search.Category == nullptr) return search;
  // Made before the request, so that the deadlines only write bytes that are ready.
  if (explain) {
    search.DeadlineDocument =
        encodeResponse({{emptyListRow(*search.Category, searchString, deadlineTitle())}});
    setDeadlineDocument(search.DeadlineDocument.text());
    search.SetupDocument =
        encodeResponse({{emptyListRow(*search.Category, searchString, setupDeadlineTitle())}});
  }
  prepareSetupDeadline(setupDeadlineSeconds, search.SetupDocument.text());
  SearchPage page = timed(report, Stage::Request, [&] {
    SearchPage fetched = pages.fetch(*search.Category, searchString, {beginSetupDeadline});
    endSetupDeadline();
    return fetched;
  });
  search.Request = std::move(page.Report);
  search.Keeper = pages.keeperUse();
  search.Extraction =
      timed(report, Stage::Extract, [&] { return extractItems(page.Body, *search.Category); });
  return search;
}

// The document of `search`: a row per hit, or, where it would hold none and `explain` asks for
// it, the one row that says why.
EncodedDocument documentOf(const Search& search, std::string_view searchString, bool explain) {
  if (search.Category == nullptr) return encodeResponse({});
  const std::vector<SearchResultItem>& hits = search.Extraction->Items;
  EncodedDocument document = encodeResponse(buildResponse(hits, *search.Category));
  if (document.Rows != 0 || !explain) return document;
  std::string title = emptyListTitle(*search.Request, search.Extraction->Report, !hits.empty());
  return encodeResponse(
      {.Items = {emptyListRow(*search.Category, searchString, std::move(title))}});
}

// The run's end once the document is written, and nothing is left but giving the memory back:
// OpenSSL's and libcurl's teardown at exit alone costs more instructions than extracting a
// page's hits, and the process's end frees it all anyway. Builds that look for leaks at exit go
// the usual way.
int leave() {
#ifdef REVIEW_SEARCH_SANITIZED
  return 0;
#else
  _exit(0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // The keeper mode, which a search started: no search of its own, no run deadline.
  if (keeper::isKeeperCommand(argc, argv)) return keeper::serve(argc, argv, keeperIdle);
  guardRun(runDeadlineSeconds, graceSeconds);
  if (argc < 2) {
    output::writeAll(STDERR_FILENO, usageText());
    return 2;
  }
  try {
    const Environment environment = readEnvironment();
    // What the run met, for standard error, when the user asked for it.
    std::optional<diagnostics::Report> report;
    if (environment.Diagnostics) report.emplace();
    diagnostics::Report* const reporting = report ? &*report : nullptr;
    const std::string_view searchType = argv[1];
    const std::string query = joinQuery(std::span<const char* const>(argv + 2, argc - 2));
    // The keyword alone, where the workflow asks for it: the row that asks for the words, at
    // once and with no request of its own. With the connection kept, the keeper is asked to
    // have one ready for the words' search, and not waited for.
    if (const Category* category = findCategory(searchType);
        environment.Prompt && query.empty() && category != nullptr) {
      output::writeDocument(encodeResponse({.Items = {promptRow(*category)}}).text());
      if (environment.KeepConnection) keeper::askToWarm(environment, *category);
      return leave();
    }
    // The one HTTPS client of the process, or the keeper, for the life of the run.
    PageSource pages(environment);
    const Search search =
        runSearch(pages, searchType, query, environment.ExplainEmptyList, reporting);
    if (report) {
      if (search.Request) report->addRequest(*search.Request, search.Keeper);
      report->addHits(search.Extraction);
    }
    // A search of a known category that finds nothing says why, when the user asked for it.
    timed(reporting, Stage::Response, [&] {
      output::writeDocument(documentOf(search, query, environment.ExplainEmptyList).text());
    });
    if (report) output::writeAll(STDERR_FILENO, report->text());
  } catch (const std::bad_alloc&) {
    // Out of memory anywhere: the empty document, which allocates nothing, unless the document
    // was begun; then out at once, without the teardown at exit, which may want memory too.
    output::writeInPlaceOfDocument();
    _exit(0);
  }
  return leave();
}
