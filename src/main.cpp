// review-search: an Alfred Script Filter that lists the hits of a review site's search.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
#include "search_page.h"

namespace {

using diagnostics::Stage;
using diagnostics::timed;

// The whole run's bound: the request's, and two seconds for the rest (the extraction and the
// document). It ends whatever blocks or spins where no other bound reaches, a trust file that
// never gives its bytes or a reader that takes none. Fixed when the program is built, so that
// nothing a user sets can lengthen it; the tests build a copy of the program with a short one.
#ifdef REVIEW_SEARCH_RUN_DEADLINE_SECONDS
constexpr unsigned runDeadlineSeconds = REVIEW_SEARCH_RUN_DEADLINE_SECONDS;
#else
constexpr unsigned runDeadlineSeconds = static_cast<unsigned>(
    std::chrono::ceil<std::chrono::seconds>(RequestBounds{}.Request + std::chrono::seconds(2))
        .count());
#endif
// How long the keeper waits for a search before it ends; the tests build a copy of the program
// with a short one.
#ifdef REVIEW_SEARCH_KEEPER_IDLE_SECONDS
constexpr std::chrono::seconds keeperIdle{REVIEW_SEARCH_KEEPER_IDLE_SECONDS};
#else
const std::chrono::seconds keeperIdle = keeper::productionIdle;
#endif
// The time the empty document has at the deadline before the run ends without it.
constexpr unsigned lastWriteSeconds = 1;

std::atomic<bool> deadlinePassed{false};

// At the deadline: the empty document unless a document was begun (a document cut short is
// not followed by another), then the end of the run, exit status 0. Only async-signal-safe
// calls; SA_NODEFER lets the second alarm end a write of the empty document that blocks.
void endAtDeadline(int) {
  if (deadlinePassed.exchange(true)) _exit(0);
  alarm(lastWriteSeconds);
  output::writeEmptyDocument();
  _exit(0);
}

// Each standard descriptor that the run was started without is opened on /dev/null: otherwise
// the next file or socket opened (libcurl's wake-up socket, say) takes its number, and the
// document or the diagnostics would be written into that.
void openMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // open gives the lowest free number, which is `fd`: those below it are open by now.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) (void)open("/dev/null", O_RDWR);
  }
}

// The process's conditions, before anything else runs in main.
void guardProcess() {
  openMissingStandardDescriptors();
  // A reader of the document or of the diagnostics that has gone ends that write, not the run.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction deadline = {};
  deadline.sa_handler = endAtDeadline;
  sigemptyset(&deadline.sa_mask);
  deadline.sa_flags = SA_NODEFER;
  sigaction(SIGALRM, &deadline, nullptr);
  alarm(runDeadlineSeconds);
}

// What one search found: the category, what the request and the extraction saw, and the hits.
struct Search {
  const ::Category* Category = nullptr;  // none: the search type is outside the category table
  std::optional<RequestReport> Request;
  std::optional<::Extraction> Extraction;  // both absent without a category
};

// The search step: the category's look-up, its search page's request and the page's hits.
Search runSearch(keeper::PageSource& pages, std::string_view searchType,
                 std::string_view searchString, diagnostics::Report* report) {
  Search search;
  search.Category = timed(report, Stage::Lookup, [&] { return findCategory(searchType); });
  if (search.Category == nullptr) return search;
  SearchPage page =
      timed(report, Stage::Request, [&] { return pages.fetch(*search.Category, searchString); });
  search.Request = std::move(page.Report);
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

}  // namespace

int main(int argc, char** argv) {
  // The keeper mode, which a search started: no search of its own, no run deadline.
  if (keeper::isKeeperCommand(argc, argv)) return keeper::serve(argc, argv, keeperIdle);
  guardProcess();
  if (argc < 2) {
    constexpr std::string_view usage = "usage: review-search <book|movie|music> [words...]\n";
    output::writeAll(STDERR_FILENO, usage);
    return 2;
  }
  try {
    const Environment environment = readEnvironment();
    // What the run met, for standard error, when the user asked for it.
    std::optional<diagnostics::Report> report;
    if (environment.Diagnostics) report.emplace();
    diagnostics::Report* const reporting = report ? &*report : nullptr;
    // The one HTTPS client of the process, or the keeper, for the life of the run.
    keeper::PageSource pages(environment);
    const std::string_view searchType = argv[1];
    const std::string query = joinQuery(std::span<const char* const>(argv + 2, argc - 2));
    const Search search = runSearch(pages, searchType, query, reporting);
    if (report) {
      if (search.Request) report->addRequest(*search.Request);
      const auto& extraction = search.Extraction;
      report->addHits(extraction ? std::optional(extraction->Items.size()) : std::nullopt);
    }
    // A search of a known category that finds nothing says why, when the user asked for it.
    timed(reporting, Stage::Response, [&] {
      output::writeDocument(documentOf(search, query, environment.ExplainEmptyList).text());
    });
    if (report) output::writeAll(STDERR_FILENO, report->text());
  } catch (const std::bad_alloc&) {
    // Out of memory anywhere: the empty document, which allocates nothing, unless the document
    // was begun; then out at once, without the teardown at exit, which may want memory too.
    output::writeEmptyDocument();
    _exit(0);
  }
  // The document is written, and nothing is left but giving the memory back: OpenSSL's and
  // libcurl's teardown at exit alone costs more instructions than extracting a page's hits, and
  // the process's end frees it all anyway. Builds that look for leaks at exit go the usual way.
#ifdef REVIEW_SEARCH_SANITIZED
  return 0;
#else
  _exit(0);
#endif
}
