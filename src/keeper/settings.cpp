#include "keeper/settings.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdint>

#include "build_config.h"
#include "keeper/platform.h"

namespace keeper {

namespace {

// The failures, in the words of the diagnostics' route line.
constexpr std::string_view relativePath = "a path setting is relative";
constexpr std::string_view notAFile = "the trust file is not a regular file";
constexpr std::string_view notADirectory = "the trust directory is not a directory";
constexpr std::string_view unknownStore = "the default trust store is unknown";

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
  void add(const FileIdentity& identity) {
    add(static_cast<long long>(identity.Device));
    add(static_cast<long long>(identity.Inode));
    add(static_cast<long long>(identity.Size));
    add(identity.ModifiedSeconds);
    add(identity.ModifiedNanoseconds);
  }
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

FileIdentity identityOf(const struct stat& facts) {
#ifdef __APPLE__
  const struct timespec modified = facts.st_mtimespec;
#else
  const struct timespec modified = facts.st_mtim;
#endif
  return {facts.st_dev, facts.st_ino, facts.st_size, static_cast<long long>(modified.tv_sec),
          static_cast<long long>(modified.tv_nsec)};
}

// Calls `each` with every part of `value` between the `separators`, empty ones too.
template <typename Each>
void forEachPart(std::string_view value, std::string_view separators, Each each) {
  while (true) {
    const std::size_t end = value.find_first_of(separators);
    each(value.substr(0, end));
    if (end == std::string_view::npos) return;
    value.remove_prefix(end + 1);
  }
}

// Whether `value` names a path that the working directory resolves. An empty value names
// nothing, for each kind (the loader skips an empty LD_LIBRARY_PATH).
bool namesRelativePath(std::string_view value, PathKind kind) {
  if (value.empty() || kind == PathKind::None) return false;
  if (kind == PathKind::Path) return !value.starts_with('/');
  bool relative = false;
  forEachPart(value, kind == PathKind::Libraries ? " :" : ":", [&](std::string_view part) {
    if (part.empty()) {
      relative |= kind == PathKind::SearchPaths;
    } else if (kind == PathKind::Libraries) {
      relative |= part.find('/') != std::string_view::npos && !part.starts_with('/');
    } else {
      relative |= !part.starts_with('/');
    }
  });
  return relative;
}

// Adds the identity of the trust file or directory at `path` to `hash`; the fault when it is
// there but of the other kind (a FIFO, say, which would hold the request's handshake).
std::string_view addTrustPath(KeyHash& hash, std::string_view path, bool directory) {
  hash.add(path);
  struct stat facts {};
  if (stat(std::string(path).c_str(), &facts) != 0) {
    hash.add(errno == ENOENT || errno == ENOTDIR ? "absent" : "unreadable");
    return {};
  }
  if (directory ? !S_ISDIR(facts.st_mode) : !S_ISREG(facts.st_mode))
    return directory ? notADirectory : notAFile;
  hash.add(identityOf(facts));
  return {};
}

}  // namespace

std::optional<FileIdentity> identityAt(const char* path) {
  struct stat facts {};
  if (stat(path, &facts) != 0) return std::nullopt;
  return identityOf(facts);
}

std::optional<Executable> runningExecutable() {
  std::optional<std::string> path = executablePath();
  if (!path) return std::nullopt;
  const std::optional<ExecutableIdentity> identity = identityAt(runningFile(*path));
  if (!identity) return std::nullopt;
  return Executable{std::move(*path), *identity};
}

KeyChoice chooseSettingsKey(const Environment& environment, const ExecutableIdentity& identity,
                            const TrustDefaults& trust) {
  KeyHash hash;
  hash.add("review-search keeper");
  hash.add(static_cast<long long>(protocolVersion));
  hash.add(REVIEW_SEARCH_VERSION);
  hash.add(REVIEW_SEARCH_SEARCH_HOST);
  hash.add(REVIEW_SEARCH_SITE_DOMAIN);
  hash.add(identity);
  for (const VariableRule& rule : variableRules) {
    if (!rule.Keyed) continue;
    const VariableValue& value = environment[rule.Id];
    if (namesRelativePath(value.Text, rule.Names)) return {.Key = {}, .Fault = relativePath};
    hash.add(value.Set ? "=" + std::string(value.Text) : std::string("unset"));
  }
  // Where either variable is unset, the request may read the built-in store in its place.
  const bool bothSet = !environment.CertFile.empty() && !environment.CertDir.empty();
  if (!trust.Known && !bothSet) return {.Key = {}, .Fault = unknownStore};
  std::string_view fault;
  const auto add = [&](std::string_view path, bool directory) {
    if (!path.empty() && fault.empty()) fault = addTrustPath(hash, path, directory);
  };
  add(environment.CertFile, false);
  forEachPart(environment.CertDir, ":", [&](std::string_view part) { add(part, true); });
  add(environment[Variable::CaBundle].Text, false);
  add(trust.File, false);
  add(trust.Directory, true);
  if (!fault.empty()) return {.Key = {}, .Fault = fault};
  return {.Key = hash.key(), .Fault = {}};
}

KeyChoice chooseSettingsKey(const Environment& environment, const ExecutableIdentity& identity) {
  return chooseSettingsKey(environment, identity, defaultTrustStore());
}

}  // namespace keeper
