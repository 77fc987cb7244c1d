// The request stage: one HTTPS GET of a category's search page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "categories.h"
#include "environment.h"
#include "net/proxy.h"

// Bounds on the parts the site cannot be trusted to keep short. A search page is some hundred
// kilobytes and arrives within seconds; these stop only a stalled or endless server. The
// program always uses the defaults; only the test seam sets others.
struct RequestBounds {
  // Name resolution, TCP, the proxy and TLS together.
  std::chrono::milliseconds Connect = std::chrono::seconds(30);
  // The TLS handshake, counted from the first TCP connection (to the site or the proxy).
  std::chrono::milliseconds Handshake = std::chrono::seconds(10);
  // The whole request, the body included.
  std::chrono::milliseconds Request = std::chrono::seconds(120);
  // The body kept, after decoding: far above any search page (a few hundred kilobytes), and
  // small enough that the tree parsed from it keeps a whole run's memory bounded.
  std::size_t BodyBytes = std::size_t{16} << 20;
  // The lines after the body (a chunked body's trailers), in count and bytes: a page needs
  // none of them, and libcurl keeps each one it hands over.
  std::size_t TrailerLines = 256;
  std::size_t TrailerBytes = std::size_t{64} << 10;
};

// What the request stage saw of its one request, handed back with the page. It owns its texts,
// so that it outlives the request that made it, and travels whole between processes.
struct RequestReport {
  ProxyChoice Route;
  bool Sent = false;  // false: refused by the route, or libcurl made no handle or took no option
  std::string RefusedOption;  // the option that libcurl did not take; empty when none
  int Code = 0;               // libcurl's result code
  std::string Message;        // libcurl's words for the code
  std::string Detail;         // libcurl's words for this failure, if any
  std::string HttpVersion;    // "HTTP/1.1", "HTTP/2"...; empty without an answer
  long Status = 0;            // the answer's status code; 0 without an answer
  long ProxyStatus = 0;       // the proxy's answer to CONNECT; 0 without one
  bool RefusedRedirect = false;
  std::size_t ReceivedBytes = 0;  // the body as it came
  std::size_t KeptBytes = 0;      // the page body handed on
  bool GzipDecoded = false;
  std::optional<std::size_t> BodyCutAt;  // the body bound, when the body was cut at it
  // The lines after the final header (trailers) and their bytes; whether they passed the bound.
  std::size_t TrailerLines = 0, TrailerBytes = 0;
  bool TrailerBoundReached = false;
  // Since the request began, as libcurl counts: the name known, TCP up, TLS done, first byte.
  std::chrono::microseconds NameResolved{}, Connected{}, TlsDone{}, FirstByte{};
  // The answer came on a connection that an earlier request had opened.
  bool ConnectionReused = false;
};

struct SearchPage {
  std::string Body;  // empty when the request failed
  RequestReport Report;
};

// Set, from within the request, once its connection is set up (the name known, TCP up, the
// proxy passed, TLS done, or a kept connection taken) and the request about to go.
using SetUpFlag = std::atomic<bool>;

// What the run does before a request: gives the flag that the request is to set.
struct SetUpWatch {
  SetUpFlag* (*begin)() = nullptr;
};

// The test seam's hold on the client: told of each option the client sets, by libcurl's name
// for it ("SSL_VERIFYPEER"), before it is set; false makes that option fail to take.
class OptionSeam {
 public:
  virtual bool allows(std::string_view option) = 0;

 protected:
  ~OptionSeam() = default;
};

// What a driver that keeps connections between requests asks of one beyond the run's own: the
// connection left for the next request, TLS sessions shared between its requests, a new
// connection whatever the cache holds, or only the answer's header (HEAD), which leaves a
// connection warm without a body.
struct KeptRequest {
  void* Sessions = nullptr;  // a CURLSH* that shares CURL_LOCK_DATA_SSL_SESSION, or none
  bool FreshConnection = false;
  bool HeaderOnly = false;
};

// One search page request: libcurl's easy handle set up for `category`'s search address with
// `searchString`, on the route chosen for the category's host. The options, headers, bounds,
// TLS floor, trust and route are the same whoever drives it: the run itself (`perform`), or a
// multi handle that `easy()` is added to, whose driver hands libcurl's result to `finish`.
class PageRequest {
 public:
  PageRequest(const Environment& environment, const Category& category,
              std::string_view searchString, const RequestBounds& bounds,
              OptionSeam* seam = nullptr, const KeptRequest* kept = nullptr);
  ~PageRequest();
  PageRequest(const PageRequest&) = delete;
  PageRequest& operator=(const PageRequest&) = delete;

  // The handle to drive; none when nothing may be sent (the route refused, an option not
  // taken, no handle made): `finish` then says why.
  void* easy() const;
  // The request made here and now, to its end.
  SearchPage perform(SetUpFlag* setUp = nullptr);
  // The page and the report once libcurl has ended the transfer with `result` (a CURLcode);
  // throws std::bad_alloc when a callback could not allocate.
  SearchPage finish(int result);

  // What a multi handle's driver follows of the request.
  bool setUp() const;             // the connection is set up and the request about to go
  bool onKeptConnection() const;  // ...on a connection an earlier request had opened
  bool answerBegun() const;       // a byte of the answer has come
  // No one waits for the page any more: the rest of the answer is read and dropped.
  void dropBody();
  // The connection is not to serve another request once this one ends, however it ends.
  bool closeConnectionAtEnd();

 private:
  class Session;  // the easy handle, its options and what its callbacks keep
  std::unique_ptr<Session> session_;
};

// The one HTTPS client of the process, set up once from the environment (its proxy settings
// and trust locations) and never reconfigured: each request it makes is a PageRequest.
class HttpsClient {
 public:
  explicit HttpsClient(const Environment& environment, OptionSeam* seam = nullptr);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // One GET of `category`'s search address for `searchString`, on the route chosen for the
  // category's host.
  SearchPage get(const Category& category, std::string_view searchString,
                 const RequestBounds& bounds, SetUpFlag* setUp = nullptr);

 private:
  Environment environment_;
  OptionSeam* seam_;
};

// The route of `category`'s search requests, chosen for its host and for no other.
ProxyChoice searchRoute(const ProxyEnvironment& proxies, const Category& category);

// The search page for `searchString`, with what the request saw; the body is empty when the
// request fails.
SearchPage fetchSearchPage(HttpsClient& client, const Category& category,
                           std::string_view searchString, const RequestBounds& bounds = {},
                           SetUpFlag* setUp = nullptr);
