#include "base/output.h"

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace output {

namespace {

constexpr std::string_view emptyDocument = "{\"items\":[]}\n";

// Set once a document has been begun on standard output, by whichever of the two writers came
// first, and once a document has been written in place of the run's: a signal handler on any
// thread may read and set them.
std::atomic<bool> documentBegun{false}, writtenInPlace{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flags");

// Waits until `fd` takes bytes again; false when it cannot (no such wait, or an error).
bool waitUntilWritable(int fd) {
  pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
  while (poll(&writable, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  // A reader gone shows as POLLERR or POLLHUP: the next write says EPIPE and ends the loop.
  return true;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitUntilWritable(fd)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void writeDocument(std::string_view document) {
  if (!documentBegun.exchange(true)) {
    writeAll(STDOUT_FILENO, document);
    return;
  }
  // Another document was begun in its place, by a signal handler on another thread that then
  // ends the process: it is not cut short by this thread's going on to the process's end.
  while (!writtenInPlace.load()) sched_yield();
}

Written writeInPlaceOfDocument(std::string_view document) {
  if (documentBegun.exchange(true)) return Written::ByTheRun;
  writeAll(STDOUT_FILENO, document.empty() ? emptyDocument : document);
  writtenInPlace.store(true);
  return Written::InPlace;
}

}  // namespace output
