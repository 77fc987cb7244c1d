// What makes a keeper's requests those of a search: the settings key (the build, the running
// executable file and every environment variable the request reads, hashed) and the executable
// itself, which the keeper is started from and watches.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "keeper/protocol.h"

namespace keeper {

// The running program's file, by device, inode, size and modification time.
struct ExecutableIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  long long ModifiedSeconds = 0, ModifiedNanoseconds = 0;
  bool operator==(const ExecutableIdentity&) const = default;
};

// The running program's file: its absolute path and its identity; none when it cannot be found.
struct Executable {
  std::string Path;  // where it was started from; on Linux the link in /proc is resolved
  ExecutableIdentity Identity;
};
std::optional<Executable> runningExecutable();

// The identity of the file at `path` now; none when nothing is there.
std::optional<ExecutableIdentity> identityAt(const char* path);

// The environment variables that shape a request, the request stage's and those its libraries
// read (the TLS library's configuration, the resolver's, the loader's), in a fixed order.
std::span<const std::string_view> keyedVariables();

// The key of the build, `identity` and the values of the keyed variables in the environment,
// an unset variable told apart from an empty one.
SettingsKey settingsKey(const ExecutableIdentity& identity);

}  // namespace keeper
