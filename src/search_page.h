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

// What the request stage saw of its one request, handed back with the page.
struct RequestReport {
  ProxyChoice Route;
  bool Sent = false;  // false: refused by the route, or libcurl made no handle or took no option
  std::string_view RefusedOption;  // the option that libcurl did not take; empty when none
  int Code = 0;                    // libcurl's result code
  std::string_view Message;        // libcurl's words for the code
  std::string_view Detail;         // libcurl's words for this failure, if any
  std::string_view HttpVersion;    // "HTTP/1.1", "HTTP/2"...; empty without an answer
  long Status = 0;                 // the answer's status code; 0 without an answer
  long ProxyStatus = 0;            // the proxy's answer to CONNECT; 0 without one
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
  // The answer came on a connection that an earlier request had opened (src/keeper/).
  bool ConnectionReused = false;
  // Whether the keeper made the request, and when one was asked but did not, why not.
  bool ThroughKeeper = false;
  std::string_view KeeperFault;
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

// A client that shares its connections with the other clients of the process, the keeper's
// (src/keeper/): libcurl's share handle holding the connection cache, and whether the search
// is still wanted (false ends the transfer: the search's process has gone).
struct SharedConnections {
  void* Share = nullptr;  // a CURLSH* that shares CURL_LOCK_DATA_CONNECT
  const std::atomic<bool>* Wanted = nullptr;
};

// The one HTTPS client of the process, set up once from the environment (its proxy settings
// and trust locations) and never reconfigured; in the keeper, one per search.
class HttpsClient {
 public:
  explicit HttpsClient(const Environment& environment, OptionSeam* seam = nullptr,
                       const SharedConnections* shared = nullptr);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // One GET of `category`'s search address for `searchString`, on the route chosen for the
  // category's host.
  SearchPage get(const Category& category, std::string_view searchString,
                 const RequestBounds& bounds, SetUpFlag* setUp = nullptr);

 private:
  class Session;  // libcurl's easy handle and what the client keeps with it
  std::unique_ptr<Session> session_;
};

// The search page for `searchString`, with what the request saw; the body is empty when the
// request fails.
SearchPage fetchSearchPage(HttpsClient& client, const Category& category,
                           std::string_view searchString, const RequestBounds& bounds = {},
                           SetUpFlag* setUp = nullptr);
