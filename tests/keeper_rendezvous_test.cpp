#include "keeper/rendezvous.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "keeper/settings.h"
#include "support/scratch_directory.h"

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
  // Alfred's cache on a Mac: 92 bytes here, its socket's path 110, past sun_path's 104.
  const std::string alfred =
      "/Users/someone/Library/Caches/com.runningwithcrayons.Alfred/Workflow Data/"
      "com.example.search";
  const std::string fits = "/" + std::string(socketPathBound - 20, 'c');
  const std::string tooLong = "/" + std::string(socketPathBound - 19, 'c');
  const std::string darwin = "/var/folders/zz/zyxvpxvq6csfxvn_n0000000000000/T/";
  const struct {
    std::string_view cache, temporary, fallback;
    std::vector<std::string> candidates;
  } cases[] = {
      {"", "", "/tmp", {"/tmp/review-search-501"}},
      {"", "/var/folders/x/T/", "/tmp", {"/var/folders/x/T/review-search-501"}},
      {"", "/", "/tmp", {"/review-search-501"}},
      {"relative/cache", "relative", "/tmp", {"/tmp/review-search-501"}},
      {"/Users/a/Caches/w/", "/t", "/tmp", {"/Users/a/Caches/w", "/t/review-search-501"}},
      // macOS without TMPDIR: the user's own temporary directory.
      {"", "", darwin, {darwin + "review-search-501"}},
      // The cache only where its socket's whole path fits.
      {alfred, darwin, "/tmp", {darwin + "review-search-501"}},
      {fits, "/t", "/tmp", {fits, "/t/review-search-501"}},
      {tooLong, "/t", "/tmp", {"/t/review-search-501"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(candidateDirectories(c.cache, c.temporary, c.fallback, user), c.candidates)
        << c.cache;
}

TEST(KeeperRendezvous, AKeeperTakesOnlyAPlaceOfItsOwnCandidates) {
  char pattern[] = "/tmp/keeper-own-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern, own = root + "/own", other = root + "/other";
  const SettingsKey key{};
  const PlaceChoice chosen = keeperPlace({root + "/first", own}, own, key);
  ASSERT_TRUE(chosen.Chosen) << chosen.Fault;
  EXPECT_EQ(chosen.Chosen->Socket, own + "/" + socketName(key));
  EXPECT_EQ(keeperPlace({own}, other, key).Fault, "its directory is none of its places");
  EXPECT_FALSE(std::filesystem::exists(other));
  std::filesystem::remove_all(root);
}

class KeeperPlace : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(root_.empty()); }
  ScratchDirectory scratch_{"keeper-place"};
  const std::string& root_ = scratch_.path();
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

// An environment with `set` set and every other variable unset.
Environment environmentWith(std::initializer_list<std::pair<Variable, std::string_view>> set) {
  VariableValues values;
  for (const auto& [variable, text] : set)
    values[static_cast<std::size_t>(variable)] = {text, true};
  return environmentOf(values);
}

const TrustDefaults noDefaults{.Known = true, .File = {}, .Directory = {}};

SettingsKey keyOf(const Environment& environment, const TrustDefaults& trust = noDefaults,
                  const ExecutableIdentity& identity = {1, 2, 3, 4, 5}) {
  const KeyChoice choice = chooseSettingsKey(environment, identity, trust);
  EXPECT_TRUE(choice.Key) << choice.Fault;
  return choice.Key.value_or(SettingsKey{});
}

TEST(KeeperSettings, EveryKeyedVariableAndTheExecutableChangeTheKey) {
  const SettingsKey unset = keyOf(environmentWith({}));
  EXPECT_EQ(keyOf(environmentWith({})), unset);
  for (const VariableRule& rule : variableRules) {
    // A path setting's value is absolute, as the keeper takes it.
    const std::string_view value = rule.Names == PathKind::None ? "x" : "/x";
    const SettingsKey empty = keyOf(environmentWith({{rule.Id, ""}}));
    const SettingsKey set = keyOf(environmentWith({{rule.Id, value}}));
    if (rule.Keyed) {
      EXPECT_NE(empty, unset) << rule.Name;
      EXPECT_NE(set, empty) << rule.Name;
    } else {
      // Variables outside the request leave it as it is.
      EXPECT_EQ(empty, unset) << rule.Name;
      EXPECT_EQ(set, unset) << rule.Name;
    }
  }
  const Environment none = environmentWith({});
  EXPECT_NE(keyOf(none, noDefaults, {1, 2, 3, 4, 6}), unset);
  EXPECT_NE(keyOf(none, noDefaults, {1, 3, 3, 4, 5}), unset);
}

TEST(KeeperSettings, ARelativePathSettingGetsNoKeeper) {
  const struct {
    Variable variable;
    std::string_view value;
    bool relative;
  } cases[] = {
      {Variable::CertFile, "roots.pem", true},
      {Variable::CertFile, "./roots.pem", true},
      {Variable::CertDir, "/etc/ssl/certs:certs", true},
      {Variable::CertDir, "/etc/ssl/certs::/usr/local/certs", false},  // an empty one is skipped
      {Variable::CaBundle, "bundle.crt", true},
      {Variable::KeyLogFile, "keys.log", true},
      {Variable::OpensslConf, "openssl.cnf", true},
      {Variable::HostAliases, "aliases", true},
      {Variable::LibraryPath, "/opt/lib:", true},  // an empty entry is the working directory
      {Variable::LibraryPath, "lib", true},
      {Variable::LibraryPath, "/opt/lib:/usr/lib", false},
      {Variable::Preload, "libextra.so", false},  // a name, searched for
      {Variable::Preload, "lib/libextra.so", true},
      {Variable::Preload, "/opt/libextra.so libother.so", false},
      {Variable::InsertLibraries, "libextra.dylib", true},
      {Variable::DyldFrameworkPath, "Frameworks", true},
      {Variable::HttpsProxyUpper, "proxy:8080", false},  // no path
      {Variable::WorkflowCache, "cache", false},         // not the request's: not a candidate
      {Variable::TemporaryDirectory, "tmp", false},
  };
  for (const auto& c : cases) {
    const KeyChoice choice =
        chooseSettingsKey(environmentWith({{c.variable, c.value}}), {}, noDefaults);
    EXPECT_EQ(choice.Fault, c.relative ? "a path setting is relative" : "") << c.value;
    EXPECT_EQ(choice.Key.has_value(), !c.relative) << c.value;
  }
}

class KeeperTrust : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(root_.empty()); }
  ScratchDirectory scratch_{"keeper-trust"};
  const std::string& root_ = scratch_.path();
  // `path` written anew with `text`: another file at the same path.
  void replace(const std::string& path, std::string_view text) {
    const std::string next = path + ".next";
    FILE* file = std::fopen(next.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
  }
};

TEST_F(KeeperTrust, EachTrustFileOrDirectoryReplacedMakesANewKey) {
  const std::string file = root_ + "/roots.pem", directory = root_ + "/certs";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  replace(file, "roots");
  const TrustDefaults defaultFile{.Known = true, .File = file, .Directory = {}};
  const TrustDefaults defaultDirectory{.Known = true, .File = {}, .Directory = directory};
  const std::string list = "/nowhere:" + directory;
  const struct {
    std::string_view name;
    Environment environment;
    TrustDefaults trust;
    bool isDirectory;
  } cases[] = {
      {"SSL_CERT_FILE", environmentWith({{Variable::CertFile, file}}), noDefaults, false},
      {"CURL_CA_BUNDLE", environmentWith({{Variable::CaBundle, file}}), noDefaults, false},
      {"the built-in bundle", environmentWith({}), defaultFile, false},
      {"SSL_CERT_DIR", environmentWith({{Variable::CertDir, list}}), noDefaults, true},
      {"the built-in directory", environmentWith({}), defaultDirectory, true},
  };
  for (const auto& c : cases) {
    const SettingsKey before = keyOf(c.environment, c.trust);
    EXPECT_EQ(keyOf(c.environment, c.trust), before) << c.name;
    if (c.isDirectory) {
      replace(directory + "/0123abcd.0", "a root");  // an entry more
    } else {
      replace(file, "other roots");
    }
    EXPECT_NE(keyOf(c.environment, c.trust), before) << c.name;
  }
}

TEST_F(KeeperTrust, ATrustPathOfTheWrongKindOrAnUnknownStoreGetsNoKeeper) {
  const std::string fifo = root_ + "/roots.fifo", file = root_ + "/roots.pem";
  const std::string missing = root_ + "/none";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  replace(file, "roots");
  const TrustDefaults unknown{};
  const TrustDefaults fifoDefault{.Known = true, .File = fifo, .Directory = {}};
  const struct {
    std::string_view name;
    Environment environment;
    TrustDefaults trust;
    std::string_view fault;
  } cases[] = {
      {"a FIFO", environmentWith({{Variable::CertFile, fifo}}), noDefaults,
       "the trust file is not a regular file"},
      {"a directory", environmentWith({{Variable::CaBundle, root_}}), noDefaults,
       "the trust file is not a regular file"},
      {"a built-in FIFO", environmentWith({}), fifoDefault, "the trust file is not a regular file"},
      {"a file for a directory", environmentWith({{Variable::CertDir, file}}), noDefaults,
       "the trust directory is not a directory"},
      {"unknown built-ins", environmentWith({{Variable::CertFile, file}}), unknown,
       "the default trust store is unknown"},
      // Nothing there is no fault: the request finds no roots, with or without the keeper.
      {"missing", environmentWith({{Variable::CertFile, missing}}), noDefaults, ""},
      {"both set, built-ins unknown",
       environmentWith({{Variable::CertFile, file}, {Variable::CertDir, root_}}), unknown, ""},
  };
  for (const auto& c : cases) {
    const KeyChoice choice = chooseSettingsKey(c.environment, {}, c.trust);
    EXPECT_EQ(choice.Fault, c.fault) << c.name;
    EXPECT_EQ(choice.Key.has_value(), c.fault.empty()) << c.name;
  }
}

TEST(KeeperSettings, TheEnvironmentIsReadOnceIntoTheRecord) {
  setenv("SSL_CERT_FILE", "/roots.pem", 1);
  setenv("REVIEW_SEARCH_PROMPT", "1", 1);
  setenv("CURL_CA_BUNDLE", "", 1);
  unsetenv("SSL_CERT_DIR");
  const Environment environment = readEnvironment();
  EXPECT_EQ(environment.CertFile, "/roots.pem");
  EXPECT_TRUE(environment.Prompt);
  EXPECT_TRUE(environment[Variable::CaBundle].Set);
  EXPECT_FALSE(environment[Variable::CertDir].Set);
  unsetenv("SSL_CERT_FILE");
  unsetenv("REVIEW_SEARCH_PROMPT");
  unsetenv("CURL_CA_BUNDLE");
}

}  // namespace
}  // namespace keeper
