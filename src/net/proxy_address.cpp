#include "net/proxy_address.h"

#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "net/ip_address.h"

namespace {

std::optional<ProxyScheme> knownScheme(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, ProxyScheme>, 3> schemes{{
      {"http", ProxyScheme::Http},
      {"https", ProxyScheme::Https},
      {"socks5", ProxyScheme::Socks5},
  }};
  for (const auto& [spelling, scheme] : schemes) {
    if (ascii::equalsLowerCase(name, spelling)) return scheme;
  }
  return std::nullopt;
}

std::uint16_t defaultPort(ProxyScheme scheme) {
  switch (scheme) {
    case ProxyScheme::Https:
      return 443;
    case ProxyScheme::Socks5:
      return 1080;
    case ProxyScheme::Http:
      break;
  }
  return 80;
}

bool isHostNameChar(char c) {
  return ascii::isAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isUserinfoChar(char c) {
  constexpr std::string_view others = "-._~!$&'()*+,;=:%";
  return ascii::isAlphanumeric(c) || others.find(c) != std::string_view::npos;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isUserinfoChar(text[i])) return std::nullopt;
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = ascii::hexValue(text[i + 1]), low = ascii::hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// Fills host and port from "host[:port]", "[v6]" or "[v6]:port".
bool parseHostAndPort(std::string_view text, ProxyAddress& address) {
  std::string_view portText;
  bool hasPort = false;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view literal = text.substr(1, close - 1);
    if (literal.find(':') == std::string_view::npos || !parseIpAddress(literal)) return false;
    address.Host = literal;
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    hasPort = !rest.empty();
    if (hasPort) portText = rest.substr(1);
  } else {
    const auto colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty()) return false;
    for (const char c : host) {
      if (!isHostNameChar(c)) return false;
    }
    address.Host = host;
    hasPort = colon != std::string_view::npos;
    if (hasPort) portText = text.substr(colon + 1);
  }
  if (!hasPort || portText.empty()) {
    address.Port = defaultPort(address.Scheme);
    return true;
  }
  unsigned port = 0;
  const char* end = portText.data() + portText.size();
  const auto [stop, error] = std::from_chars(portText.data(), end, port);
  if (error != std::errc{} || stop != end || portText.front() == '+' || port == 0 || port > 65535)
    return false;
  address.Port = static_cast<std::uint16_t>(port);
  return true;
}

// "[userinfo@]host[:port]" followed by an optional path, query or fragment, which is ignored.
std::optional<ProxyAddress> parseAuthority(ProxyScheme scheme, std::string_view rest) {
  ProxyAddress address;
  address.Scheme = scheme;
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    auto username = percentDecode(userinfo.substr(0, colon));
    auto password = colon == std::string_view::npos ? std::optional<std::string>{""}
                                                    : percentDecode(userinfo.substr(colon + 1));
    if (!username || !password) return std::nullopt;
    address.HasCredentials = true;
    address.Username = std::move(*username);
    address.Password = std::move(*password);
    authority.remove_prefix(at + 1);
  }
  if (!parseHostAndPort(authority, address)) return std::nullopt;
  return address;
}

}  // namespace

std::optional<ProxyAddress> parseProxyAddress(std::string_view value) {
  constexpr std::string_view separator = "://";
  const auto schemeEnd = value.find(separator);
  if (schemeEnd != std::string_view::npos) {
    if (const auto scheme = knownScheme(value.substr(0, schemeEnd))) {
      return parseAuthority(*scheme, value.substr(schemeEnd + separator.size()));
    }
  }
  return parseAuthority(ProxyScheme::Http, value);
}
