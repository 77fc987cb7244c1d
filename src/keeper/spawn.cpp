#include "keeper/spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keeper/platform.h"
#include "keeper/wire.h"

extern char** environ;

namespace keeper {

namespace {

using Clock = std::chrono::steady_clock;

// The ready pipe's descriptor in the keeper.
constexpr int keeperReadyFd = 3;

// The failures, in the words of the diagnostics' route line.
constexpr std::string_view noPlace = "it has no directory";
const std::string_view notStarted = keeperFaultWords(KeeperFault::NotStarted);
const std::string_view endedAtStart = keeperFaultWords(KeeperFault::EndedAtStart);
const std::string_view notReady = keeperFaultWords(KeeperFault::NotReady);
const std::string_view notTaken = keeperFaultWords(KeeperFault::NotTaken);
const std::string_view otherUser = keeperFaultWords(KeeperFault::OtherUser);

// The child's part of the keeper's start: only async-signal-safe calls from here to exec. The
// ready pipe becomes descriptor 3 and the standard ones /dev/null; in a session of its own, the
// keeper is out of reach of the search's terminal and process group.
[[noreturn]] void becomeKeeper(int ready, const char* file, char* const arguments[]) {
  setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, nullptr);
  // dup2 onto itself would keep the close-on-exec flag.
  if (ready != keeperReadyFd ? dup2(ready, keeperReadyFd) != keeperReadyFd
                             : fcntl(ready, F_SETFD, 0) != 0)
    _exit(127);
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) _exit(127);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (fd != null && dup2(null, fd) != fd) _exit(127);
  if (null > STDERR_FILENO) close(null);
  // The rest at once where the kernel can; the keeper closes whatever is left once it runs.
  closeRangeAtOnce(keeperReadyFd + 1, UINT_MAX);
  if (chdir("/") != 0) _exit(127);
  execve(file, arguments, environ);
  _exit(127);
}

struct Started {
  pid_t Pid = -1;
  int Ready = -1;  // the ready pipe's end to read
};

// The keeper started for the place in `directory`: the running file again, in keeper mode.
Started startKeeper(const Executable& executable, const std::string& directory) {
  int ready[2];
  if (pipe(ready) != 0) return {};
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  fcntl(ready[1], F_SETFD, FD_CLOEXEC);
  std::string mode(keeperArgument), place(directory);
  char readyFd[] = {static_cast<char>('0' + keeperReadyFd), '\0'};
  char* const arguments[] = {const_cast<char*>(executable.Path.c_str()), mode.data(), readyFd,
                             place.data(), nullptr};
  const char* file = runningFile(executable.Path);
  const pid_t pid = fork();
  if (pid == 0) becomeKeeper(ready[1], file, arguments);
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    return {};
  }
  return {pid, ready[0]};
}

enum class Heard { Listening, Taken, Ended, Late };

// What the keeper on `ready` said by `deadline`; the pipe's end comes as soon as it ends.
Heard hearReady(int ready, Clock::time_point deadline) {
  Heard heard = Heard::Late;
  while (readableBy(ready, deadline)) {
    char byte = 0;
    const ssize_t got = read(ready, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    heard = got != 1                                          ? Heard::Ended
            : byte == static_cast<char>(Readiness::Listening) ? Heard::Listening
            : byte == static_cast<char>(Readiness::Taken)     ? Heard::Taken
                                                              : Heard::Ended;
    break;
  }
  close(ready);
  return heard;
}

// A connection to the socket of `place`, the user's own socket with the user at its other end.
// Neither a descriptor nor a fault: nothing listens there.
Reached connectChecked(const Place& place) {
  Reached reached;
  reached.Where = place;
  const char* path = place.Socket.c_str();
  const int fd = connectTo(path);
  if (fd < 0) {
    if (errno != ENOENT && errno != ECONNREFUSED) reached.Fault = notTaken;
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

// A connection to the keeper just started in `place` that said `heard`; one that found
// another's lock there is that other's, which listens in a moment.
Reached connectToNew(const Place& place, Heard heard, Clock::time_point deadline) {
  Reached reached = connectChecked(place);
  while (heard == Heard::Taken && reached.Fd < 0 && reached.Fault.empty() &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reached = connectChecked(place);
  }
  if (reached.Fd < 0 && reached.Fault.empty()) reached.Fault = notReady;
  return reached;
}

// The soft limit on `resource` raised to the hard one, as far as the system lets it; gives the
// soft limit in force.
rlim_t raiseSoftLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return 0;
  if (limit.rlim_cur == limit.rlim_max) return limit.rlim_cur;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (setrlimit(resource, &raised) == 0) return raised.rlim_cur;
#ifdef OPEN_MAX
  // macOS takes no more descriptors than kern.maxfilesperproc, less than an unlimited hard one.
  raised.rlim_cur = OPEN_MAX;
  if (resource == RLIMIT_NOFILE && limit.rlim_cur < raised.rlim_cur &&
      setrlimit(resource, &raised) == 0)
    return raised.rlim_cur;
#endif
  return limit.rlim_cur;
}

// Every descriptor past the standard ones closed, but `kept`.
bool closeInherited(int kept) {
  constexpr unsigned first = STDERR_FILENO + 1;
  const auto keep = static_cast<unsigned>(kept);
  if (keep < first ? closeRangeAtOnce(first, UINT_MAX)
                   : closeRangeAtOnce(first, keep - 1) && closeRangeAtOnce(keep + 1, UINT_MAX))
    return true;
  DIR* listing = opendir(descriptorListing());
  if (listing == nullptr) return false;
  std::vector<int> open;
  while (const dirent* entry = readdir(listing)) {
    int fd = -1;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    if (std::from_chars(entry->d_name, end, fd).ptr == end && fd > STDERR_FILENO && fd != kept &&
        fd != dirfd(listing))
      open.push_back(fd);
  }
  closedir(listing);
  for (const int fd : open) close(fd);
  return true;
}

}  // namespace

Reached reachKeeper(const std::vector<std::string>& candidates, const SettingsKey& key,
                    const Executable& executable, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // A keeper that listens already, in whichever place; a place is not made for the asking.
  for (const std::string& directory : candidates) {
    const Place place = placeIn(directory, key);
    const std::optional<FileFacts> facts = factsOf(directory.c_str());
    if (place.Socket.size() >= socketPathBound || !facts ||
        !directoryFault(*facts, getuid()).empty())
      continue;
    Reached reached = connectChecked(place);
    if (reached.Fd >= 0 || !reached.Fault.empty()) return reached;
  }
  // None: a keeper started, place by place, until one listens.
  Reached failed;
  failed.Fault = noPlace;
  for (const std::string& directory : candidates) {
    const PlaceChoice choice = choosePlace({directory}, key);
    if (!choice.Chosen) {
      failed.Fault = choice.Fault;
      continue;
    }
    const Started started = startKeeper(executable, directory);
    if (started.Ready < 0) {
      failed.Fault = notStarted;
      return failed;
    }
    const Heard heard = hearReady(started.Ready, deadline);
    if (heard == Heard::Late) {
      failed.Fault = notReady;
      return failed;
    }
    if (heard != Heard::Ended) return connectToNew(*choice.Chosen, heard, deadline);
    waitpid(started.Pid, nullptr, WNOHANG);
    failed.Fault = endedAtStart;
  }
  return failed;
}

void forgetKeeper(const Reached& reached) {
  const Place& place = reached.Where;
  struct stat status {};
  if (lstat(place.Socket.c_str(), &status) != 0 || status.st_dev != reached.Device ||
      status.st_ino != reached.Inode)
    return;
  unlink(place.Socket.c_str());
  unlink(place.Lock.c_str());
}

std::optional<KeeperStart> keeperStart(int argc, char** argv) {
  if (argc != 4 || argv[1] != keeperArgument) return std::nullopt;
  const std::string_view text = argv[2];
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  struct stat status {};
  if (error != std::errc{} || end != text.data() + text.size() || fd <= STDERR_FILENO ||
      fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
    return std::nullopt;
  const std::string_view directory = argv[3];
  if (!directory.starts_with('/')) return std::nullopt;
  return KeeperStart{fd, directory};
}

void announce(int readyFd, Readiness readiness) {
  const char byte = static_cast<char>(readiness);
  (void)!write(readyFd, &byte, 1);
  close(readyFd);
}

bool settleKeeperProcess(int readyFd) {
  // exec has reset every handler the search set; what the search, or its parent, ignored is
  // ignored still.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction now {};
    if (sigaction(number, nullptr, &now) != 0) continue;
    const bool ignored = number == SIGPIPE || number == SIGHUP;
    if (ignored == (now.sa_handler == SIG_IGN)) continue;
    struct sigaction wanted {};
    wanted.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&wanted.sa_mask);
    sigaction(number, &wanted, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  umask(077);
  if (chdir("/") != 0 || !closeInherited(readyFd)) return false;
  // A CPU time limit would end the keeper in the middle of a later search's request.
  raiseSoftLimit(RLIMIT_CPU);
  return raiseSoftLimit(RLIMIT_NOFILE) >= minimumDescriptors;
}

}  // namespace keeper
