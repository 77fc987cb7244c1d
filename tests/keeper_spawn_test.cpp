#include "keeper/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>


namespace keeper {
namespace {

constexpr int farDescriptor = 5000;

// What a keeper's process holds once settled, as a child found it.
struct Settled {
  bool Ran = false;
  bool FarOpen = true, LowOpen = true, ReadyOpen = false;
  bool TermDefault = false, PipeIgnored = false, HupIgnored = false, NoneBlocked = false;
  mode_t Umask = 0;
  bool AtRoot = false, SoftIsHard = false;
};

// Runs `settle` in a child that first takes on what a search's parent may hand over: a
// descriptor far up and one low, signals ignored and blocked, another umask and directory, a
// low soft limit; gives what the child then found, and its exit status.
std::pair<Settled, int> settleInChild(rlim_t hardDescriptors) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (hardDescriptors != 0) limit = {hardDescriptors, hardDescriptors};
    if (limit.rlim_max > farDescriptor) limit.rlim_cur = farDescriptor + 1;
    setrlimit(RLIMIT_NOFILE, &limit);
    const int null = open("/dev/null", O_RDONLY);
    if (limit.rlim_max > farDescriptor) dup2(null, farDescriptor);
    dup2(null, 7);
    signal(SIGTERM, SIG_IGN);
    signal(SIGPIPE, SIG_DFL);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    umask(022);
    if (chdir("/tmp") != 0) _exit(3);
    limit.rlim_cur = 100 < limit.rlim_max ? 100 : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (!settleKeeperProcess(report[1])) _exit(2);
    Settled found;
    found.Ran = true;
    found.FarOpen = fcntl(farDescriptor, F_GETFD) != -1;
    found.LowOpen = fcntl(7, F_GETFD) != -1 || fcntl(report[0], F_GETFD) != -1;
    found.ReadyOpen = fcntl(report[1], F_GETFD) != -1;
    struct sigaction action {};
    sigaction(SIGTERM, nullptr, &action);
    found.TermDefault = action.sa_handler == SIG_DFL;
    sigaction(SIGPIPE, nullptr, &action);
    found.PipeIgnored = action.sa_handler == SIG_IGN;
    sigaction(SIGHUP, nullptr, &action);
    found.HupIgnored = action.sa_handler == SIG_IGN;
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    found.NoneBlocked = sigismember(&now, SIGUSR1) == 0;
    found.Umask = umask(0);
    char directory[PATH_MAX];
    found.AtRoot = getcwd(directory, sizeof directory) != nullptr && std::string(directory) == "/";
    getrlimit(RLIMIT_NOFILE, &limit);
    found.SoftIsHard = limit.rlim_cur == limit.rlim_max;
    (void)!write(report[1], &found, sizeof found);
    _exit(0);
  }
  close(report[1]);
  Settled found;
  if (read(report[0], &found, sizeof found) != sizeof found) found = {};
  close(report[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  return {found, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(KeeperSpawn, TheKeepersProcessKeepsNothingOfWhatTheSearchInherited) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max <= farDescriptor) GTEST_SKIP() << "no descriptor " << farDescriptor;
  const auto [found, status] = settleInChild(0);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(found.Ran);
  EXPECT_FALSE(found.FarOpen);
  EXPECT_FALSE(found.LowOpen);
  EXPECT_TRUE(found.ReadyOpen);
  EXPECT_TRUE(found.TermDefault);
  EXPECT_TRUE(found.PipeIgnored);
  EXPECT_TRUE(found.HupIgnored);
  EXPECT_TRUE(found.NoneBlocked);
  EXPECT_EQ(found.Umask, 077u);
  EXPECT_TRUE(found.AtRoot);
  EXPECT_TRUE(found.SoftIsHard);
}

TEST(KeeperSpawn, AKeeperWithTooFewDescriptorsDoesNotRun) {
  EXPECT_EQ(settleInChild(minimumDescriptors - 1).second, 2);
  EXPECT_EQ(settleInChild(minimumDescriptors).second, 0);
}

TEST(KeeperSpawn, TheKeeperModesCommandLineNamesAPipeAndAnAbsoluteDirectory) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const int file = open("/dev/null", O_RDONLY);
  const std::string pipeFd = std::to_string(ready[1]), fileFd = std::to_string(file);
  const std::string mode(keeperArgument);
  const struct {
    std::vector<std::string> arguments;
    bool taken;
  } cases[] = {
      {{"review-search", mode, pipeFd, "/tmp/review-search-0"}, true},
      {{"review-search", mode, pipeFd}, false},
      {{"review-search", mode, pipeFd, "relative"}, false},
      {{"review-search", mode, fileFd, "/tmp"}, false},  // not a pipe
      {{"review-search", mode, "2", "/tmp"}, false},
      {{"review-search", mode, pipeFd + "x", "/tmp"}, false},
      {{"review-search", "book", pipeFd, "/tmp"}, false},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    for (const std::string& argument : c.arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    const std::optional<KeeperStart> start =
        keeperStart(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(start.has_value(), c.taken) << c.arguments.size() << " " << c.arguments.back();
    if (start) {
      EXPECT_EQ(start->ReadyFd, ready[1]);
      EXPECT_EQ(start->Directory, "/tmp/review-search-0");
    }
  }
  close(ready[0]);
  close(ready[1]);
  close(file);
}

}  // namespace
}  // namespace keeper
