// Proxy addresses as the proxy variables spell them.
#pragma once

#include <optional>
#include <string_view>

#include "net/proxy.h"

struct ParsedProxy {
  std::optional<ProxyAddress> Address;  // when the value can be used
  Refusal Fault = Refusal::Malformed;   // why not, otherwise
};

// The address in `value`: "<scheme>://[user[:password]@]host[:port][/...]" with the scheme
// http, https, socks5 or socks5h (any letter case; socks5h is socks5), or the same without
// "<scheme>://", read as http. The host is a name, an IPv4 address or a bracketed IPv6 one,
// which may carry a zone ("[fe80::1%25en0]", RFC 6874, or with a bare "%" as libcurl reads it
// too). A missing port is the scheme's usual one. Another scheme, a space or control byte
// anywhere, a bad escape or a NUL byte in the credentials, a host name that is not ASCII, a
// port outside 1-65535 or anything else that does not parse makes the value unusable.
ParsedProxy parseProxyAddress(std::string_view value);
