#include "net/proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::string_view host = "m.reviews.invalid";

// "direct", "refused", or "<scheme>://[user:password@]host:port" with the port always spelt.
std::string describe(const ProxyChoice& choice) {
  if (choice.Route == ProxyRoute::Direct) return "direct";
  if (choice.Route == ProxyRoute::Refused) return "refused";
  const ProxyAddress& proxy = choice.Proxy;
  std::string text = proxy.Scheme == ProxyScheme::Http    ? "http://"
                     : proxy.Scheme == ProxyScheme::Https ? "https://"
                                                          : "socks5://";
  if (proxy.HasCredentials) text += proxy.Username + ":" + proxy.Password + "@";
  const bool bracketed = proxy.Host.find(':') != std::string::npos;
  text += bracketed ? "[" + proxy.Host + "]" : proxy.Host;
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
      {"path ignored", https("http://p:3128/some/path?q"), "http://p:3128"},
      {"other scheme gets http:// in front", https("ftp://p:21"), "http://ftp:80"},
      {"socks4 is another scheme", https("socks4://p:1080"), "http://socks4:80"},
      {"credentials decoded", https("http://us%65r:pa%3Ass@p:1"), "http://user:pa:ss@p:1"},
      {"user alone", https("socks5://user@p:1"), "socks5://user:@p:1"},
      {"last @ ends the user part", https("http://a@b:c@p:1"), "direct"},
      {"encoded @ in password", https("http://a:b%40c@p:1"), "http://a:b@c@p:1"},
      // Values that do not parse even with http:// in front are ignored.
      {"no host", https("http://"), "direct"},
      {"bare separator", https("://"), "direct"},
      {"port too large", https("http://p:65536"), "direct"},
      {"port zero", https("http://p:0"), "direct"},
      {"port not a number", https("http://p:http"), "direct"},
      {"signed port", https("http://p:+80"), "direct"},
      {"open bracket", https("http://[::1"), "direct"},
      {"bracketed name", https("http://[proxy]:1"), "direct"},
      {"space in host", https("http://pro xy:1"), "direct"},
      {"bad escape", https("http://u%zz@p:1"), "direct"},
      {"control byte", https("http://p\x01:1"), "direct"},
      {"unparsable HTTPS setting falls to HTTP",
       {.HTTPS_PROXY = "http://p:x", .HTTP_PROXY = "http://h:2"},
       "http://h:2"},
      {"unparsable upper spelling does not fall to lower",
       {.HTTPS_PROXY = "http://p:x", .https_proxy = "http://low:2"},
       "direct"},
      // REQUEST_METHOD: an HTTP proxy setting makes the request fail.
      {"CGI with HTTP_PROXY", {.HTTP_PROXY = "http://h:2", .REQUEST_METHOD = "GET"}, "refused"},
      {"CGI with http_proxy", {.http_proxy = "h:2", .REQUEST_METHOD = "POST"}, "refused"},
      {"CGI whatever NO_PROXY says",
       {.HTTP_PROXY = "http://h:2", .NO_PROXY = "*", .REQUEST_METHOD = "GET"},
       "refused"},
      {"CGI with HTTPS_PROXY",
       {.HTTPS_PROXY = "http://s:1", .HTTP_PROXY = "http://h:2", .REQUEST_METHOD = "GET"},
       "http://s:1"},
      {"CGI with an unparsable HTTP_PROXY",
       {.HTTP_PROXY = "http://", .REQUEST_METHOD = "GET"},
       "direct"},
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

}  // namespace
