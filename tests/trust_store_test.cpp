/*
 * Checks how certificate locations are picked from two override variables and the built-in bundle
 * and directory, and when a directory counts as hashed. The choice is tested on plain values
 * passed in, so neither the process environment nor the machine's certificates affect it. The
 * directory check reads real files, made in a temporary folder.
 */
#include "net/trust_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

constexpr std::string_view bundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr std::string_view directory = "/etc/ssl/certs";

struct Case {
  const char* name;
  std::string_view certFile, certDir;
  // Whether the built-in directory is hashed; when it is, the expected results leave out the
  // built-in bundle.
  bool hashed;
  // An empty optional means that location must stay unset, which differs from an empty string.
  std::optional<std::string> file, directories;
};

TEST(ChooseTrustLocations, EachVariableReplacesItsBuiltInLocation) {
  const Case cases[] = {
      {"built-in, hashed: the directory alone", "", "", true, std::nullopt, "/etc/ssl/certs"},
      {"built-in, not hashed: both", "", "", false, std::string(bundle), "/etc/ssl/certs"},
      {"file only: it and the built-in directory", "/my.pem", "", true, "/my.pem",
       "/etc/ssl/certs"},
      {"directory only, hashed built-in: it, then the built-in directory", "", "/mine", true,
       std::nullopt, "/mine:/etc/ssl/certs"},
      {"directory only, not hashed: it and the built-in bundle", "", "/mine", false,
       std::string(bundle), "/mine"},
      {"both variables: exactly them", "/my.pem", "/mine", true, "/my.pem", "/mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrustLocations got = chooseTrustLocations({.CertFileVariable = c.certFile,
                                                     .CertDirVariable = c.certDir,
                                                     .BuiltInFile = bundle,
                                                     .BuiltInDirectory = directory,
                                                     .BuiltInDirectoryHashed = c.hashed});
    EXPECT_EQ(got.File, c.file);
    EXPECT_EQ(got.Directories, c.directories);
  }
}

TEST(ChooseTrustLocations, NoBuiltInDirectoryKeepsTheBundle) {
  const TrustLocations got = chooseTrustLocations({.CertFileVariable = "",
                                                   .CertDirVariable = "",
                                                   .BuiltInFile = bundle,
                                                   .BuiltInDirectory = "",
                                                   .BuiltInDirectoryHashed = true});
  // The hashed flag alone must not drop the bundle, or no location would be left.
  EXPECT_EQ(got.File, std::string(bundle));
  EXPECT_EQ(got.Directories, std::nullopt);
}

TEST(IsHashedDirectory, OnlyHashNamesCount) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("trust-store-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto touch = [&](const char* name) { std::ofstream(folder / name) << "x"; };
  EXPECT_FALSE(isHashedDirectory(folder.c_str()));
  // Near misses: wrong suffix, capitals, seven digits, no number, trailing letter.
  for (const char* name : {"ca-certificates.crt", "0123abcd.pem", "0123ABCD.0", "0123abc.0",
                           "0123abcd.", "0123abcd.0x"}) {
    touch(name);
  }
  EXPECT_FALSE(isHashedDirectory(folder.c_str()));
  // Eight lowercase hex digits, a dot and a decimal number; one such name suffices among the
  // others.
  touch("0123abcd.12");
  EXPECT_TRUE(isHashedDirectory(folder.c_str()));
  EXPECT_FALSE(isHashedDirectory((folder / "missing").c_str()));
  // Reached even after a failed check, since EXPECT macros do not end the test.
  std::filesystem::remove_all(folder);
}

}  // namespace
