// The NO_PROXY list: the hosts that are reached without a proxy.
#pragma once

#include <cstdint>
#include <string_view>

// Whether `host`:`port` matches an entry of the comma-separated `list`. Entries are trimmed and
// lower-cased; "*" matches every host; an entry is an IP address, a CIDR range or a name, each
// with an optional port. A name matches itself and the hosts below it; one that begins with
// "." or "*." only the hosts below it.
bool noProxyMatches(std::string_view list, std::string_view host, std::uint16_t port);
