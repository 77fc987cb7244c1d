/*
 * Walks the comma-separated list and stops at the first entry that matches. The host is
 * lower-cased and tried as an IP address once, before the loop; an entry is then tested as a
 * range, an address or a name, in that order. Addresses are compared in binary form, so different
 * spellings of one address match.
 */
#include "net/no_proxy.h"

#include <optional>
#include <string>

#include "base/ascii.h"
#include "net/ip_address.h"

namespace {

struct HostAndPort {
  std::string_view Host;
  std::string_view Port;  // empty: any port
};

// "host:port" and "[v6]:port" split; anything else (a bare IPv6 address included) is all host.
HostAndPort splitPort(std::string_view entry) {
  if (entry.starts_with('[')) {
    const auto close = entry.find(']');
    if (close != std::string_view::npos && close + 1 < entry.size() && entry[close + 1] == ':')
      return {entry.substr(1, close - 1), entry.substr(close + 2)};
    // Without a closing bracket, close is npos and close + 1 wraps to 0, which the size of a
    // non-empty entry never equals.
    if (close + 1 == entry.size()) return {entry.substr(1, close - 1), {}};
    return {entry, {}};
  }
  const auto colon = entry.find(':');
  // A second colon means a bare IPv6 address, whose last group must not be taken for a port.
  if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos)
    return {entry, {}};
  return {entry.substr(0, colon), entry.substr(colon + 1)};
}

bool nameMatches(std::string_view pattern, std::string_view host) {
  if (pattern.starts_with("*.")) pattern.remove_prefix(1);
  if (pattern.starts_with('.')) return host.size() > pattern.size() && host.ends_with(pattern);
  if (host == pattern) return true;
  // The byte before the suffix must be a dot: example.com matches a.example.com but not
  // notexample.com.
  return host.size() > pattern.size() && host.ends_with(pattern) &&
         host[host.size() - pattern.size() - 1] == '.';
}

bool entryMatches(std::string_view entry, std::string_view host,
                  const std::optional<IpAddress>& hostAddress, std::string_view port) {
  // A range entry decides alone: the port is not looked at, and a host that is a name never
  // matches.
  if (const auto range = parseIpRange(entry)) return hostAddress && range->contains(*hostAddress);
  const auto [entryHost, entryPort] = splitPort(entry);
  if (entryHost.empty()) return false;
  if (!entryPort.empty() && entryPort != port) return false;
  if (const auto address = parseIpAddress(entryHost)) return hostAddress == address;
  return nameMatches(entryHost, host);
}

}  // namespace

bool noProxyMatches(std::string_view list, std::string_view host, std::uint16_t port) {
  const std::string lowerHost = ascii::lowerCase(host);
  const auto hostAddress = parseIpAddress(lowerHost);
  const std::string portText = std::to_string(port);
  while (true) {
    const auto comma = list.find(',');
    const std::string entry = ascii::lowerCase(ascii::trimSpace(list.substr(0, comma)));
    if (entry == "*") return true;
    if (!entry.empty() && entryMatches(entry, lowerHost, hostAddress, portText)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}
