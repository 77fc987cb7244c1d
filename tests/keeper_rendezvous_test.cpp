#include "keeper/rendezvous.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "keeper/settings.h"

namespace keeper {
namespace {

constexpr uid_t user = 501;

TEST(KeeperRendezvous, ADirectoryOrSocketIsTheUsersAloneOrRefused) {
  const struct {
    FileFacts facts;
    bool directoryOk, socketOk;
  } cases[] = {
      {{.IsDirectory = true, .Owner = user, .Permissions = 0700}, true, false},
      {{.IsDirectory = true, .Owner = user, .Permissions = 0755}, false, false},
      {{.IsDirectory = true, .Owner = user, .Permissions = 0701}, false, false},
      {{.IsDirectory = true, .Owner = user, .Permissions = 0710}, false, false},
      {{.IsDirectory = true, .Owner = 0, .Permissions = 0700}, false, false},
      {{.IsRegular = true, .Owner = user, .Permissions = 0700}, false, false},
      {{.Owner = user, .Permissions = 0700}, false, false},  // a symbolic link, say
      {{.IsSocket = true, .Owner = user, .Permissions = 0700}, false, true},
      {{.IsSocket = true, .Owner = user, .Permissions = 0600}, false, true},
      {{.IsSocket = true, .Owner = user, .Permissions = 0777}, false, false},
      {{.IsSocket = true, .Owner = user + 1, .Permissions = 0600}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(directoryFault(c.facts, user).empty(), c.directoryOk) << c.facts.Permissions;
    EXPECT_EQ(socketFault(c.facts, user).empty(), c.socketOk) << c.facts.Permissions;
  }
}

TEST(KeeperRendezvous, TheCandidatesAreAlfredsCacheThenAFolderForTheUidInTheTemporaryOne) {
  const struct {
    std::string_view cache, temporary;
    std::vector<std::string> candidates;
  } cases[] = {
      {"", "", {"/tmp/review-search-501"}},
      {"", "/var/folders/x/T/", {"/var/folders/x/T/review-search-501"}},
      {"", "/", {"/review-search-501"}},
      {"relative/cache", "relative", {"/tmp/review-search-501"}},
      {"/Users/a/Caches/w/", "/t", {"/Users/a/Caches/w", "/t/review-search-501"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(candidateDirectories(c.cache, c.temporary, user), c.candidates) << c.cache;
}

class KeeperPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/keeper-place-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
  SettingsKey key_{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(KeeperPlace, AMissingDirectoryIsMadeForTheUserAlone) {
  const std::string cache = root_ + "/Caches/Workflow Data/bundle";
  const PlaceChoice choice = choosePlace({cache}, key_);
  ASSERT_TRUE(choice.Chosen) << choice.Fault;
  EXPECT_EQ(choice.Chosen->Directory, cache);
  EXPECT_EQ(choice.Chosen->Socket, cache + "/" + socketName(key_));
  EXPECT_EQ(choice.Chosen->Lock, cache + "/" + lockName(key_));
  EXPECT_EQ(socketName(key_), "010203040506.sock");
  struct stat status {};
  ASSERT_EQ(stat(cache.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, getuid());
}

TEST_F(KeeperPlace, ARefusedOrTooLongCandidateGivesWayToTheNext) {
  const std::string open = root_ + "/open", fine = root_ + "/fine";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  const std::string tooLong = root_ + "/" + std::string(socketPathBound, 'l');
  const struct {
    std::vector<std::string> candidates;
    std::string chosen;
    std::string_view fault;
  } cases[] = {
      {{open, fine}, fine, ""},
      {{tooLong, fine}, fine, ""},
      {{open}, "", "its directory is open to other users"},
      {{tooLong}, "", "its socket's path would be too long"},
      {{root_ + "/missing/parent/none", fine}, root_ + "/missing/parent/none", ""},
  };
  for (const auto& c : cases) {
    const PlaceChoice choice = choosePlace(c.candidates, key_);
    EXPECT_EQ(choice.Chosen ? choice.Chosen->Directory : "", c.chosen);
    EXPECT_EQ(choice.Fault, c.fault);
  }
  // A symbolic link is not taken for the directory it points to.
  const std::string link = root_ + "/link";
  ASSERT_EQ(symlink(fine.c_str(), link.c_str()), 0);
  EXPECT_EQ(choosePlace({link}, key_).Fault, "its directory is not a directory");
}

TEST(KeeperSettings, EveryKeyedVariableAndTheExecutableChangeTheKey) {
  const ExecutableIdentity identity{1, 2, 3, 4, 5};
  for (const std::string_view name : keyedVariables()) unsetenv(std::string(name).c_str());
  const SettingsKey unset = settingsKey(identity);
  EXPECT_EQ(settingsKey(identity), unset);
  for (const std::string_view name : keyedVariables()) {
    const std::string variable(name);
    setenv(variable.c_str(), "", 1);
    const SettingsKey empty = settingsKey(identity);
    setenv(variable.c_str(), "x", 1);
    const SettingsKey set = settingsKey(identity);
    unsetenv(variable.c_str());
    EXPECT_NE(empty, unset) << variable;
    EXPECT_NE(set, empty) << variable;
  }
  ExecutableIdentity replaced = identity;
  replaced.ModifiedNanoseconds += 1;
  EXPECT_NE(settingsKey(replaced), unset);
  replaced = identity;
  replaced.Inode += 1;
  EXPECT_NE(settingsKey(replaced), unset);
  // Variables outside the request leave it as it is.
  setenv("REVIEW_SEARCH_DEBUG", "1", 1);
  EXPECT_EQ(settingsKey(identity), unset);
  unsetenv("REVIEW_SEARCH_DEBUG");
}

}  // namespace
}  // namespace keeper
