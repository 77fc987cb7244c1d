// Where TLS verification finds its trusted roots: a bundle file and hashed directories, as
// OpenSSL reads them, chosen from SSL_CERT_FILE / SSL_CERT_DIR and the built-in locations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TrustLocations {
  std::optional<std::string> File;         // a PEM bundle, read whole
  std::optional<std::string> Directories;  // hashed directories, ':'-separated, read on demand
};

struct TrustSettings {
  std::string_view CertFileVariable;  // SSL_CERT_FILE; empty when unset
  std::string_view CertDirVariable;   // SSL_CERT_DIR; empty when unset
  std::string_view BuiltInFile;
  std::string_view BuiltInDirectory;
  bool BuiltInDirectoryHashed = false;  // holds OpenSSL's <subject hash>.<n> names
};

// Each variable takes the place of its built-in location. The built-in bundle, which holds the
// same roots as the built-in hashed directory, is replaced by that directory: parsing a whole
// bundle costs far more than looking up the one root a verification needs.
TrustLocations chooseTrustLocations(const TrustSettings& settings);

// Whether `directory` holds at least one entry named as OpenSSL's hashed lookup expects.
bool isHashedDirectory(const char* directory);
