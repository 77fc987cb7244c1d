// The proxy choice on arbitrary environment values. The input is split at NUL bytes (which no
// environment value can hold) into HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, NO_PROXY,
// no_proxy, REQUEST_METHOD, then the target host and its port in decimal; missing fields are
// empty, an empty or unusable host is the search host, a missing or bad port is 443. Checks: the
// setting that applies is chosen; one that is set but unusable never goes through a proxy and
// never direct unless NO_PROXY excludes the host; a proxy address is one libcurl reads the same.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "categories.h"
#include "net/no_proxy.h"
#include "net/proxy.h"
#include "net/proxy_address.h"

namespace {

constexpr std::size_t fieldCount = 9;

std::array<std::string_view, fieldCount> splitFields(std::string_view input) {
  std::array<std::string_view, fieldCount> fields{};
  for (std::size_t i = 0; i < fieldCount && !input.empty(); ++i) {
    const auto end = input.find('\0');
    fields[i] = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return fields;
}

bool isHostNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool allNameChars(std::string_view host) {
  for (const char c : host) {
    if (!isHostNameChar(c)) return false;
  }
  return true;
}

// A name the way searchHost is spelt: name characters, not beginning with a dot.
bool isPlainName(std::string_view host) {
  return !host.empty() && host.front() != '.' && allNameChars(host);
}

bool isIpv6Literal(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// libcurl writes IPv6 addresses back in their shortest form, in brackets.
bool sameIpv6Address(const std::string& literal, std::string_view bracketed) {
  if (bracketed.size() < 2 || bracketed.front() != '[' || bracketed.back() != ']') return false;
  const std::string other(bracketed.substr(1, bracketed.size() - 2));
  unsigned char a[16], b[16];
  return inet_pton(AF_INET6, literal.c_str(), a) == 1 &&
         inet_pton(AF_INET6, other.c_str(), b) == 1 && std::equal(a, a + 16, b);
}

// libcurl reads a name of numbers ("1", "0x7f.1", "127.1") as the IPv4 address it abbreviates.
bool isIpv4Shorthand(std::string_view name, const char* readAs) {
  unsigned char address[4];
  if (inet_pton(AF_INET, readAs, address) != 1) return false;
  return name.find_first_not_of("0123456789abcdefABCDEFxX.") == std::string_view::npos;
}

std::uint16_t parsePort(std::string_view text) {
  unsigned port = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, port);
  if (text.empty() || error != std::errc{} || stop != end || port > 65535) return 443;
  return static_cast<std::uint16_t>(port);
}

// The host and port libcurl reads back from the proxy address handed to it.
void checkLibcurlReadsTheSameAddress(const ProxyAddress& proxy) {
  const bool bracketed = proxy.Host.find(':') != std::string::npos;
  const std::string url = "http://" + (bracketed ? "[" + proxy.Host + "]" : proxy.Host) + ":" +
                          std::to_string(proxy.Port);
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) abort();
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_PORT, &port, 0) != CURLUE_OK)
    abort();
  const std::string expectedHost = bracketed ? "[" + proxy.Host + "]" : proxy.Host;
  const bool sameHost = expectedHost == host || isIpv4Shorthand(proxy.Host, host) ||
                        (bracketed && sameIpv6Address(proxy.Host, host));
  const bool same = sameHost && std::to_string(proxy.Port) == port;
  curl_free(host);
  curl_free(port);
  if (!same) abort();
}

bool sameChoice(const ProxyChoice& a, const ProxyChoice& b) {
  return a.Route == b.Route && a.Proxy.Scheme == b.Proxy.Scheme && a.Proxy.Host == b.Proxy.Host &&
         a.Proxy.Port == b.Proxy.Port && a.Proxy.HasCredentials == b.Proxy.HasCredentials &&
         a.Proxy.Username == b.Proxy.Username && a.Proxy.Password == b.Proxy.Password &&
         a.Variable == b.Variable && (a.Route != ProxyRoute::Refused || a.Why == b.Why);
}

struct Setting {
  std::string_view Variable, Value;
};

Setting firstNonEmpty(Setting upper, Setting lower) {
  return upper.Value.empty() ? lower : upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto fields = splitFields({reinterpret_cast<const char*>(data), size});
  const ProxyEnvironment environment{fields[0], fields[1], fields[2], fields[3],
                                     fields[4], fields[5], fields[6]};
  const std::string_view host = isPlainName(fields[7]) ? fields[7] : searchHost;
  const std::uint16_t port = parsePort(fields[8]);
  const ProxyChoice choice = chooseProxy(environment, host, port);

  if (!sameChoice(choice, chooseProxy(environment, host, port))) abort();

  // The setting that applies: the HTTPS one when set, else the HTTP one.
  const Setting https = firstNonEmpty({"HTTPS_PROXY", environment.HTTPS_PROXY},
                                      {"https_proxy", environment.https_proxy});
  const Setting chosen = !https.Value.empty()
                             ? https
                             : firstNonEmpty({"HTTP_PROXY", environment.HTTP_PROXY},
                                             {"http_proxy", environment.http_proxy});
  const bool underCgi =
      https.Value.empty() && !chosen.Value.empty() && !environment.REQUEST_METHOD.empty();
  const ParsedProxy parsed = parseProxyAddress(chosen.Value);
  if (chosen.Value.empty() && choice.Route != ProxyRoute::Direct) abort();
  if (underCgi && (choice.Route != ProxyRoute::Refused || choice.Why != Refusal::HttpProxyUnderCgi))
    abort();
  // Set but unusable: never through a proxy, never direct unless NO_PROXY excludes the host.
  if (!chosen.Value.empty() && !parsed.Address && choice.Route == ProxyRoute::ViaProxy) abort();
  if (!chosen.Value.empty() && !parsed.Address && choice.Route == ProxyRoute::Direct &&
      !noProxyMatches(firstNonEmpty({"", environment.NO_PROXY}, {"", environment.no_proxy}).Value,
                      host, port))
    abort();
  if (choice.Route == ProxyRoute::Refused && !underCgi && choice.Why != parsed.Fault) abort();
  if (choice.Route != ProxyRoute::Direct && choice.Variable != chosen.Variable) abort();

  if (choice.Route == ProxyRoute::ViaProxy) {
    const ProxyAddress& proxy = choice.Proxy;
    if (proxy.Host.empty() || proxy.Port == 0) abort();
    const bool ipv6 = proxy.Host.find(':') != std::string::npos;
    if (ipv6 ? !isIpv6Literal(proxy.Host) : !allNameChars(proxy.Host)) abort();
    if (!proxy.HasCredentials && (!proxy.Username.empty() || !proxy.Password.empty())) abort();
    // libcurl takes the credentials as C strings: a NUL byte would cut them short.
    if (proxy.Username.find('\0') != std::string::npos ||
        proxy.Password.find('\0') != std::string::npos)
      abort();
    checkLibcurlReadsTheSameAddress(proxy);
  }

  // NO_PROXY naming the host itself, or "*", sends every request that is not refused under
  // CGI direct, whatever the proxy setting holds.
  for (const std::string_view noProxy : {host, std::string_view{"*"}}) {
    ProxyEnvironment excluded = environment;
    excluded.NO_PROXY = noProxy;
    const ProxyRoute route = chooseProxy(excluded, host, port).Route;
    if (route != (underCgi ? ProxyRoute::Refused : ProxyRoute::Direct)) abort();
  }
  return 0;
}
