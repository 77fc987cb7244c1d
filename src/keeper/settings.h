// What makes a keeper's requests those of a search: the settings key (the build, the running
// executable file, every keyed environment variable and the files of the trust store the request
// reads, hashed) and the executable itself, which the keeper is started from and watches.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "environment.h"
#include "keeper/protocol.h"

namespace keeper {

// A file by device, inode, size and modification time: another file at the same path, or the
// same file written, has another.
struct FileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  long long ModifiedSeconds = 0, ModifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
using ExecutableIdentity = FileIdentity;

// The running program's file: its absolute path and its identity; none when it cannot be found.
struct Executable {
  std::string Path;  // where it was started from; on Linux the link in /proc is resolved
  ExecutableIdentity Identity;
};
std::optional<Executable> runningExecutable();

// The identity of the file at `path` now; none when nothing is there.
std::optional<FileIdentity> identityAt(const char* path);

// The trust store libcurl reads where no variable names one: its built-in bundle and hashed
// directory. Unknown where libcurl does not tell them (older than 7.84 on Linux).
struct TrustDefaults {
  bool Known = false;
  std::string File, Directory;  // empty: none
};
// This system's (platform_*.cpp): libcurl's on Linux, the system LibreSSL's bundle on macOS.
TrustDefaults defaultTrustStore();

// The settings key, or why these settings get no keeper, in the diagnostics' words.
struct KeyChoice {
  std::optional<SettingsKey> Key;
  std::string_view Fault;
};

// The key of the build, `identity`, the keyed variables of `environment` (an unset variable
// told apart from an empty one) and the identity of each trust file and directory the request
// may read: SSL_CERT_FILE, SSL_CERT_DIR's, CURL_CA_BUNDLE and `trust`'s. None when a path
// setting is relative (the keeper runs in "/"), when a trust path is there but is no regular
// file (no directory, for a directory), or when the default store is unknown and used.
KeyChoice chooseSettingsKey(const Environment& environment, const ExecutableIdentity& identity,
                            const TrustDefaults& trust);
// The same with this system's default store.
KeyChoice chooseSettingsKey(const Environment& environment, const ExecutableIdentity& identity);

}  // namespace keeper
