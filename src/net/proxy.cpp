#include "net/proxy.h"

#include <curl/curl.h>
#include <net/if.h>

#include <utility>

#include "net/no_proxy.h"
#include "net/proxy_address.h"

namespace {

struct Setting {
  std::string_view Variable;
  std::string_view Value;
};

// The first non-empty value of a setting's two spellings, upper case first.
Setting firstNonEmpty(Setting upper, Setting lower) {
  return upper.Value.empty() ? lower : upper;
}

ProxyChoice refused(std::string_view variable, Refusal why) {
  return {ProxyRoute::Refused, {}, variable, why};
}

// libcurl before 7.65.0 hands the text between the brackets to the resolver as it stands, so
// the zone goes after a bare "%", and as its interface's number where it names one: the
// resolver reads a name only for link-local addresses. Later ones read RFC 6874's "%25" and
// look the name up themselves.
constexpr unsigned firstZoneReadingLibcurl = 0x074100;

std::string zoneSuffix(const std::string& zone, unsigned libcurlVersion) {
  if (zone.empty()) return "";
  if (libcurlVersion >= firstZoneReadingLibcurl) return "%25" + zone;
  const unsigned index = if_nametoindex(zone.c_str());
  return "%" + (index != 0 ? std::to_string(index) : zone);
}

}  // namespace

ProxyChoice chooseProxy(const ProxyEnvironment& environment, std::string_view host,
                        std::uint16_t port) {
  // An HTTP proxy setting is consulted only when both HTTPS spellings are empty, so the CGI check
  // below cannot refuse an HTTPS one.
  Setting setting = firstNonEmpty({"HTTPS_PROXY", environment.HTTPS_PROXY},
                                  {"https_proxy", environment.https_proxy});
  if (setting.Value.empty()) {
    setting = firstNonEmpty({"HTTP_PROXY", environment.HTTP_PROXY},
                            {"http_proxy", environment.http_proxy});
    if (setting.Value.empty()) return {};
    // Under CGI, HTTP_PROXY may come from the client's "Proxy:" request header.
    if (!environment.REQUEST_METHOD.empty())
      return refused(setting.Variable, Refusal::HttpProxyUnderCgi);
  }
  // A setting that NO_PROXY excludes does not apply to the host, whatever it holds.
  const Setting noProxy =
      firstNonEmpty({"NO_PROXY", environment.NO_PROXY}, {"no_proxy", environment.no_proxy});
  // This must precede parsing: a malformed setting would otherwise refuse a host that is to be
  // reached directly.
  if (noProxyMatches(noProxy.Value, host, port)) return {};
  ParsedProxy parsed = parseProxyAddress(setting.Value);
  if (!parsed.Address) return refused(setting.Variable, parsed.Fault);
  return {.Route = ProxyRoute::ViaProxy,
          .Proxy = std::move(*parsed.Address),
          .Variable = setting.Variable};
}

std::string proxyUrl(const ProxyAddress& proxy) {
  return proxyUrl(proxy, curl_version_info(CURLVERSION_NOW)->version_num);
}

std::string proxyUrl(const ProxyAddress& proxy, unsigned libcurlVersion) {
  std::string_view scheme = "http://";
  if (proxy.Scheme == ProxyScheme::Https) scheme = "https://";
  if (proxy.Scheme == ProxyScheme::Socks5) scheme = "socks5h://";  // the proxy resolves names
  const bool bracketed = proxy.Host.find(':') != std::string::npos;
  std::string url(scheme);
  url += bracketed ? "[" + proxy.Host + zoneSuffix(proxy.Zone, libcurlVersion) + "]" : proxy.Host;
  url += ':';
  url += std::to_string(proxy.Port);
  return url;
}

std::string_view refusalWords(Refusal why) {
  switch (why) {
    case Refusal::HttpProxyUnderCgi:
      return "it is an HTTP proxy setting and REQUEST_METHOD is set";
    case Refusal::Malformed:
      return "it does not parse";
    case Refusal::PortOutOfRange:
      return "its port is outside 1-65535";
    case Refusal::BadCredentials:
      return "its credentials hold a bad percent escape or a NUL byte";
    case Refusal::UnsupportedScheme:
      return "its scheme is not http, https, socks5 or socks5h";
    case Refusal::HostNotAscii:
      return "its host name is not ASCII";
  }
  return "it is not known why";
}

std::string refusalClause(const ProxyChoice& refused) {
  return std::string(refused.Variable) +
         " cannot be used: " + std::string(refusalWords(refused.Why));
}
