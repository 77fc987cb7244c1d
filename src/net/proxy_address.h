// Proxy addresses as the proxy variables spell them.
#pragma once

#include <optional>
#include <string_view>

#include "net/proxy.h"

// The address in `value`: "<scheme>://[user[:password]@]host[:port][/...]" with the scheme
// http, https or socks5 (any letter case); any other value is read with "http://" put in front.
// Nothing when even that does not parse. A missing port is the scheme's usual one.
std::optional<ProxyAddress> parseProxyAddress(std::string_view value);
