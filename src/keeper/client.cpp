#include "keeper/client.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "keeper/rendezvous.h"
#include "keeper/settings.h"
#include "keeper/spawn.h"
#include "keeper/wire.h"
#include "net/proxy.h"

namespace keeper {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

static_assert(maxBodyBytes == RequestBounds{}.BodyBytes, "the protocol carries the body bound");

constexpr std::uint16_t httpsPort = 443;
// The keeper sends a frame every 5 ms while it works; a silence this long means it has stopped
// (killed, hung, stopped by a signal). Builds with the sanitizers run several times slower, and
// get longer waits; the tests' patient build longer still.
#if defined(REVIEW_SEARCH_KEEPER_PATIENT)
constexpr auto silenceBound = 1000ms;
#elif defined(REVIEW_SEARCH_SANITIZED)
constexpr auto silenceBound = 250ms;
#else
constexpr auto silenceBound = 40ms;
#endif
// The keeper's request has the request bound; its answer gets this much more.
constexpr auto answerSlack = 2s;

// The failures, in the words of the diagnostics' route line.
constexpr std::string_view noExecutable = "the program's own file was not found";
constexpr std::string_view wordsTooLong = "the search text is longer than the keeper takes";
constexpr std::string_view silent = "the keeper stopped answering";
constexpr std::string_view closedEarly = "the keeper closed the connection";
constexpr std::string_view broken = "the keeper's answer broke the protocol";
constexpr std::string_view tooLate = "the keeper took longer than the request bound";

RequestReport requestReport(const PageReport& kept, const ProxyChoice& route,
                            std::size_t bodySize) {
  RequestReport report;
  report.Route = route;
  report.Sent = kept.Sent;
  report.RefusedOption = kept.RefusedOption;
  report.Code = kept.Code;
  report.Message = kept.Message;
  report.Detail = kept.Detail;
  report.HttpVersion = kept.HttpVersion;
  report.Status = kept.Status;
  report.ProxyStatus = kept.ProxyStatus;
  report.RefusedRedirect = kept.RefusedRedirect;
  report.ReceivedBytes = kept.ReceivedBytes;
  report.KeptBytes = bodySize;
  report.GzipDecoded = kept.GzipDecoded;
  if (kept.BodyCutAt) report.BodyCutAt = *kept.BodyCutAt;
  report.TrailerLines = kept.TrailerLines;
  report.TrailerBytes = kept.TrailerBytes;
  report.TrailerBoundReached = kept.TrailerBoundReached;
  report.NameResolved = std::chrono::microseconds(kept.NameResolvedUs);
  report.Connected = std::chrono::microseconds(kept.ConnectedUs);
  report.TlsDone = std::chrono::microseconds(kept.TlsDoneUs);
  report.FirstByte = std::chrono::microseconds(kept.FirstByteUs);
  report.ConnectionReused = kept.ConnectionReused;
  report.ThroughKeeper = true;
  return report;
}

// What the keeper answered to one Search frame: Accepted, Working frames, then Page.
struct Answer {
  std::optional<PageView> Page;
  std::string Bytes;  // the Page frame's payload lies in these
  std::string_view Fault;
};

Answer hear(int fd, std::string_view search, Clock::time_point deadline, SetUpFlag* setUp) {
  Answer answer;
  if (!writeAllBy(fd, search, Clock::now() + silenceBound)) {
    answer.Fault = silent;
    return answer;
  }
  std::string& buffer = answer.Bytes;
  bool accepted = false;
  std::size_t consumed = 0;  // the frames of the buffer already read
  while (true) {
    const auto now = Clock::now();
    if (now >= deadline) {
      answer.Fault = tooLate;
      return answer;
    }
    if (!readableBy(fd, std::min(deadline, now + silenceBound))) {
      answer.Fault = Clock::now() >= deadline ? tooLate : silent;
      return answer;
    }
    char chunk[65536];
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) {
      answer.Fault = closedEarly;
      return answer;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
    while (true) {
      const std::string_view rest = std::string_view(buffer).substr(consumed);
      const ScannedFrame frame = scanFrame(rest);
      if (frame.Outcome == Scan::NeedMore) break;
      const bool inOrder =
          frame.Outcome == Scan::Complete &&
          (frame.Type == FrameType::Accepted ? !accepted
                                             : accepted && frame.Type != FrameType::Search);
      if (!inOrder) {
        answer.Fault = broken;
        return answer;
      }
      if (frame.Type == FrameType::Page) {
        // The Page frame is the last: nothing may follow it.
        if (frame.Size != rest.size() || !(answer.Page = decodePage(frame.Payload)))
          answer.Fault = broken;
        return answer;
      }
      if (frame.Type == FrameType::SetUp && setUp != nullptr) setUp->store(true);
      accepted = true;
      consumed += frame.Size;
    }
    // The signals read are dropped, so that the buffer holds the Page frame alone.
    if (consumed != 0) {
      buffer.erase(0, consumed);
      consumed = 0;
    }
  }
}

}  // namespace

PageSource::PageSource(const Environment& environment) : environment_(environment) {
  if (!environment.KeepConnection) client_.emplace(environment);
}

SearchPage PageSource::fetch(const Category& category, std::string_view searchString,
                             SetUpWatch watch) {
  // Each attempt, the keeper's and the search's own, has the set-up deadline anew.
  const auto begin = [&] { return watch.begin != nullptr ? watch.begin() : nullptr; };
  if (environment_.KeepConnection) {
    if (std::optional<SearchPage> page = throughKeeper(category, searchString, begin()))
      return std::move(*page);
  }
  if (!client_) client_.emplace(environment_);
  SetUpFlag* const setUp = begin();
  SearchPage page = fetchSearchPage(*client_, category, searchString, {}, setUp);
  page.Report.KeeperFault = fault_;
  return page;
}

std::optional<SearchPage> PageSource::throughKeeper(const Category& category,
                                                    std::string_view words, SetUpFlag* setUp) {
  fault_ = {};
  // A route that is refused is refused by the search itself, without a word to any keeper.
  const ProxyChoice route = chooseProxy(environment_.Proxy, category.SearchHost, httpsPort);
  if (route.Route == ProxyRoute::Refused) return std::nullopt;
  if (words.size() > maxWordsBytes) {
    fault_ = wordsTooLong;
    return std::nullopt;
  }
  const std::optional<Executable> executable = runningExecutable();
  if (!executable) {
    fault_ = noExecutable;
    return std::nullopt;
  }
  const KeyChoice key = chooseSettingsKey(environment_, executable->Identity);
  if (!key.Key) {
    fault_ = key.Fault;
    return std::nullopt;
  }
  const SearchRequest request{*key.Key, std::string(category.Type), std::string(words)};
  const Reached reached = reachKeeper(candidateDirectories(environment_), request.Key, *executable);
  if (reached.Fd < 0) {
    fault_ = reached.Fault;
    return std::nullopt;
  }
  const auto deadline = Clock::now() + RequestBounds{}.Request + answerSlack;
  Answer answer = hear(reached.Fd, encodeSearch(request), deadline, setUp);
  close(reached.Fd);
  if (!answer.Page) {
    fault_ = answer.Fault;
    retire(reached);
    return std::nullopt;
  }
  kept_ = std::move(answer.Page->Report);
  SearchPage page;
  page.Body = answer.Page->Body;
  page.Report = requestReport(kept_, route, page.Body.size());
  return page;
}

}  // namespace keeper
