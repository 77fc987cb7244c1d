#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "keeper/platform.h"
#include "keeper/rendezvous.h"
#include "keeper/settings.h"

#ifndef SYS_close_range
#define SYS_close_range 436  // the same number on every Linux architecture, from 5.9
#endif

namespace keeper {

bool peerIsUser(int fd, uid_t user) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         size == sizeof credentials && credentials.uid == user;
}

std::optional<std::string> executablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
  return std::string(path, static_cast<std::size_t>(length));
}

const char* runningFile(const std::string&) {
  return "/proc/self/exe";
}

std::string defaultTemporaryDirectory() {
  return "/tmp";
}

bool closeRangeAtOnce(unsigned first, unsigned last) noexcept {
  return first > last || syscall(SYS_close_range, first, last, 0) == 0;
}

const char* descriptorListing() {
  return "/proc/self/fd";
}

// libcurl's built-in bundle and directory, which only an easy handle tells (libcurl 7.84 and
// later; older ones leave them unknown). Its set-up costs the search about 0.3 ms, on Linux
// only.
TrustDefaults defaultTrustStore() {
  TrustDefaults trust;
#if LIBCURL_VERSION_NUM >= 0x075400
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return trust;
  if (CURL* easy = curl_easy_init()) {
    char* file = nullptr;
    char* directory = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &file) == CURLE_OK &&
        curl_easy_getinfo(easy, CURLINFO_CAPATH, &directory) == CURLE_OK) {
      trust.Known = true;
      if (file != nullptr) trust.File = file;
      if (directory != nullptr) trust.Directory = directory;
    }
    curl_easy_cleanup(easy);
  }
  curl_global_cleanup();
#endif
  return trust;
}

}  // namespace keeper
