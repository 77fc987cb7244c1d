#include "net/proxy_address.h"

#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "net/ip_address.h"

namespace {

// The name is compared without regard to case, so the spellings in the table must stay lower case.
std::optional<ProxyScheme> knownScheme(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, ProxyScheme>, 4> schemes{{
      {"http", ProxyScheme::Http},
      {"https", ProxyScheme::Https},
      {"socks5", ProxyScheme::Socks5},
      {"socks5h", ProxyScheme::Socks5},
  }};
  for (const auto& [spelling, scheme] : schemes) {
    if (ascii::equalsLowerCase(name, spelling)) return scheme;
  }
  return std::nullopt;
}

// RFC 3986: a letter, then letters, digits, "+", "-" and ".".
bool isSchemeName(std::string_view name) {
  if (name.empty() || !ascii::isAlpha(name.front())) return false;
  for (const char c : name) {
    if (!ascii::isAlphanumeric(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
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

ParsedProxy unusable(Refusal fault) {
  return {std::nullopt, fault};
}

// RFC 3986's unreserved characters: those of a host name and of a zone.
bool isUnreserved(char c) {
  return ascii::isAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool allUnreserved(std::string_view text) {
  for (const char c : text) {
    if (!isUnreserved(c)) return false;
  }
  return true;
}

// A byte above 0x7F, raw or escaped, makes a name that only IDN could resolve, which macOS's
// libcurl lacks; any other byte that is not unreserved, an escape of ASCII included, makes one
// that does not parse.
std::optional<Refusal> checkHostName(std::string_view host) {
  if (host.empty()) return Refusal::Malformed;
  bool onlyAscii = true;
  for (std::size_t i = 0; i < host.size(); ++i) {
    const auto byte = static_cast<unsigned char>(host[i]);
    if (byte >= 0x80) {
      onlyAscii = false;
    } else if (byte == '%' && i + 2 < host.size() && ascii::hexValue(host[i + 1]) >= 8 &&
               ascii::hexValue(host[i + 2]) >= 0) {
      onlyAscii = false;
      i += 2;
    } else if (!isUnreserved(host[i])) {
      return Refusal::Malformed;
    }
  }
  if (!onlyAscii) return Refusal::HostNotAscii;
  return std::nullopt;
}

// The zone after an IPv6 address's "%" (RFC 6874): "25" first is the escaped "%" unless
// nothing follows it, as libcurl reads it, which takes a bare "%" as well. At most 15
// unreserved characters, as libcurl takes them: an interface's name or number.
std::optional<std::string_view> zoneOf(std::string_view text) {
  constexpr std::size_t longestZone = 15;
  if (text.starts_with("25") && text.size() > 2) text.remove_prefix(2);
  if (text.empty() || text.size() > longestZone || !allUnreserved(text)) return std::nullopt;
  return text;
}

// A percent sign passes here and has its escape checked in percentDecode; a colon passes because a
// password may hold one.
bool isUserinfoChar(char c) {
  constexpr std::string_view others = "-._~!$&'()*+,;=:%";
  return ascii::isAlphanumeric(c) || others.find(c) != std::string_view::npos;
}

// A user name or password, percent-decoded; it never holds a NUL byte, which would end it
// early where libcurl takes it.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Two characters must follow the percent sign: at the end of the text, %4 fails, while %41
    // goes on to give 4 * 16 + 1 = 65, an A.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = ascii::hexValue(text[i + 1]), low = ascii::hexValue(text[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// Fills host and port from "host[:port]", "[v6]" or "[v6]:port"; a fault, or nothing.
std::optional<Refusal> parseHostAndPort(std::string_view text, ProxyAddress& address) {
  std::string_view portText;
  bool hasPort = false;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return Refusal::Malformed;
    std::string_view literal = text.substr(1, close - 1);
    if (const auto percent = literal.find('%'); percent != std::string_view::npos) {
      const auto zone = zoneOf(literal.substr(percent + 1));
      if (!zone) return Refusal::Malformed;
      address.Zone = *zone;
      literal = literal.substr(0, percent);
    }
    if (literal.find(':') == std::string_view::npos || !parseIpAddress(literal))
      return Refusal::Malformed;
    address.Host = literal;
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return Refusal::Malformed;
    hasPort = !rest.empty();
    if (hasPort) portText = rest.substr(1);
  } else {
    const auto colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (const auto fault = checkHostName(host)) return fault;
    address.Host = host;
    hasPort = colon != std::string_view::npos;
    if (hasPort) portText = text.substr(colon + 1);
  }
  if (!hasPort || portText.empty()) {
    address.Port = defaultPort(address.Scheme);
    return std::nullopt;
  }
  for (const char c : portText) {
    if (!ascii::isDigit(c)) return Refusal::Malformed;
  }
  unsigned port = 0;
  const auto [stop, error] =
      std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (error != std::errc{} || port == 0 || port > 65535) return Refusal::PortOutOfRange;
  address.Port = static_cast<std::uint16_t>(port);
  return std::nullopt;
}

// "[userinfo@]host[:port]" followed by an optional path, query or fragment, which is ignored.
ParsedProxy parseAuthority(ProxyScheme scheme, std::string_view rest) {
  ProxyAddress address;
  address.Scheme = scheme;
  // Cut first, so that an @ in the ignored part, as in proxy:8080/a@b, is not taken for the end of
  // the user info.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    for (const char c : userinfo) {
      if (!isUserinfoChar(c)) return unusable(Refusal::Malformed);  // an "@" among them, say
    }
    // The first colon splits, so u:p:q has the password p:q; without one the password is empty,
    // yet credentials count as present.
    const auto colon = userinfo.find(':');
    auto username = percentDecode(userinfo.substr(0, colon));
    auto password = colon == std::string_view::npos ? std::optional<std::string>{""}
                                                    : percentDecode(userinfo.substr(colon + 1));
    if (!username || !password) return unusable(Refusal::BadCredentials);
    address.HasCredentials = true;
    address.Username = std::move(*username);
    address.Password = std::move(*password);
    authority.remove_prefix(at + 1);
  }
  if (const auto fault = parseHostAndPort(authority, address)) return unusable(*fault);
  return {std::move(address)};
}

}  // namespace

ParsedProxy parseProxyAddress(std::string_view value) {
  // No space, line end or other control byte anywhere, the part that is ignored included.
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return unusable(Refusal::Malformed);
  }
  constexpr std::string_view separator = "://";
  const auto schemeEnd = value.find(separator);
  if (schemeEnd != std::string_view::npos && isSchemeName(value.substr(0, schemeEnd))) {
    const auto scheme = knownScheme(value.substr(0, schemeEnd));
    if (!scheme) return unusable(Refusal::UnsupportedScheme);
    return parseAuthority(*scheme, value.substr(schemeEnd + separator.size()));
  }
  return parseAuthority(ProxyScheme::Http, value);
}
