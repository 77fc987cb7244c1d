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

enum class ProxyScheme { Http, Https, Socks5 };

struct ProxyAddress {
  ProxyScheme Scheme = ProxyScheme::Http;
  std::string Host;  // a name, an IPv4 address, or an IPv6 address without brackets
  std::uint16_t Port = 0;
  bool HasCredentials = false;
  std::string Username, Password;  // percent-decoded
};

enum class ProxyRoute { Direct, ViaProxy, Refused };

struct ProxyChoice {
  ProxyRoute Route = ProxyRoute::Direct;
  ProxyAddress Proxy;  // for ViaProxy
};

// How an https request to `host`:`port` goes out: directly, through a proxy, or not at all.
ProxyChoice chooseProxy(const ProxyEnvironment& environment, std::string_view host,
                        std::uint16_t port);

// The values of the process's environment; they stay valid until the environment changes.
ProxyEnvironment readProxyEnvironment();
