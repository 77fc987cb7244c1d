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
// Descriptors above this are not looked for when the keeper is started.
constexpr int highestClosed = 4096;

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
  std::string_view Fault;  // without a connection: why, in the diagnostics' words
  dev_t Device = 0;        // the socket's file, for retiring it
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
      reached.Fault = keeperFaultWords(KeeperFault::NotReady);
      return reached;
    }
  } else if (fd < 0) {
    reached.Fault = keeperFaultWords(KeeperFault::NotTaken);
    return reached;
  }
  struct stat status {};
  const std::optional<FileFacts> facts = factsOf(path);
  if (lstat(path, &status) != 0 || !facts || !socketFault(*facts, getuid()).empty()) {
    close(fd);
    if (facts) reached.Fault = socketFault(*facts, getuid());
    if (reached.Fault.empty()) reached.Fault = keeperFaultWords(KeeperFault::NotTaken);
    return reached;
  }
  if (!peerIsUser(fd, getuid())) {
    close(fd);
    reached.Fault = keeperFaultWords(KeeperFault::OtherUser);
    return reached;
  }
  reached.Fd = fd;
  reached.Device = status.st_dev;
  reached.Inode = status.st_ino;
  return reached;
}

// A keeper that failed is not asked again: its socket and lock go (unless another keeper's
// are there by now), so the next search starts a new one, and it ends once it sees them gone.
void forgetKeeper(const Place& place, const Reached& reached) {
  struct stat status {};
  if (lstat(place.Socket.c_str(), &status) != 0 || status.st_dev != reached.Device ||
      status.st_ino != reached.Inode)
    return;
  unlink(place.Socket.c_str());
  unlink(place.Lock.c_str());
}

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
  std::optional<Place> Where;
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
  (void)environment;
  made.Request = {settingsKey(executable->Identity), std::string(category.Type),
                  std::string(words)};
  PlaceChoice place = choosePlace(candidateDirectories(), made.Request.Key);
  if (!place.Chosen) {
    made.Reach.Fault = place.Fault;
    return made;
  }
  made.Where = std::move(place.Chosen);
  made.Reach = reach(*made.Where, *executable);
  return made;
}

}  // namespace

Asked askKeeper(const Environment& environment, const Category& category, std::string_view words,
                SetUpFlag* setUp) {
  Asked asked;
  // A route that is refused is refused by the search itself, without a word to any keeper.
  const ProxyChoice route = chooseProxy(environment.Proxy, category.SearchHost, httpsPort);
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
    if (*heard.Fault != KeeperFault::Busy) forgetKeeper(*contacted.Where, contacted.Reach);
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
