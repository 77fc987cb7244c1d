/*
 * Chooses the certificate file and directories to take roots from, and tells whether a directory
 * holds entries under hash names. A file or directory that is set ranks before the built-in one.
 * With no file set and a hashed built-in directory, that directory stands in for the built-in
 * bundle and File stays empty.
 */
#include "net/trust_store.h"
#include "base/ascii.h"

#include <dirent.h>

#include <memory>

namespace {

std::optional<std::string> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// "<8 lowercase hex digits>.<digits>", as `openssl rehash` names certificate links.
bool isHashName(std::string_view name) {
  constexpr size_t hashLength = 8;
  // Ten characters at least: the hash, the dot and one digit, as in 0a1b2c3d.0.
  if (name.size() < hashLength + 2 || name[hashLength] != '.') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool fits = i < hashLength ? ascii::hexValue(c) >= 0 && !ascii::isUpper(c)
                                     : i == hashLength || ascii::isDigit(c);
    if (!fits) return false;
  }
  return true;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

}  // namespace

TrustLocations chooseTrustLocations(const TrustSettings& settings) {
  TrustLocations locations;
  locations.File = nonEmpty(settings.CertFileVariable);
  locations.Directories = nonEmpty(settings.CertDirVariable);
  if (locations.File) {
    if (!locations.Directories) locations.Directories = nonEmpty(settings.BuiltInDirectory);
    return locations;
  }
  // Without a hashed directory to search, the bundle has to be named as a file.
  if (!settings.BuiltInDirectoryHashed || settings.BuiltInDirectory.empty()) {
    locations.File = nonEmpty(settings.BuiltInFile);
    if (!locations.Directories) locations.Directories = nonEmpty(settings.BuiltInDirectory);
    return locations;
  }
  // The built-in bundle's roots are searched in the built-in directory, after SSL_CERT_DIR.
  std::string directories(settings.CertDirVariable);
  // A setting of /a and a built-in /b give /a:/b; with no setting there is no leading colon.
  if (!directories.empty()) directories += ':';
  directories += settings.BuiltInDirectory;
  locations.Directories = std::move(directories);
  return locations;
}

bool isHashedDirectory(const char* directory) {
  const std::unique_ptr<DIR, DirectoryCloser> entries(opendir(directory));
  if (!entries) return false;
  // The entry belongs to the open directory, so its name is used before the next read; one match
  // ends the scan.
  while (const dirent* entry = readdir(entries.get())) {
    if (isHashName(entry->d_name)) return true;
  }
  return false;
}
