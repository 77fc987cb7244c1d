#include "empty_list.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alfred_response.h"
#include "categories.h"

namespace {

// A request that was sent and answered 200, with a results list on the page: each case changes
// what it needs.
struct Outcome {
  RequestReport request;
  ExtractionReport extraction;
  bool hitsLeftOut = false;
};

Outcome answered() {
  Outcome outcome;
  outcome.request.Sent = true;
  outcome.request.Status = 200;
  outcome.extraction.ResultsListFound = true;
  return outcome;
}

Outcome refusedRoute(std::string_view variable, Refusal why) {
  Outcome outcome;
  outcome.request.Route.Route = ProxyRoute::Refused;
  outcome.request.Route.Variable = variable;
  outcome.request.Route.Why = why;
  return outcome;
}

Outcome failed(int code, long status = 0) {
  Outcome outcome = answered();
  outcome.request.Code = code;
  outcome.request.Status = status;
  return outcome;
}

Outcome with(Outcome outcome, const std::function<void(Outcome&)>& change) {
  change(outcome);
  return outcome;
}

}  // namespace

TEST(EmptyListTitle, EachCauseInItsWords) {
  const struct {
    const char* name;
    Outcome outcome;
    std::string title;
  } cases[] = {
      {"empty list", answered(), "The site found nothing for these words"},
      {"no list", with(answered(), [](Outcome& o) { o.extraction.ResultsListFound = false; }),
       "The page has no results list: the site's page may have changed"},
      {"name", failed(CURLE_COULDNT_RESOLVE_HOST),
       "The site could not be reached: its name was not found"},
      {"proxy's name", failed(CURLE_COULDNT_RESOLVE_PROXY),
       "The site could not be reached: the proxy's name was not found"},
      {"refused", failed(CURLE_COULDNT_CONNECT),
       "The site could not be reached: connection refused or timed out"},
      {"timed out", failed(CURLE_OPERATION_TIMEDOUT),
       "The site could not be reached: connection refused or timed out"},
      {"certificate", failed(CURLE_PEER_FAILED_VERIFICATION),
       "The site could not be reached: the secure connection (TLS) failed"},
      {"handshake", failed(CURLE_SSL_CONNECT_ERROR),
       "The site could not be reached: the secure connection (TLS) failed"},
      {"handshake bound", failed(CURLE_ABORTED_BY_CALLBACK),
       "The site could not be reached: the secure connection (TLS) took too long"},
      {"a second attempt refused",
       with(failed(CURLE_ABORTED_BY_CALLBACK),
            [](Outcome& o) { o.request.TlsDone = std::chrono::microseconds(5); }),
       "The site could not be reached (libcurl error 42)"},
      {"nothing came", failed(CURLE_GOT_NOTHING),
       "The site could not be reached (libcurl error 52)"},
      {"broke off", failed(CURLE_RECV_ERROR, 200),
       "The site's answer broke off (libcurl error 56)"},
      {"slow answer", failed(CURLE_OPERATION_TIMEDOUT, 200), "The site's answer took too long"},
      {"proxy's answer",
       with(failed(CURLE_RECV_ERROR), [](Outcome& o) { o.request.ProxyStatus = 407; }),
       "The proxy refused the connection to the site (status 407)"},
      {"tunnel made, then the site failed",
       with(failed(CURLE_PEER_FAILED_VERIFICATION),
            [](Outcome& o) { o.request.ProxyStatus = 200; }),
       "The site could not be reached: the secure connection (TLS) failed"},
      {"redirect",
       with(answered(),
            [](Outcome& o) {
              o.request.Status = 302;
              o.request.RefusedRedirect = true;
              o.request.Code = CURLE_WRITE_ERROR;
            }),
       "The site answered with a redirect (status 302)"},
      {"307 without a Location", failed(CURLE_OK, 307),
       "The site answered with a redirect (status 307)"},
      {"not found", failed(CURLE_OK, 404), "The site answered with an error (status 404)"},
      {"unavailable", failed(CURLE_OK, 503), "The site answered with an error (status 503)"},
      {"odd status", failed(CURLE_OK, 600),
       "The site answered with an unknown status (status 600)"},
      {"204", with(failed(CURLE_OK, 204), [](Outcome& o) { o.extraction = {}; }),
       "The page has no results list: the site's page may have changed"},
      {"body bound",
       with(failed(CURLE_WRITE_ERROR, 200),
            [](Outcome& o) {
              o.request.BodyCutAt = std::size_t{16} << 20;
              o.extraction = {};
            }),
       "The site's answer passed the bound on its size (16 MiB)"},
      {"body bound of the seam",
       with(failed(CURLE_WRITE_ERROR, 200), [](Outcome& o) { o.request.BodyCutAt = 1000; }),
       "The site's answer passed the bound on its size (1000 bytes)"},
      {"trailer bound",
       with(failed(CURLE_WRITE_ERROR, 200),
            [](Outcome& o) { o.request.TrailerBoundReached = true; }),
       "The site's answer passed the bound on the lines after its body"},
      {"extraction bound",
       with(answered(),
            [](Outcome& o) { o.extraction = {.ResultsListFound = true, .EndedAtBound = true}; }),
       "The page passed the bound on the work of reading its hits"},
      {"tree bound before the results list",
       with(answered(), [](Outcome& o) { o.extraction = {.TreeCutAtBound = true}; }),
       "The page passed the bound on its size (1000000 elements and texts)"},
      {"tree bound within the results list",
       with(answered(),
            [](Outcome& o) { o.extraction = {.ResultsListFound = true, .TreeCutAtBound = true}; }),
       "The page passed the bound on its size (1000000 elements and texts)"},
      {"document bound", with(answered(), [](Outcome& o) { o.hitsLeftOut = true; }),
       "The hits passed the bound on the document's size (32 MiB)"},
      {"not set up", with(Outcome{}, [](Outcome& o) { o.request.Code = CURLE_FAILED_INIT; }),
       "The request could not be set up (libcurl error 2)"},
      {"a host that is not ASCII", refusedRoute("https_proxy", Refusal::HostNotAscii),
       "The proxy setting https_proxy cannot be used: its host name is not ASCII"},
      {"under CGI", refusedRoute("HTTP_PROXY", Refusal::HttpProxyUnderCgi),
       "The proxy setting HTTP_PROXY cannot be used: it is an HTTP proxy setting and "
       "REQUEST_METHOD is set"},
      {"malformed", refusedRoute("https_proxy", Refusal::Malformed),
       "The proxy setting https_proxy cannot be used: it does not parse"},
      {"port", refusedRoute("HTTPS_PROXY", Refusal::PortOutOfRange),
       "The proxy setting HTTPS_PROXY cannot be used: its port is outside 1-65535"},
      {"credentials", refusedRoute("http_proxy", Refusal::BadCredentials),
       "The proxy setting http_proxy cannot be used: its credentials hold a bad percent escape "
       "or a NUL byte"},
      {"scheme", refusedRoute("HTTPS_PROXY", Refusal::UnsupportedScheme),
       "The proxy setting HTTPS_PROXY cannot be used: its scheme is not http, https, socks5 or "
       "socks5h"},
  };
  for (const auto& c : cases) {
    const Outcome& o = c.outcome;
    EXPECT_EQ(emptyListTitle(o.request, o.extraction, o.hitsLeftOut), c.title) << c.name;
  }
}

// libcurl's own words and what a server sent never reach the title: only the status code.
TEST(EmptyListTitle, NothingTheServerOrLibcurlWroteButTheStatus) {
  Outcome outcome = failed(CURLE_RECV_ERROR, 503);
  outcome.request.Message = "libcurl-MESSAGE";
  outcome.request.Detail = "server-DETAIL <script>";
  outcome.request.HttpVersion = "HTTP/1.1";
  ProxyChoice& route = outcome.request.Route;
  route.Route = ProxyRoute::ViaProxy;
  route.Proxy.Host = "proxy-HOST";
  route.Proxy.Username = "USER";
  route.Proxy.Password = "PASS";
  route.Variable = "HTTPS_PROXY";
  const std::string title = emptyListTitle(outcome.request, outcome.extraction, false);
  EXPECT_EQ(title, "The site's answer broke off (libcurl error 56)");
  for (const char* secret : {"MESSAGE", "DETAIL", "HOST", "USER", "PASS", "HTTP/1.1"})
    EXPECT_EQ(title.find(secret), std::string::npos) << secret;
}

// The row is written as every row is, of type "default", with the category's search address for
// the words and its icon.
TEST(EmptyListRow, OpensTheSearchOnTheSite) {
  const EncodedDocument document =
      encodeResponse({{emptyListRow(*findCategory("music"), "a b&<c>\xFF", "Why \"so\"")}});
  EXPECT_EQ(
      document.text(),
      R"({"items":[{"type":"default","title":"Why \"so\"","subtitle":")"
      "\xE2\x86\xA9"
      R"( opens this search on the site","arg":"https://)" +
          std::string(searchHost) +
          R"(/search/?type=music\u0026query=a%20b%26%3Cc%3E%FF","icon":{"path":"imgs/music.png"}}]})"
          "\n");
}
