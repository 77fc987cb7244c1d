#include "keeper/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "build_config.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace keeper {

namespace {

// The variables the request stage reads (src/environment.cpp), then those libcurl, its TLS
// library and the resolver read on their own, and the loader's, which change the libraries.
constexpr std::array<std::string_view, 23> variables = {
    "HTTPS_PROXY",       "https_proxy",        "HTTP_PROXY",
    "http_proxy",        "NO_PROXY",           "no_proxy",
    "REQUEST_METHOD",    "SSL_CERT_FILE",      "SSL_CERT_DIR",
    "CURL_CA_BUNDLE",    "SSLKEYLOGFILE",      "OPENSSL_CONF",
    "OPENSSL_MODULES",   "OPENSSL_ENGINES",    "OPENSSL_ia32cap",
    "HOSTALIASES",       "RES_OPTIONS",        "LOCALDOMAIN",
    "LD_PRELOAD",        "LD_LIBRARY_PATH",    "DYLD_INSERT_LIBRARIES",
    "DYLD_LIBRARY_PATH", "DYLD_FRAMEWORK_PATH"};

// Two FNV-1a hashes of 64 bits, from different offset bases, over the same bytes: the key needs
// no secrecy (the socket's directory is the user's alone), only to tell settings apart.
class KeyHash {
 public:
  void add(std::string_view bytes) {
    addRaw(std::to_string(bytes.size()));
    addRaw(":");
    addRaw(bytes);
  }
  void add(long long number) { add(std::to_string(number)); }
  SettingsKey key() const {
    SettingsKey key{};
    for (std::size_t i = 0; i < 8; ++i) {
      key[i] = static_cast<std::uint8_t>(first_ >> (8 * i));
      key[8 + i] = static_cast<std::uint8_t>(second_ >> (8 * i));
    }
    return key;
  }

 private:
  void addRaw(std::string_view bytes) {
    constexpr std::uint64_t prime = 0x100000001b3;
    for (const char c : bytes) {
      first_ = (first_ ^ static_cast<unsigned char>(c)) * prime;
      second_ = (second_ ^ static_cast<unsigned char>(c)) * prime;
    }
  }
  std::uint64_t first_ = 0xcbf29ce484222325, second_ = 0x84222325cbf29ce4;
};

ExecutableIdentity identityOf(const struct stat& facts) {
#ifdef __APPLE__
  const struct timespec modified = facts.st_mtimespec;
#else
  const struct timespec modified = facts.st_mtim;
#endif
  return {facts.st_dev, facts.st_ino, facts.st_size, static_cast<long long>(modified.tv_sec),
          static_cast<long long>(modified.tv_nsec)};
}

std::optional<std::string> executablePath() {
#ifdef __APPLE__
  char given[PATH_MAX];
  std::uint32_t size = sizeof given;
  if (_NSGetExecutablePath(given, &size) != 0) return std::nullopt;
  char resolved[PATH_MAX];
  if (realpath(given, resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
  return std::string(path, static_cast<std::size_t>(length));
#endif
}

}  // namespace

std::span<const std::string_view> keyedVariables() {
  return variables;
}

std::optional<ExecutableIdentity> identityAt(const char* path) {
  struct stat facts {};
  if (stat(path, &facts) != 0) return std::nullopt;
  return identityOf(facts);
}

std::optional<Executable> runningExecutable() {
  std::optional<std::string> path = executablePath();
  if (!path) return std::nullopt;
#ifdef __APPLE__
  const char* running = path->c_str();
#else
  // The file that runs, even when its path has since been given to another.
  const char* running = "/proc/self/exe";
#endif
  const std::optional<ExecutableIdentity> identity = identityAt(running);
  if (!identity) return std::nullopt;
  return Executable{std::move(*path), *identity};
}

SettingsKey settingsKey(const ExecutableIdentity& identity) {
  KeyHash hash;
  hash.add("review-search keeper");
  hash.add(static_cast<long long>(protocolVersion));
  hash.add(REVIEW_SEARCH_VERSION);
  hash.add(REVIEW_SEARCH_SEARCH_HOST);
  hash.add(REVIEW_SEARCH_SITE_DOMAIN);
  hash.add(static_cast<long long>(identity.Device));
  hash.add(static_cast<long long>(identity.Inode));
  hash.add(static_cast<long long>(identity.Size));
  hash.add(identity.ModifiedSeconds);
  hash.add(identity.ModifiedNanoseconds);
  for (const std::string_view name : variables) {
    const char* value = std::getenv(std::string(name).c_str());
    hash.add(value != nullptr ? "=" + std::string(value) : std::string("unset"));
  }
  return hash.key();
}

}  // namespace keeper
