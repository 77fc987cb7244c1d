// Wakes the keeper when its socket's directory or its executable file changes.
#pragma once

#include <string>

namespace keeper {

class FileWatch {
 public:
  FileWatch(const std::string& socketDirectory, const std::string& executablePath);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool ok() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  void drain();

 private:
  int fd_ = -1;
};

}  // namespace keeper
