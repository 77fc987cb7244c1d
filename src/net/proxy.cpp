#include "net/proxy.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "net/no_proxy.h"
#include "net/proxy_address.h"

namespace {

std::string_view firstNonEmpty(std::string_view upper, std::string_view lower) {
  return upper.empty() ? lower : upper;
}

std::optional<ProxyAddress> parseSetting(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return parseProxyAddress(value);
}

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

}  // namespace

ProxyChoice chooseProxy(const ProxyEnvironment& environment, std::string_view host,
                        std::uint16_t port) {
  auto proxy = parseSetting(firstNonEmpty(environment.HTTPS_PROXY, environment.https_proxy));
  if (!proxy) {
    proxy = parseSetting(firstNonEmpty(environment.HTTP_PROXY, environment.http_proxy));
    // Under CGI, HTTP_PROXY may come from the client's "Proxy:" request header.
    if (proxy && !environment.REQUEST_METHOD.empty()) return {ProxyRoute::Refused, {}};
  }
  if (!proxy) return {};
  if (noProxyMatches(firstNonEmpty(environment.NO_PROXY, environment.no_proxy), host, port))
    return {};
  return {ProxyRoute::ViaProxy, std::move(*proxy)};
}

ProxyEnvironment readProxyEnvironment() {
  return {variable("HTTPS_PROXY"),   variable("https_proxy"), variable("HTTP_PROXY"),
          variable("http_proxy"),    variable("NO_PROXY"),    variable("no_proxy"),
          variable("REQUEST_METHOD")};
}
