#include <fcntl.h>
#include <sys/event.h>
#include <unistd.h>

#include "keeper/file_watch.h"

namespace keeper {

namespace {

// A directory's NOTE_WRITE is an entry made, removed or renamed in it; the rest is the
// watched file or directory itself written, removed, renamed, its attributes or links changed,
// or its file system gone.
constexpr unsigned vnodeEvents =
    NOTE_DELETE | NOTE_WRITE | NOTE_EXTEND | NOTE_ATTRIB | NOTE_LINK | NOTE_RENAME | NOTE_REVOKE;

}  // namespace

FileWatch::FileWatch(const std::string& socketDirectory, const std::string& executablePath) {
  fd_ = kqueue();
  if (fd_ < 0) return;
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  const std::string paths[3] = {socketDirectory, directoryOf(executablePath), executablePath};
  struct kevent changes[3];
  for (int i = 0; i < 3; ++i) {
    // O_EVTONLY: a descriptor for events alone, which keeps no volume from being unmounted.
    watched_[i] = open(paths[i].c_str(), O_EVTONLY | O_CLOEXEC);
    if (watched_[i] < 0) return;
    EV_SET(&changes[i], static_cast<uintptr_t>(watched_[i]), EVFILT_VNODE, EV_ADD | EV_CLEAR,
           vnodeEvents, 0, nullptr);
  }
  ok_ = kevent(fd_, changes, 3, nullptr, 0, nullptr) == 0;
}

FileWatch::~FileWatch() {
  for (const int fd : watched_)
    if (fd >= 0) close(fd);
  if (fd_ >= 0) close(fd_);
}

FileWatch::FileWatch(FileWatch&& other) noexcept : fd_(other.fd_), ok_(other.ok_) {
  for (int i = 0; i < 3; ++i) {
    watched_[i] = other.watched_[i];
    other.watched_[i] = -1;
  }
  other.fd_ = -1;
  other.ok_ = false;
}

void FileWatch::drain() {
  struct kevent events[8];
  const struct timespec now {};
  while (kevent(fd_, nullptr, 0, events, 8, &now) == 8) {
  }
}

}  // namespace keeper
