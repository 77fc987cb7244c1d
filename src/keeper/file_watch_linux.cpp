#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "keeper/file_watch.h"

namespace keeper {

namespace {

// A directory's entries made, removed or moved, and the directory itself removed or moved.
constexpr std::uint32_t entryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The file written, removed (its link count, an attribute), moved or gone.
constexpr std::uint32_t fileEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FileWatch::FileWatch(const std::string& socketDirectory, const std::string& executablePath) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  ok_ = inotify_add_watch(fd_, socketDirectory.c_str(), entryEvents) >= 0 &&
        inotify_add_watch(fd_, directoryOf(executablePath).c_str(), entryEvents) >= 0 &&
        inotify_add_watch(fd_, executablePath.c_str(), fileEvents) >= 0;
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

FileWatch::FileWatch(FileWatch&& other) noexcept : fd_(other.fd_), ok_(other.ok_) {
  other.fd_ = -1;
  other.ok_ = false;
}

void FileWatch::drain() {
  alignas(inotify_event) char events[4096];
  while (true) {
    const ssize_t got = read(fd_, events, sizeof events);
    if (got <= 0 && !(got < 0 && errno == EINTR)) return;
  }
}

}  // namespace keeper
