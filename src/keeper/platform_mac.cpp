#include <mach-o/dyld.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "keeper/platform.h"
#include "keeper/rendezvous.h"
#include "keeper/settings.h"

namespace keeper {

bool peerIsUser(int fd, uid_t user) {
  uid_t peer = 0;
  gid_t group = 0;
  return getpeereid(fd, &peer, &group) == 0 && peer == user;
}

std::optional<std::string> executablePath() {
  char given[PATH_MAX];
  std::uint32_t size = sizeof given;
  if (_NSGetExecutablePath(given, &size) != 0) return std::nullopt;
  char resolved[PATH_MAX];
  if (realpath(given, resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

const char* runningFile(const std::string& path) {
  return path.c_str();
}

std::string defaultTemporaryDirectory() {
  char directory[PATH_MAX];
  const std::size_t length = confstr(_CS_DARWIN_USER_TEMP_DIR, directory, sizeof directory);
  if (length == 0 || length > sizeof directory) return "/tmp";
  return std::string(directory, length - 1);
}

bool closeRangeAtOnce(unsigned, unsigned) noexcept {
  return false;
}

const char* descriptorListing() {
  return "/dev/fd";
}

// The system libcurl's TLS library, LibreSSL, reads the bundle it was built with and no
// directory: a fixed path, so that a search makes its key without setting libcurl up.
TrustDefaults defaultTrustStore() {
  return {.Known = true, .File = "/private/etc/ssl/cert.pem", .Directory = {}};
}

}  // namespace keeper
