#include "keeper/client.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "keeper/rendezvous.h"
#include "keeper/settings.h"
#include "keeper/spawn.h"
#include "keeper/wire.h"

namespace keeper {

namespace {

using Clock = std::chrono::steady_clock;

// The keeper's answer to `search` on `fd`, heard out by `deadline`, each silence bounded; the
// SetUp frame sets `setUp`.
struct Heard {
  AnswerReader Reader;
  std::optional<KeeperFault> Fault;  // the conversation's end, when it did not end with a Page
};

Heard readAnswer(int fd, std::string_view search, Clock::time_point deadline, SetUpFlag* setUp) {
  Heard heard;
  AnswerReader& reader = heard.Reader;
  if (!writeAllBy(fd, search, Clock::now() + silenceBound)) {
    heard.Fault = KeeperFault::Silent;
    return heard;
  }
  while (!reader.ended()) {
    const auto now = Clock::now();
    if (now >= deadline) {
      heard.Fault = KeeperFault::TooLate;
      return heard;
    }
    if (!readableBy(fd, std::min(deadline, now + silenceBound))) {
      heard.Fault = Clock::now() >= deadline ? KeeperFault::TooLate : KeeperFault::Silent;
      return heard;
    }
    char chunk[65536];
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) {
      heard.Fault = KeeperFault::ClosedEarly;
      return heard;
    }
    reader.take({chunk, static_cast<std::size_t>(got)});
    if (reader.setUp() && setUp != nullptr) setUp->store(true);
  }
  switch (reader.state()) {
    case AnswerReader::State::Page:
      break;
    case AnswerReader::State::Busy:
      heard.Fault = KeeperFault::Busy;
      break;
    case AnswerReader::State::Fault:
      heard.Fault = faultOf(*reader.failure());
      break;
    default:
      heard.Fault = KeeperFault::Broken;
      break;
  }
  return heard;
}

// The search's keeper, reached (started first when none listens), or why not.
struct Contact {
  Reached Reach;
  SearchRequest Request;
};

Contact contact(const Environment& environment, const Category& category, std::string_view words) {
  Contact made;
  const std::optional<Executable> executable = runningExecutable();
  if (!executable) {
    made.Reach.Fault = keeperFaultWords(KeeperFault::NoExecutable);
    return made;
  }
  const KeyChoice key = chooseSettingsKey(environment, executable->Identity);
  if (!key.Key) {
    made.Reach.Fault = key.Fault;
    return made;
  }
  made.Request = {*key.Key, std::string(category.Type), std::string(words)};
  made.Reach = reachKeeper(candidateDirectories(environment), made.Request.Key, *executable);
  return made;
}

}  // namespace

Asked askKeeper(const Environment& environment, const Category& category, std::string_view words,
                SetUpFlag* setUp) {
  Asked asked;
  // A route that is refused is refused by the search itself, without a word to any keeper.
  const ProxyChoice route = searchRoute(environment.Proxy, category);
  if (route.Route == ProxyRoute::Refused) return asked;
  if (words.size() > maxWordsBytes) {
    asked.Fault = keeperFaultWords(KeeperFault::WordsTooLong);
    return asked;
  }
  const Contact contacted = contact(environment, category, words);
  if (contacted.Reach.Fd < 0) {
    asked.Fault = contacted.Reach.Fault;
    return asked;
  }
  const auto deadline = Clock::now() + RequestBounds{}.Request + answerSlack;
  Heard heard = readAnswer(contacted.Reach.Fd, encodeSearch(contacted.Request), deadline, setUp);
  close(contacted.Reach.Fd);
  if (heard.Fault) {
    asked.Fault = keeperFaultWords(*heard.Fault);
    // A busy keeper is well and serves the next search; any other is not asked again.
    if (*heard.Fault != KeeperFault::Busy) forgetKeeper(contacted.Reach);
    return asked;
  }
  SearchPage& page = asked.Page.emplace();
  page.Report = std::move(heard.Reader.page()->Report);
  page.Body = heard.Reader.takeBody();
  page.Report.Route = route;
  return asked;
}

void askToWarm(const Environment& environment, const Category& category) {
  const Contact contacted = contact(environment, category, {});
  if (contacted.Reach.Fd < 0) return;
  (void)writeAllBy(contacted.Reach.Fd, encodeSearch(contacted.Request, FrameType::Warm),
                   Clock::now() + silenceBound);
  close(contacted.Reach.Fd);
}

}  // namespace keeper
