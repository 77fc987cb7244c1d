#include "keeper/rendezvous.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "keeper/platform.h"

namespace keeper {

namespace {

constexpr mode_t othersBits = S_IRWXG | S_IRWXO;
constexpr std::size_t nameHexDigits = 12;

FileFacts factsOf(const struct stat& status) {
  return {S_ISDIR(status.st_mode), S_ISSOCK(status.st_mode), S_ISREG(status.st_mode), status.st_uid,
          static_cast<mode_t>(status.st_mode & 07777)};
}

std::string hexPrefix(const SettingsKey& key) {
  std::string hex;
  for (std::size_t i = 0; hex.size() < nameHexDigits; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", key[i]);
    hex += digits;
  }
  return hex;
}

// `path` made a directory (0700) where nothing is, with any missing parents (0700 too).
void makeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0 || errno != ENOENT) return;
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  makeDirectory(path.substr(0, slash));
  mkdir(path.c_str(), 0700);
}

}  // namespace

std::string_view directoryFault(const FileFacts& facts, uid_t user) {
  if (!facts.IsDirectory) return "its directory is not a directory";
  if (facts.Owner != user) return "its directory belongs to another user";
  if ((facts.Permissions & othersBits) != 0) return "its directory is open to other users";
  return {};
}

std::string_view socketFault(const FileFacts& facts, uid_t user) {
  if (!facts.IsSocket) return "its socket is not a socket";
  if (facts.Owner != user) return "its socket belongs to another user";
  if ((facts.Permissions & othersBits) != 0) return "its socket is open to other users";
  return {};
}

std::vector<std::string> candidateDirectories(std::string_view workflowCache,
                                              std::string_view temporary, std::string_view fallback,
                                              uid_t user) {
  std::vector<std::string> candidates;
  auto trimmed = [](std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
  };
  // The socket's name and the slash before it: "/" and 12 hex digits, ".sock".
  constexpr std::size_t socketNameBytes = 1 + nameHexDigits + 5;
  if (workflowCache.starts_with('/') &&
      trimmed(workflowCache).size() + socketNameBytes < socketPathBound)
    candidates.emplace_back(trimmed(workflowCache));
  const std::string_view base = trimmed(temporary.starts_with('/') ? temporary : fallback);
  std::string own(base == "/" ? "" : base);
  own += "/review-search-" + std::to_string(user);
  candidates.push_back(std::move(own));
  return candidates;
}

std::vector<std::string> candidateDirectories(const Environment& environment) {
  return candidateDirectories(environment[Variable::WorkflowCache].Text,
                              environment[Variable::TemporaryDirectory].Text,
                              defaultTemporaryDirectory(), getuid());
}

std::string socketName(const SettingsKey& key) {
  return hexPrefix(key) + ".sock";
}
std::string lockName(const SettingsKey& key) {
  return hexPrefix(key) + ".lock";
}

std::optional<FileFacts> factsOf(const char* path) {
  struct stat status {};
  if (lstat(path, &status) != 0) return std::nullopt;
  return factsOf(status);
}

Place placeIn(const std::string& directory, const SettingsKey& key) {
  return {directory, directory + "/" + socketName(key), directory + "/" + lockName(key)};
}

PlaceChoice choosePlace(const std::vector<std::string>& candidates, const SettingsKey& key) {
  PlaceChoice choice;
  choice.Fault = "it has no directory";
  const uid_t user = getuid();
  for (const std::string& directory : candidates) {
    Place place = placeIn(directory, key);
    if (place.Socket.size() >= socketPathBound) {
      choice.Fault = "its socket's path would be too long";
      continue;
    }
    std::optional<FileFacts> facts = factsOf(directory.c_str());
    if (!facts) {
      makeDirectory(directory);
      facts = factsOf(directory.c_str());
    }
    if (!facts) {
      choice.Fault = "its directory could not be made";
      continue;
    }
    if (const std::string_view fault = directoryFault(*facts, user); !fault.empty()) {
      choice.Fault = fault;
      continue;
    }
    choice.Chosen = std::move(place);
    choice.Fault = {};
    return choice;
  }
  return choice;
}

PlaceChoice keeperPlace(const std::vector<std::string>& candidates, std::string_view directory,
                        const SettingsKey& key) {
  for (const std::string& candidate : candidates)
    if (candidate == directory) return choosePlace({candidate}, key);
  return {.Chosen = {}, .Fault = "its directory is none of its places"};
}

}  // namespace keeper
