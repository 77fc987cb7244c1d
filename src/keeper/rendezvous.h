// Where a search and its keeper meet: a directory that only the user can enter (Alfred's
// workflow cache, or one named for the uid under TMPDIR or /tmp), the socket named for the
// settings key in it, and the lock that lets one keeper per key run. A directory or socket that
// is not the user's own, or that others can reach, is refused; so is a peer of another user.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment.h"
#include "keeper/protocol.h"

namespace keeper {

// What lstat says of a path, as the checks need it.
struct FileFacts {
  bool IsDirectory = false, IsSocket = false, IsRegular = false;
  uid_t Owner = 0;
  mode_t Permissions = 0;  // the permission bits alone
};

// Why a place is not used; the empty text when it is.
std::string_view directoryFault(const FileFacts& facts, uid_t user);
std::string_view socketFault(const FileFacts& facts, uid_t user);

// sun_path on macOS holds 104 bytes, its NUL included; Linux's 108 is not relied on.
constexpr std::size_t socketPathBound = 104;

// The directories to try, in order: Alfred's workflow cache when set and the whole socket path
// in it fits, then `temporary` (TMPDIR, else `fallback`) with review-search-<uid> in it.
// Relative or empty settings are left out.
std::vector<std::string> candidateDirectories(std::string_view workflowCache,
                                              std::string_view temporary, std::string_view fallback,
                                              uid_t user);

// The socket's and the lock's file names for `key`: a short hash of it.
std::string socketName(const SettingsKey& key);
std::string lockName(const SettingsKey& key);

struct Place {
  std::string Directory, Socket, Lock;  // paths
};

// The place of `key`'s keeper in `directory`, nothing checked or made.
Place placeIn(const std::string& directory, const SettingsKey& key);

struct PlaceChoice {
  std::optional<Place> Chosen;
  std::string_view Fault;  // without a place: why the last candidate was refused
};

// The first candidate directory whose socket path fits and that is, or is made (0700), the
// user's own and reachable by no other.
PlaceChoice choosePlace(const std::vector<std::string>& candidates, const SettingsKey& key);

// The candidates of `environment` (alfred_workflow_cache, TMPDIR) and this process's user, with
// the system's temporary directory where TMPDIR is unset (platform.h).
std::vector<std::string> candidateDirectories(const Environment& environment);

// The place in `directory` that a keeper was started for: one of `candidates`, chosen as
// choosePlace would.
PlaceChoice keeperPlace(const std::vector<std::string>& candidates, std::string_view directory,
                        const SettingsKey& key);

// The facts of `path` (lstat: a symbolic link is neither a directory nor a socket); none when
// nothing is there.
std::optional<FileFacts> factsOf(const char* path);

// Whether the process at the other end of the connected Unix socket `fd` runs as `user`
// (platform_*.cpp).
bool peerIsUser(int fd, uid_t user);

}  // namespace keeper
