// The proxy choice for an https request, from the proxy environment of the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The seven values the choice depends on; an unset variable is the empty text.
struct ProxyEnvironment {
  std::string_view HTTPS_PROXY{}, https_proxy{}, HTTP_PROXY{}, http_proxy{}, NO_PROXY{}, no_proxy{};
  std::string_view REQUEST_METHOD{};
};

enum class ProxyScheme { Http, Https, Socks5 };  // Socks5: the proxy resolves the site's name

struct ProxyAddress {
  ProxyScheme Scheme = ProxyScheme::Http;
  std::string Host;  // a name, an IPv4 address, or an IPv6 address without brackets
  std::string Zone;  // an IPv6 address's zone (RFC 6874) as it was spelt, if it has one
  std::uint16_t Port = 0;
  bool HasCredentials = false;
  std::string Username, Password;  // percent-decoded
};

enum class ProxyRoute { Direct, ViaProxy, Refused };

// Why no request is made.
enum class Refusal {
  HttpProxyUnderCgi,  // an HTTP proxy setting while REQUEST_METHOD is set
  // The setting that applies is set but cannot be used:
  Malformed,          // it does not parse
  PortOutOfRange,     // its port is 0 or above 65535
  BadCredentials,     // its credentials hold a bad percent escape or decode to a NUL byte
  UnsupportedScheme,  // its scheme is not http, https, socks5 or socks5h
  HostNotAscii,       // its host name is not ASCII (macOS's libcurl has no IDN to convert it)
};

struct ProxyChoice {
  ProxyRoute Route = ProxyRoute::Direct;
  ProxyAddress Proxy;         // for ViaProxy
  std::string_view Variable;  // for ViaProxy and Refused: the variable whose value was chosen
  Refusal Why = Refusal::Malformed;  // for Refused
};

// How an https request to `host`:`port` goes out: directly, through a proxy, or not at all. A
// set proxy setting that applies to the host but cannot be used refuses the request: going
// direct would send it past the proxy the user asked for.
ProxyChoice chooseProxy(const ProxyEnvironment& environment, std::string_view host,
                        std::uint16_t port);

// Why a proxy setting cannot be used, in words that quote nothing of its value (which may hold
// credentials): "its port is outside 1-65535".
std::string_view refusalWords(Refusal why);

// The proxy's address as the running libcurl takes it ("socks5h://" for Socks5), without its
// credentials.
std::string proxyUrl(const ProxyAddress& proxy);

// The same for the libcurl of `libcurlVersion` (0xXXYYZZ, as LIBCURL_VERSION_NUM): the versions
// differ in how they read an IPv6 address's zone.
std::string proxyUrl(const ProxyAddress& proxy, unsigned libcurlVersion);

// The refused setting's name and why it cannot be used, as one clause that quotes nothing of
// its value: "HTTPS_PROXY cannot be used: its port is outside 1-65535".
std::string refusalClause(const ProxyChoice& refused);
