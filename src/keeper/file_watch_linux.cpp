#include <sys/inotify.h>
#include <unistd.h>

#include "keeper/file_watch.h"

namespace keeper {

FileWatch::FileWatch(const std::string& socketDirectory, const std::string& executablePath) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  constexpr unsigned changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_MODIFY;
  const std::string executableDirectory = executablePath.substr(0, executablePath.rfind('/'));
  if (inotify_add_watch(fd_, socketDirectory.c_str(), changes) < 0 ||
      inotify_add_watch(fd_, executablePath.c_str(), changes) < 0 ||
      inotify_add_watch(fd_, executableDirectory.empty() ? "/" : executableDirectory.c_str(),
                        changes) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

void FileWatch::drain() {
  char events[4096];
  while (read(fd_, events, sizeof events) > 0) {
  }
}

}  // namespace keeper
