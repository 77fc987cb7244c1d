#include "net/proxy.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::string_view host = "m.reviews.invalid";

std::string_view refusalName(Refusal why) {
  switch (why) {
    case Refusal::HttpProxyUnderCgi:
      return "cgi";
    case Refusal::Malformed:
      return "malformed";
    case Refusal::PortOutOfRange:
      return "port";
    case Refusal::BadCredentials:
      return "credentials";
    case Refusal::UnsupportedScheme:
      return "scheme";
    case Refusal::HostNotAscii:
      return "not ascii";
  }
  return "?";
}

// "direct", "refused <variable>: <why>", or "<scheme>://[user:password@]host:port" with the
// port always spelt and a zone after "%25".
std::string describe(const ProxyChoice& choice) {
  if (choice.Route == ProxyRoute::Direct) return "direct";
  if (choice.Route == ProxyRoute::Refused)
    return "refused " + std::string(choice.Variable) + ": " + std::string(refusalName(choice.Why));
  const ProxyAddress& proxy = choice.Proxy;
  std::string text = proxy.Scheme == ProxyScheme::Http    ? "http://"
                     : proxy.Scheme == ProxyScheme::Https ? "https://"
                                                          : "socks5://";
  if (proxy.HasCredentials) text += proxy.Username + ":" + proxy.Password + "@";
  const bool bracketed = proxy.Host.find(':') != std::string::npos;
  const std::string zone = proxy.Zone.empty() ? "" : "%25" + proxy.Zone;
  text += bracketed ? "[" + proxy.Host + zone + "]" : proxy.Host;
  return text + ":" + std::to_string(proxy.Port);
}

struct Case {
  const char* rule;
  ProxyEnvironment environment;
  std::string_view expected;
  std::string_view target = host;
};

ProxyEnvironment https(std::string_view value) {
  return {.HTTPS_PROXY = value};
}
ProxyEnvironment http(std::string_view value) {
  return {.HTTP_PROXY = value};
}
ProxyEnvironment excluded(std::string_view noProxy) {
  return {.HTTPS_PROXY = "http://p:3128", .NO_PROXY = noProxy};
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"nothing set", {}, "direct"},
      // The two spellings, upper case first, and HTTPS before HTTP.
      {"HTTPS_PROXY", https("http://up:1"), "http://up:1"},
      {"https_proxy", {.https_proxy = "http://low:2"}, "http://low:2"},
      {"HTTPS_PROXY over https_proxy",
       {.HTTPS_PROXY = "http://up:1", .https_proxy = "http://low:2"},
       "http://up:1"},
      {"empty HTTPS_PROXY falls to https_proxy",
       {.HTTPS_PROXY = "", .https_proxy = "http://low:2"},
       "http://low:2"},
      {"HTTP_PROXY as the fall-back", http("http://up:3"), "http://up:3"},
      {"http_proxy", {.http_proxy = "http://low:4"}, "http://low:4"},
      {"HTTP_PROXY over http_proxy",
       {.HTTP_PROXY = "http://up:3", .http_proxy = "http://low:4"},
       "http://up:3"},
      {"HTTPS setting over HTTP setting",
       {.https_proxy = "http://s:1", .HTTP_PROXY = "http://h:2"},
       "http://s:1"},
      // Schemes, default ports, letter case, addresses.
      {"https", https("https://p:8443"), "https://p:8443"},
      {"socks5", https("socks5://p"), "socks5://p:1080"},
      {"scheme in upper case", https("SOCKS5://p:9"), "socks5://p:9"},
      {"host case kept", https("HTTP://Proxy.Example:1"), "http://Proxy.Example:1"},
      {"http default port", https("http://p"), "http://p:80"},
      {"https default port", https("https://p"), "https://p:443"},
      {"empty port", https("http://p:"), "http://p:80"},
      {"no scheme", https("p:3128"), "http://p:3128"},
      {"no scheme, IPv4", https("127.0.0.1:8080"), "http://127.0.0.1:8080"},
      {"IPv6", https("http://[::1]:3128"), "http://[::1]:3128"},
      {"IPv6 with a zone", https("http://[::1%25lo]:8080"), "http://[::1%25lo]:8080"},
      {"zone after a bare %, as libcurl reads it", https("http://[fe80::1%eth0]:3128"),
       "http://[fe80::1%25eth0]:3128"},
      {"zone by number, default port", https("socks5h://[fe80::1%252]"),
       "socks5://[fe80::1%252]:1080"},
      {"zone of 15 characters", https("[fe80::1%25abcdefghij-._~1]:1"),
       "http://[fe80::1%25abcdefghij-._~1]:1"},
      {"a bare % before a lone 25", https("http://[::1%25]:1"), "http://[::1%2525]:1"},
      {"path ignored", https("http://p:3128/some/path?q"), "http://p:3128"},
      {"socks5h is socks5", https("socks5h://p"), "socks5://p:1080"},
      {"socks5h in upper case", https("SOCKS5H://u:p@p:9"), "socks5://u:p@p:9"},
      {"credentials decoded", https("http://us%65r:pa%3Ass@p:1"), "http://user:pa:ss@p:1"},
      {"user alone", https("socks5://user@p:1"), "socks5://user:@p:1"},
      {"encoded @ in password", https("http://a:b%40c@p:1"), "http://a:b@c@p:1"},
      {"port with leading zeros", https("http://p:0080"), "http://p:80"},
      {"not a scheme before ://", https("p:3128/x://y"), "http://p:3128"},
      // A set value that cannot be used refuses the request: it never goes direct.
      {"other scheme", https("ftp://p:21"), "refused HTTPS_PROXY: scheme"},
      {"socks4", https("socks4://p:1080"), "refused HTTPS_PROXY: scheme"},
      {"socks4a", https("socks4a://p:1080"), "refused HTTPS_PROXY: scheme"},
      {"socks5 look-alike", https("socks5s://p:1080"), "refused HTTPS_PROXY: scheme"},
      {"empty scheme", https("://p:1"), "refused HTTPS_PROXY: malformed"},
      {"bare separator", https("://"), "refused HTTPS_PROXY: malformed"},
      {"no host", https("http://"), "refused HTTPS_PROXY: malformed"},
      {"trailing space", https("http://p:3128 "), "refused HTTPS_PROXY: malformed"},
      {"trailing line feed", https("http://p:3128\n"), "refused HTTPS_PROXY: malformed"},
      {"space in the path", https("http://p:3128/a b"), "refused HTTPS_PROXY: malformed"},
      {"leading space", https(" http://p:3128"), "refused HTTPS_PROXY: malformed"},
      {"control byte", https("http://p\x01:1"), "refused HTTPS_PROXY: malformed"},
      {"DEL", https("http://p:1/\x7f"), "refused HTTPS_PROXY: malformed"},
      {"garbage", https("\xff\xfe!!"), "refused HTTPS_PROXY: malformed"},
      {"space in host", https("http://pro xy:1"), "refused HTTPS_PROXY: malformed"},
      {"open bracket", https("http://[::1"), "refused HTTPS_PROXY: malformed"},
      {"bracketed name", https("http://[proxy]:1"), "refused HTTPS_PROXY: malformed"},
      {"empty zone", https("http://[::1%]:1"), "refused HTTPS_PROXY: malformed"},
      {"zone of 16 characters", https("[fe80::1%25abcdefghij-._~12]:1"),
       "refused HTTPS_PROXY: malformed"},
      {"escape in the zone", https("http://[fe80::1%25en%30]:1"), "refused HTTPS_PROXY: malformed"},
      {"zone not ASCII", https("http://[fe80::1%25lö]:1"), "refused HTTPS_PROXY: malformed"},
      {"zone on an IPv4 address", https("http://[127.0.0.1%25lo]:1"),
       "refused HTTPS_PROXY: malformed"},
      {"zone without an address", https("http://[%25lo]:1"), "refused HTTPS_PROXY: malformed"},
      {"zone after the bracket", https("http://[::1]%25lo:1"), "refused HTTPS_PROXY: malformed"},
      {"escape of ASCII in a host name", https("http://pr%6Fxy:1"),
       "refused HTTPS_PROXY: malformed"},
      {"not ASCII among bytes that never parse", https("http://bü!:1"),
       "refused HTTPS_PROXY: malformed"},
      {"not ASCII in brackets", https("http://[ü]:1"), "refused HTTPS_PROXY: malformed"},
      // A host name that is not ASCII needs IDN, which macOS's libcurl lacks.
      {"host name not ASCII", https("http://bücher.invalid:3128"),
       "refused HTTPS_PROXY: not ascii"},
      {"not ASCII, no scheme", http("bücher.invalid"), "refused HTTP_PROXY: not ascii"},
      {"not ASCII, escaped", https("http://b%C3%bccher.invalid:1"),
       "refused HTTPS_PROXY: not ascii"},
      {"not ASCII, bytes that are not UTF-8", https("socks5://u:p@\xff\xfe"),
       "refused HTTPS_PROXY: not ascii"},
      {"not ASCII before a bad port", https("http://bücher:0"), "refused HTTPS_PROXY: not ascii"},
      {"unencoded @ in the credentials", https("http://a@b:c@p:1"),
       "refused HTTPS_PROXY: malformed"},
      {"port not a number", https("http://p:http"), "refused HTTPS_PROXY: malformed"},
      {"signed port", https("http://p:+80"), "refused HTTPS_PROXY: malformed"},
      {"port too large", https("http://p:65536"), "refused HTTPS_PROXY: port"},
      {"port zero", https("http://p:0"), "refused HTTPS_PROXY: port"},
      {"port far too large", https("p:99999999999999999999"), "refused HTTPS_PROXY: port"},
      {"IPv6 port too large", https("http://[::1]:70000"), "refused HTTPS_PROXY: port"},
      {"bad escape", https("http://u%zz@p:1"), "refused HTTPS_PROXY: credentials"},
      {"cut escape", https("http://u:p%4@p:1"), "refused HTTPS_PROXY: credentials"},
      {"NUL in the user", https("http://u%00x:p@p:1"), "refused HTTPS_PROXY: credentials"},
      {"NUL in the password", https("socks5h://u:%00@p:1"), "refused HTTPS_PROXY: credentials"},
      {"lower spelling named", {.https_proxy = "http://p:0"}, "refused https_proxy: port"},
      {"HTTP setting named", http("http://p:0"), "refused HTTP_PROXY: port"},
      {"http_proxy named", {.http_proxy = "socks4://p"}, "refused http_proxy: scheme"},
      {"unusable HTTPS setting does not fall to HTTP",
       {.HTTPS_PROXY = "http://p:x", .HTTP_PROXY = "http://h:2"},
       "refused HTTPS_PROXY: malformed"},
      {"unusable upper spelling does not fall to lower",
       {.HTTPS_PROXY = "http://p:x", .https_proxy = "http://low:2"},
       "refused HTTPS_PROXY: malformed"},
      {"unusable but excluded by NO_PROXY",
       {.HTTPS_PROXY = "http://p:x", .NO_PROXY = "*"},
       "direct"},
      {"unusable, NO_PROXY names another host",
       {.HTTPS_PROXY = "http://p:x", .NO_PROXY = "a.invalid"},
       "refused HTTPS_PROXY: malformed"},
      // REQUEST_METHOD: an HTTP proxy setting makes the request fail.
      {"CGI with HTTP_PROXY",
       {.HTTP_PROXY = "http://h:2", .REQUEST_METHOD = "GET"},
       "refused HTTP_PROXY: cgi"},
      {"CGI with http_proxy",
       {.http_proxy = "h:2", .REQUEST_METHOD = "POST"},
       "refused http_proxy: cgi"},
      {"CGI whatever NO_PROXY says",
       {.HTTP_PROXY = "http://h:2", .NO_PROXY = "*", .REQUEST_METHOD = "GET"},
       "refused HTTP_PROXY: cgi"},
      {"CGI with HTTPS_PROXY",
       {.HTTPS_PROXY = "http://s:1", .HTTP_PROXY = "http://h:2", .REQUEST_METHOD = "GET"},
       "http://s:1"},
      {"CGI with an unusable HTTP_PROXY",
       {.HTTP_PROXY = "http://", .REQUEST_METHOD = "GET"},
       "refused HTTP_PROXY: cgi"},
      // NO_PROXY.
      {"star", excluded("*"), "direct"},
      {"star trimmed", excluded(" \t* "), "direct"},
      {"star among others", excluded("a.invalid,*"), "direct"},
      {"no_proxy spelling", {.HTTPS_PROXY = "http://p:3128", .no_proxy = "*"}, "direct"},
      {"NO_PROXY over no_proxy",
       {.HTTPS_PROXY = "http://p:3128", .NO_PROXY = "a.invalid", .no_proxy = "*"},
       "http://p:3128"},
      {"the host itself", excluded("m.reviews.invalid"), "direct"},
      {"lower-cased entry", excluded(" M.Reviews.INVALID "), "direct"},
      {"lower-cased host", excluded("m.reviews.invalid"), "direct", "M.REVIEWS.Invalid"},
      {"a domain above", excluded("reviews.invalid"), "direct"},
      {"leading dot: below", excluded(".reviews.invalid"), "direct"},
      {"leading dot: not itself", excluded(".m.reviews.invalid"), "http://p:3128"},
      {"star dot: below", excluded("*.reviews.invalid"), "direct"},
      {"star dot: not itself", excluded("*.m.reviews.invalid"), "http://p:3128"},
      {"suffix inside a label", excluded("views.invalid"), "http://p:3128"},
      {"a host below does not match above", excluded("x.m.reviews.invalid"), "http://p:3128"},
      {"matching port", excluded("m.reviews.invalid:443"), "direct"},
      {"other port", excluded("m.reviews.invalid:8443"), "http://p:3128"},
      {"list with spaces", excluded("a.invalid , reviews.invalid"), "direct"},
      {"empty entries", excluded(",, ,"), "http://p:3128"},
      {"IP entry against a name", excluded("10.1.2.3"), "http://p:3128"},
      {"IPv4", excluded("10.1.2.3"), "direct", "10.1.2.3"},
      {"IPv4 with port", excluded("10.1.2.3:443"), "direct", "10.1.2.3"},
      {"IPv4 other port", excluded("10.1.2.3:80"), "http://p:3128", "10.1.2.3"},
      {"IPv4 range", excluded("10.0.0.0/8"), "direct", "10.1.2.3"},
      {"IPv4 range outside", excluded("10.0.0.0/16"), "http://p:3128", "10.1.2.3"},
      {"IPv4 range too long", excluded("10.0.0.0/33"), "http://p:3128", "10.1.2.3"},
      {"IPv6", excluded("2001:db8::5"), "direct", "2001:db8::5"},
      {"IPv6 bracketed with port", excluded("[2001:DB8::5]:443"), "direct", "2001:db8::5"},
      {"IPv6 range", excluded("2001:db8::/32"), "direct", "2001:db8::5"},
      {"IPv6 range outside", excluded("2001:db9::/32"), "http://p:3128", "2001:db8::5"},
      {"IPv4 name is not a range", excluded("10.1.2.3/x"), "http://p:3128", "10.1.2.3"},
  };
  return table;
}

TEST(ChooseProxy, FollowsEveryRuleOfTheEnvironment) {
  for (const Case& c : cases()) {
    EXPECT_EQ(describe(chooseProxy(c.environment, c.target, 443)), c.expected) << c.rule;
  }
}

ProxyAddress address(ProxyScheme scheme, std::string host, std::string zone, std::uint16_t port) {
  ProxyAddress proxy;
  proxy.Scheme = scheme;
  proxy.Host = std::move(host);
  proxy.Zone = std::move(zone);
  proxy.Port = port;
  return proxy;
}

ProxyAddress zoned(std::string zone, ProxyScheme scheme = ProxyScheme::Http) {
  return address(scheme, "fe80::1", std::move(zone), 8080);
}

constexpr unsigned libcurl7_64_1 = 0x074001, libcurl7_65_0 = 0x074100, libcurl8 = 0x080000;

const std::string loopback =
#ifdef __APPLE__
    "lo0";
#else
    "lo";
#endif

TEST(ProxyUrl, GivesTheZoneInTheSpellingOfTheLibcurlThatRuns) {
  struct UrlCase {
    const char* rule;
    ProxyAddress proxy;
    unsigned libcurl;
    std::string expected;
  };
  const std::vector<UrlCase> table = {
      {"a name", address(ProxyScheme::Http, "proxy.invalid", "", 3128), libcurl7_64_1,
       "http://proxy.invalid:3128"},
      {"IPv6 without a zone", address(ProxyScheme::Http, "::1", "", 3128), libcurl8,
       "http://[::1]:3128"},
      {"RFC 6874 where libcurl reads it", zoned("en0"), libcurl8, "http://[fe80::1%25en0]:8080"},
      {"from 7.65.0 on", zoned("en0"), libcurl7_65_0, "http://[fe80::1%25en0]:8080"},
      {"a zone that starts with 25", zoned("25x"), libcurl8, "http://[fe80::1%2525x]:8080"},
      {"https keeps it", zoned("7", ProxyScheme::Https), libcurl8, "https://[fe80::1%257]:8080"},
      {"socks5h keeps it", zoned("7", ProxyScheme::Socks5), libcurl8,
       "socks5h://[fe80::1%257]:8080"},
      // Before 7.65.0 the resolver gets the text between the brackets.
      {"an interface's name as its number", zoned(loopback), libcurl7_64_1,
       "http://[fe80::1%" + std::to_string(if_nametoindex(loopback.c_str())) + "]:8080"},
      {"a number as it is", zoned("251"), libcurl7_64_1, "http://[fe80::1%251]:8080"},
      {"a name of no interface as it is", zoned("nosuch0"), libcurl7_64_1,
       "http://[fe80::1%nosuch0]:8080"},
  };
  ASSERT_NE(if_nametoindex(loopback.c_str()), 0u);
  for (const UrlCase& c : table) {
    EXPECT_EQ(proxyUrl(c.proxy, c.libcurl), c.expected) << c.rule;
  }
}

// The zone handed over is the zone libcurl reads back, whatever digits it starts with.
TEST(ProxyUrl, TheRunningLibcurlReadsTheZoneBack) {
#if LIBCURL_VERSION_NUM >= 0x074100
  if (curl_version_info(CURLVERSION_NOW)->version_num < libcurl7_65_0)
    GTEST_SKIP() << "this libcurl's URL parser has no zone";
  for (const std::string& zone : {loopback, std::string("251"), std::string("25"),
                                  std::string("25x"), std::string("eth0.1")}) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    ASSERT_EQ(curl_url_set(url.get(), CURLUPART_URL, proxyUrl(zoned(zone)).c_str(), 0), CURLUE_OK)
        << zone;
    char* host = nullptr;
    char* readZone = nullptr;
    ASSERT_EQ(curl_url_get(url.get(), CURLUPART_HOST, &host, 0), CURLUE_OK) << zone;
    ASSERT_EQ(curl_url_get(url.get(), CURLUPART_ZONEID, &readZone, 0), CURLUE_OK) << zone;
    EXPECT_EQ(std::string(host), "[fe80::1]") << zone;
    EXPECT_EQ(std::string(readZone), zone);
    curl_free(host);
    curl_free(readZone);
  }
#else
  GTEST_SKIP() << "these headers have no zone part";
#endif
}

}  // namespace
