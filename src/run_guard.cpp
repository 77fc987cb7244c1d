#include "run_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/output.h"

namespace {

unsigned graceAtDeadline = 1;
std::atomic<bool> deadlinePassed{false};
// A document's bytes, set before the request and read by the signal handler.
struct ReadyDocument {
  std::atomic<const char*> bytes{nullptr};
  std::atomic<std::size_t> size{0};

  void set(std::string_view document) {
    size.store(document.size());
    bytes.store(document.data());
  }
  std::string_view get() const {
    const char* start = bytes.load();
    return start != nullptr ? std::string_view(start, size.load()) : std::string_view();
  }
};
ReadyDocument deadlineDocument, setupDocument;
// Whether the alarm due is the set-up's, and whether the request's set-up is over by then.
std::atomic<bool> setupAlarm{false};
SetUpFlag setupOver{false};
unsigned setupSeconds = 0;
// When the whole-run deadline falls, on the monotonic clock, so that a set-up alarm that finds
// the set-up over can give the alarm back to it.
timespec runDeadline{};

// Microseconds from now to the whole-run deadline.
long long microsecondsToRunDeadline() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<long long>(runDeadline.tv_sec) - now.tv_sec) * 1000000 +
         (runDeadline.tv_nsec - now.tv_nsec) / 1000;
}

// Arms the alarm for the whole-run deadline again, to the microsecond; false once it has passed.
// setitimer, as alarm() itself is made on the systems the program runs on.
bool alarmAtRunDeadline() {
  const long long left = microsecondsToRunDeadline();
  if (left <= 0) return false;
  itimerval at = {};
  at.it_value.tv_sec = static_cast<time_t>(left / 1000000);
  at.it_value.tv_usec = static_cast<suseconds_t>(left % 1000000);
  setitimer(ITIMER_REAL, &at, nullptr);
  return true;
}

// At the deadline: the deadline document (or, when the set-up's deadline ended the run, the
// set-up's) unless the run's own was begun, then the end of the run, exit status 0. A document
// being written gets the grace time to finish (the handler returns, and the writer goes on);
// the second alarm ends the run whatever it is doing. Only async-signal-safe calls; SA_NODEFER
// lets the second alarm end a write that blocks.
void endRun(bool atSetupDeadline) {
  if (deadlinePassed.exchange(true)) _exit(0);
  alarm(graceAtDeadline);
  const std::string_view document = atSetupDeadline ? setupDocument.get() : deadlineDocument.get();
  if (output::writeInPlaceOfDocument(document) == output::Written::ByTheRun) return;
  _exit(0);
}

// The set-up's alarm that finds the set-up over gives the alarm back to the whole run's
// deadline; one that finds it under way ends the run.
void onAlarm(int) {
  if (!setupAlarm.exchange(false)) return endRun(false);
  if (!setupOver.load()) return endRun(true);
  if (!alarmAtRunDeadline()) endRun(false);
}

void onCpuLimit(int) {
  endRun(false);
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

// What the parent left running: a signal mask survives exec, and so do an alarm, the interval
// timers and a pending signal. Ignoring a signal drops one that is pending.
void clearInheritedSignals() {
  signal(SIGALRM, SIG_IGN);
  alarm(0);
  const itimerval off = {};
  setitimer(ITIMER_PROF, &off, nullptr);
  setitimer(ITIMER_VIRTUAL, &off, nullptr);
  signal(SIGPROF, SIG_IGN);
  signal(SIGVTALRM, SIG_IGN);
  sigset_t relied;
  sigemptyset(&relied);
  sigaddset(&relied, SIGALRM);
  sigaddset(&relied, SIGXCPU);
  sigprocmask(SIG_UNBLOCK, &relied, nullptr);
}

}  // namespace

void guardRun(unsigned seconds, unsigned graceSeconds) {
  openMissingStandardDescriptors();
  clearInheritedSignals();
  // A reader of the document or of the diagnostics that has gone, or a file that passes its
  // size limit, ends that write, not the run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  graceAtDeadline = graceSeconds;
  struct sigaction deadline = {};
  deadline.sa_handler = onAlarm;
  sigemptyset(&deadline.sa_mask);
  deadline.sa_flags = SA_NODEFER;
  sigaction(SIGALRM, &deadline, nullptr);
  // A CPU time limit's soft signal ends the run as the deadline does; the hard limit's SIGKILL
  // is beyond any program.
  deadline.sa_handler = onCpuLimit;
  sigaction(SIGXCPU, &deadline, nullptr);
  clock_gettime(CLOCK_MONOTONIC, &runDeadline);
  runDeadline.tv_sec += seconds;
  alarm(seconds);
}

void setDeadlineDocument(std::string_view document) {
  deadlineDocument.set(document);
}

void prepareSetupDeadline(unsigned seconds, std::string_view document) {
  setupSeconds = seconds;
  setupDocument.set(document);
}

SetUpFlag* beginSetupDeadline() {
  setupOver.store(false);
  // Only ever sooner than the whole run's, to the microsecond: whole seconds of the clock would
  // skip the set-up's deadline whenever the run had crossed a second's boundary since its start.
  if (microsecondsToRunDeadline() > static_cast<long long>(setupSeconds) * 1000000) {
    setupAlarm.store(true);
    alarm(setupSeconds);
  }
  return &setupOver;
}

void endSetupDeadline() {
  setupOver.store(true);
}
