#include "keeper/client.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "keeper/rendezvous.h"
#include "keeper/server.h"
#include "keeper/settings.h"
#include "keeper/wire.h"
#include "net/proxy.h"

extern char** environ;

namespace keeper {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

static_assert(maxBodyBytes == RequestBounds{}.BodyBytes, "the protocol carries the body bound");

constexpr std::uint16_t httpsPort = 443;
// A keeper just started listens within a few milliseconds; past this, the search makes its
// own request, and the keeper serves the next. The keeper sends a frame every 5 ms while it
// works; a silence this long means it has stopped (killed, hung, stopped by a signal). Builds
// with the sanitizers run several times slower, and get longer waits.
// The tests' patient build waits longer still, so that a loaded machine does not turn a slow
// keeper into a failed one where a test looks for the keeper's answer.
#if defined(REVIEW_SEARCH_KEEPER_PATIENT)
constexpr auto readyWait = 5000ms;
constexpr auto silenceBound = 1000ms;
#elif defined(REVIEW_SEARCH_SANITIZED)
constexpr auto readyWait = 500ms;
constexpr auto silenceBound = 250ms;
#else
constexpr auto readyWait = 50ms;
constexpr auto silenceBound = 40ms;
#endif
// The keeper's request has the request bound; its answer gets this much more.
constexpr auto answerSlack = 2s;
// Descriptors above this are not looked for when the keeper is started.
constexpr int highestClosed = 4096;

// The failures, in the words of the diagnostics' route line.
constexpr std::string_view noExecutable = "the program's own file was not found";
constexpr std::string_view wordsTooLong = "the search text is longer than the keeper takes";
constexpr std::string_view notReady = "a new keeper was not listening in time";
constexpr std::string_view notTaken = "the keeper did not take the connection";
constexpr std::string_view otherUser = "the keeper's peer is another user";
constexpr std::string_view silent = "the keeper stopped answering";
constexpr std::string_view closedEarly = "the keeper closed the connection";
constexpr std::string_view broken = "the keeper's answer broke the protocol";
constexpr std::string_view tooLate = "the keeper took longer than the request bound";

// Starts the keeper: the running file again, in keeper mode, in a session of its own, its
// standard descriptors on /dev/null and none of the search's others, SIGHUP ignored. Gives the
// pipe on which it says that it listens, or -1.
int startKeeper(const Executable& executable) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  rlimit limits{};
  int highest = highestClosed;
  if (getrlimit(RLIMIT_NOFILE, &limits) == 0 && limits.rlim_cur < static_cast<rlim_t>(highest))
    highest = static_cast<int>(limits.rlim_cur);
#ifdef __APPLE__
  const char* file = executable.Path.c_str();
#else
  // The very file that runs, even if its path names another by now.
  const char* file = "/proc/self/exe";
#endif
  std::string mode(keeperArgument);
  char readyFd[] = "3";
  char* const arguments[] = {const_cast<char*>(executable.Path.c_str()), mode.data(), readyFd,
                             nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setsid();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (dup2(ready[1], 3) != 3) _exit(127);
    for (int fd = 4; fd < highest; ++fd) close(fd);
    if (chdir("/") != 0) _exit(127);
    umask(077);
    execve(file, arguments, environ);
    _exit(127);
  }
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    return -1;
  }
  return ready[0];
}

// Whether the keeper started on `ready` said it listens by `deadline`. A keeper that finds
// another holding the lock ends at once: that other one is starting.
bool saidReady(int ready, Clock::time_point deadline) {
  char byte = 0;
  ssize_t got = -1;
  while (got < 0 && readableBy(ready, deadline)) {
    got = read(ready, &byte, 1);
    if (got < 0 && errno != EINTR && errno != EAGAIN) break;
  }
  close(ready);
  return got == 1;
}

struct Reached {
  int Fd = -1;
  std::string_view Fault;
  dev_t Device = 0;  // the socket's file, for retiring it
  ino_t Inode = 0;
};

// A connection to the keeper of `place`, started first when none listens.
Reached reach(const Place& place, const Executable& executable) {
  Reached reached;
  const char* path = place.Socket.c_str();
  int fd = connectTo(path);
  if (fd < 0 && (errno == ENOENT || errno == ECONNREFUSED)) {
    const auto deadline = Clock::now() + readyWait;
    const int ready = startKeeper(executable);
    if (ready >= 0 && saidReady(ready, deadline)) fd = connectTo(path);
    while (fd < 0 && (errno == ENOENT || errno == ECONNREFUSED) && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      fd = connectTo(path);
    }
    if (fd < 0) {
      reached.Fault = notReady;
      return reached;
    }
  } else if (fd < 0) {
    reached.Fault = notTaken;
    return reached;
  }
  struct stat status {};
  const std::optional<FileFacts> facts = factsOf(path);
  if (lstat(path, &status) != 0 || !facts || !socketFault(*facts, getuid()).empty()) {
    close(fd);
    reached.Fault = facts ? socketFault(*facts, getuid()) : notTaken;
    if (reached.Fault.empty()) reached.Fault = notTaken;
    return reached;
  }
  if (!peerIsUser(fd, getuid())) {
    close(fd);
    reached.Fault = otherUser;
    return reached;
  }
  reached.Fd = fd;
  reached.Device = status.st_dev;
  reached.Inode = status.st_ino;
  return reached;
}

// A keeper that failed is not asked again: its socket and lock go (unless another keeper's
// are there by now), so the next search starts a new one, and it ends once it sees them gone.
void retire(const Place& place, const Reached& reached) {
  struct stat status {};
  if (lstat(place.Socket.c_str(), &status) != 0 || status.st_dev != reached.Device ||
      status.st_ino != reached.Inode)
    return;
  unlink(place.Socket.c_str());
  unlink(place.Lock.c_str());
}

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
  const SearchRequest request{settingsKey(executable->Identity), std::string(category.Type),
                              std::string(words)};
  const PlaceChoice place = choosePlace(candidateDirectories(), request.Key);
  if (!place.Chosen) {
    fault_ = place.Fault;
    return std::nullopt;
  }
  const Reached reached = reach(*place.Chosen, *executable);
  if (reached.Fd < 0) {
    fault_ = reached.Fault;
    return std::nullopt;
  }
  const auto deadline = Clock::now() + RequestBounds{}.Request + answerSlack;
  Answer answer = hear(reached.Fd, encodeSearch(request), deadline, setUp);
  close(reached.Fd);
  if (!answer.Page) {
    fault_ = answer.Fault;
    retire(*place.Chosen, reached);
    return std::nullopt;
  }
  kept_ = std::move(answer.Page->Report);
  SearchPage page;
  page.Body = answer.Page->Body;
  page.Report = requestReport(kept_, route, page.Body.size());
  return page;
}

}  // namespace keeper
