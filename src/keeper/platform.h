// What the keeper needs of the system that each system gives its own way, one file each:
// platform_linux.cpp and platform_mac.cpp (CMake picks one). Both also define rendezvous.h's
// peerIsUser (SO_PEERCRED, getpeereid) and settings.h's defaultTrustStore.
#pragma once

#include <optional>
#include <string>

namespace keeper {

// The running program's absolute path: /proc/self/exe's link on Linux; _NSGetExecutablePath,
// resolved, on macOS. None when it cannot be found.
std::optional<std::string> executablePath();

// The path that names the very file that runs, to take its identity and to start it again:
// /proc/self/exe on Linux, which holds even once `path` names another file; `path` on macOS.
const char* runningFile(const std::string& path);

// The temporary directory when TMPDIR is unset: the user's own on macOS
// (confstr(_CS_DARWIN_USER_TEMP_DIR), under /var/folders), /tmp elsewhere.
std::string defaultTemporaryDirectory();

// Closes the descriptors from `first` to `last` in one call where the kernel can (Linux's
// close_range); false where it cannot (ENOSYS, EINVAL, macOS). Async-signal-safe.
bool closeRangeAtOnce(unsigned first, unsigned last) noexcept;

// The directory that lists the process's open descriptors: /proc/self/fd, /dev/fd on macOS.
const char* descriptorListing();

}  // namespace keeper
