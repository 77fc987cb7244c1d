// Wakes the keeper when its socket's directory or its executable file changes, so that it ends
// as soon as either is replaced or removed: inotify on Linux (file_watch_linux.cpp), kqueue's
// vnode events on macOS (file_watch_mac.cpp). A wake-up may be for nothing that matters (another
// keeper's socket in the same directory, say): the keeper checks its identities after each.
#pragma once

#include <string>

namespace keeper {

class FileWatch {
 public:
  // Watches the entries of `socketDirectory` (made, removed, moved) and the file
  // `executablePath` itself and, since it is usually replaced by a rename into place, its
  // directory's entries.
  FileWatch(const std::string& socketDirectory, const std::string& executablePath);
  ~FileWatch();
  FileWatch(FileWatch&& other) noexcept;
  FileWatch& operator=(FileWatch&&) = delete;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // False when the system gave no watch: the keeper then does not start.
  bool ok() const { return ok_; }
  // Readable (POLLIN) once something happened: an inotify descriptor, or a kqueue, which poll
  // takes as well.
  int descriptor() const { return fd_; }
  // Takes the pending events, so that the descriptor is quiet until the next.
  void drain();

 private:
  int fd_ = -1;
  bool ok_ = false;
#ifdef __APPLE__
  int watched_[3] = {-1, -1, -1};  // the descriptors kqueue watches
#endif
};

// The directory of the absolute `path`: what comes before its last '/'; "/" for a file there.
inline std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace keeper
