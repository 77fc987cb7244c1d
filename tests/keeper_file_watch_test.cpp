#include "keeper/file_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/scratch_directory.h"

namespace keeper {
namespace {

// A socket's directory and an executable in a directory of its own; every change is made
// before the descriptor is polled, with no wait: inotify queues its event in the call itself.
class KeeperFileWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    sockets_ = root_ + "/sockets";
    executable_ = root_ + "/bin/review-search";
    ASSERT_EQ(mkdir(sockets_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/bin").c_str(), 0700), 0);
  }

  static void write(const std::string& path, const char* text) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
  }
  // The files as a keeper finds them: its socket (a file stands in), its lock, its executable.
  void lay() {
    write(sockets_ + "/0123456789ab.sock", "");
    write(sockets_ + "/0123456789ab.lock", "");
    write(executable_, "program");
  }
  static bool readable(const FileWatch& watch) {
    pollfd entry{watch.descriptor(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
  }

  ScratchDirectory scratch_{"keeper-watch"};
  const std::string& root_ = scratch_.path();
  std::string sockets_, executable_;
};

TEST_F(KeeperFileWatch, WhatEndsTheKeeperWakesItAndNothingElseDoes) {
  const std::string socket = sockets_ + "/0123456789ab.sock";
  const std::string bin = root_ + "/bin";
  const std::function<void()> changes[] = {
      [&] { unlink(socket.c_str()); },
      [&] {
        write(socket + ".new", "");
        std::rename((socket + ".new").c_str(), socket.c_str());
      },
      [&] { std::rename(socket.c_str(), (root_ + "/elsewhere").c_str()); },
      [&] { write(sockets_ + "/ba9876543210.sock", ""); },  // another keeper's, in passing
      [&] {
        write(bin + "/review-search.new", "new program");
        std::rename((bin + "/review-search.new").c_str(), executable_.c_str());
      },
      [&] { unlink(executable_.c_str()); },
      [&] { std::rename(executable_.c_str(), (bin + "/old").c_str()); },
      [&] { write(executable_, "written over"); },
      [&] { chmod(executable_.c_str(), 0600); },
  };
  int index = 0;
  for (const auto& change : changes) {
    SCOPED_TRACE(index++);
    lay();
    FileWatch watch(sockets_, executable_);
    ASSERT_TRUE(watch.ok());
    EXPECT_FALSE(readable(watch));
    // What a keeper does itself, and keepers beside it: the executable read, a lock written.
    char byte = 0;
    const int program = open(executable_.c_str(), O_RDONLY);
    EXPECT_EQ(read(program, &byte, 1), 1);
    close(program);
    write(sockets_ + "/0123456789ab.lock", "4242\n");
    EXPECT_FALSE(readable(watch));
    change();
    EXPECT_TRUE(readable(watch));
    watch.drain();
    EXPECT_FALSE(readable(watch));
  }
}

TEST_F(KeeperFileWatch, NoWatchWithoutTheDirectoryOrTheFile) {
  lay();
  EXPECT_FALSE(FileWatch(root_ + "/none", executable_).ok());
  EXPECT_FALSE(FileWatch(sockets_, root_ + "/bin/none").ok());
  FileWatch moved(FileWatch(sockets_, executable_));
  EXPECT_TRUE(moved.ok());
  EXPECT_EQ(directoryOf("/review-search"), "/");
  EXPECT_EQ(directoryOf("/usr/bin/review-search"), "/usr/bin");
}

}  // namespace
}  // namespace keeper
