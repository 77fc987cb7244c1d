#include "search_page.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "build_config.h"
#include "net/page_receiver.h"
#include "net/proxy.h"
#include "net/trust_store.h"

namespace {

constexpr long keepAliveSeconds = 30;
constexpr std::uint16_t httpsPort = 443;

constexpr const char* userAgent = "review-search/" REVIEW_SEARCH_VERSION;

// What one transfer keeps between libcurl's callbacks.
struct Transfer {
  CURL* easy;
  std::chrono::milliseconds handshakeBound;
  PageReceiver receiver;
  bool kept = false;  // the keeper's: the connection may have served an earlier request
  std::optional<std::chrono::steady_clock::time_point> tcpConnectedAt{};
  int requestsSent = 0;
  std::size_t receivedBytes = 0;  // of the body, as it came
  bool outOfMemory = false;       // a callback could not allocate: the transfer was ended
  SetUpFlag* setUp = nullptr;     // set once the connection is set up
  bool setUpSeen = false;
  bool connectionNoted = false;        // firstOnKeptConnection has been found out
  bool firstOnKeptConnection = false;  // the first request went on a reused connection
  bool answerBegun = false;            // a header line or body byte has come
  bool dropping = false;               // the search has gone: the answer is read, not kept
};

// libcurl is C: no exception may unwind through it. One that runs out of memory in a callback
// ends the transfer, and the request rethrows it once libcurl has returned.
template <typename Receive>
std::size_t guarded(Transfer& transfer, std::size_t length, Receive&& receive) {
  try {
    return receive() ? length : 0;
  } catch (const std::bad_alloc&) {
    transfer.outOfMemory = true;
    return 0;
  }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* opaque) {
  const std::size_t length = size * count;
  auto& transfer = *static_cast<Transfer*>(opaque);
  transfer.answerBegun = true;
  return guarded(transfer, length, [&] { return transfer.receiver.onHeaderLine({data, length}); });
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* opaque) {
  const std::size_t length = size * count;
  if (length == 0) return 0;
  auto& transfer = *static_cast<Transfer*>(opaque);
  transfer.answerBegun = true;
  transfer.receivedBytes += length;
  if (transfer.dropping) return length;
  return guarded(transfer, length, [&] { return transfer.receiver.onBodyPiece({data, length}); });
}

// Whether a kept transfer's first request goes on a connection an earlier request had opened,
// found out where libcurl first says the request is ready: the progress callback, or the request
// callback of libcurl 7.80 and later, whichever comes first.
void noteFirstConnection(Transfer& transfer) {
  if (transfer.connectionNoted || !transfer.kept) return;
  transfer.connectionNoted = true;
  long connects = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_NUM_CONNECTS, &connects);
  transfer.firstOnKeptConnection = connects == 0;
}

// libcurl bounds connection set-up as a whole; the TLS handshake gets a bound of its own,
// counted from the first moment a TCP connection (to the site or the proxy) is seen standing.
// Some libcurl versions set the connect time only when TLS is done too, but the local port
// as soon as TCP is up.
int onProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(opaque);
  curl_off_t connected = 0, handshaken = 0, requestReady = 0;
  long localPort = 0;
  // The request is about to go, or has gone: the set-up is over, on a new connection or a kept
  // one (which has no handshake of this transfer's).
  curl_easy_getinfo(transfer.easy, CURLINFO_PRETRANSFER_TIME_T, &requestReady);
  if (requestReady != 0) {
    noteFirstConnection(transfer);
    transfer.setUpSeen = true;
    if (transfer.setUp != nullptr) transfer.setUp->store(true);
    return 0;
  }
  curl_easy_getinfo(transfer.easy, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  if (handshaken != 0) return 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONNECT_TIME_T, &connected);
  curl_easy_getinfo(transfer.easy, CURLINFO_LOCAL_PORT, &localPort);
  if (connected == 0 && localPort == 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (!transfer.tcpConnectedAt) transfer.tcpConnectedAt = now;
  return now - *transfer.tcpConnectedAt > transfer.handshakeBound ? 1 : 0;
}

// libcurl sends a request again, on a new connection, when the server declined it unprocessed
// (an HTTP/2 stream refused, a GOAWAY before it); this client makes one attempt only. On the
// keeper's kept connections, one exception: a kept connection that the server closed as the request
// went out gets the request again on a new one, as a client of one connection would have sent it.
// Without its data (a libcurl that took the function but not the data) nothing is counted.
int onRequestReady(void* opaque, char*, char*, int, int) {
  if (opaque == nullptr) return CURL_PREREQFUNC_OK;
  auto& transfer = *static_cast<Transfer*>(opaque);
  const int sent = ++transfer.requestsSent;
  if (sent == 1) noteFirstConnection(transfer);
  return sent == 1 || (sent == 2 && transfer.firstOnKeptConnection) ? CURL_PREREQFUNC_OK
                                                                    : CURL_PREREQFUNC_ABORT;
}

}  // namespace

// Every option is named where it is set, as curl's own tool names its options: the macros hand
// libcurl's option and its name ("SSL_VERIFYPEER") on together, for the diagnostics and the
// test seam. libcurl's own look-up by id (7.73.0) is newer than macOS 11's libcurl.
#define REQUIRE_OPTION(option, value) require(CURLOPT_##option, #option, value)
#define PREFER_OPTION(option, value) prefer(CURLOPT_##option, #option, value)
#define TRY_OPTION(option, value) trySet(CURLOPT_##option, #option, value)

// libcurl's easy handle with its settings, and what its transfer keeps beside them.
class PageRequest::Session {
 public:
  Session(const Environment& environment, const RequestBounds& bounds, OptionSeam* seam,
          const KeptRequest* kept)
      : seam_(seam),
        bodyBound_(bounds.BodyBytes),
        transfer_{
            .easy = nullptr,
            .handshakeBound = bounds.Handshake,
            .receiver = PageReceiver{bounds.BodyBytes, {bounds.TrailerLines, bounds.TrailerBytes}},
            .kept = kept != nullptr} {
    easy_ = curl_easy_init();
    transfer_.easy = easy_;
    if (easy_ == nullptr) return;
    headers_ = curl_slist_append(headers_, "Accept:");  // drops libcurl's own "Accept: */*"
    headers_ = curl_slist_append(headers_, "Accept-Encoding: gzip");
    configure(environment, bounds, kept);
  }
  ~Session() {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sets the address and the route; after it, `sendable` says whether anything may go.
  void aim(const ProxyEnvironment& proxies, const Category& category,
           std::string_view searchString);
  bool sendable() const { return easy_ != nullptr && !refused_ && !routeRefused_; }
  CURL* easy() const { return sendable() ? easy_ : nullptr; }
  bool forbidReuse() { return TRY_OPTION(FORBID_REUSE, 1L) == CURLE_OK; }
  Transfer& transfer() { return transfer_; }
  SearchPage finish(CURLcode result);

 private:
  // Every option goes through here, where the test seam may make it fail.
  template <typename Value>
  CURLcode trySet(CURLoption option, std::string_view name, Value value) {
    if (seam_ != nullptr && !seam_->allows(name)) return CURLE_NOT_BUILT_IN;
    return curl_easy_setopt(easy_, option, value);
  }
  // Sets an option and checks that it took, as curl's own tools do. The request's safety rests
  // on options (verification, the https-only protocols, the trust locations, the bounds, the
  // route), so once any of them has not taken, the client refuses to send.
  template <typename Value>
  void require(CURLoption option, std::string_view name, Value value) {
    if (!refused_) noteResult(name, trySet(option, name, value));
  }
  void noteResult(std::string_view name, CURLcode result) {
    if (result != CURLE_OK && !refused_) refused_ = Refused{name, result};
  }
  // An option the request is sound without: an older libcurl (the one of an older macOS,
  // say) that lacks it still fetches the page, over HTTP/1.1 or without keep-alive probes.
  template <typename Value>
  void prefer(CURLoption option, std::string_view name, Value value) {
    trySet(option, name, value);
  }
  void onlyHttps();
  void configure(const Environment& environment, const RequestBounds& bounds,
                 const KeptRequest* kept);
  void keepConnection(const KeptRequest& kept);
  void useTrustStore(const Environment& environment);
  void useTrustFile(const char* file);
  void useTrustDirectory(const char* directory);
  void useRoute(const ProxyChoice& route);

  struct Refused {
    std::string_view option;
    CURLcode result;
  };

  OptionSeam* seam_;
  std::size_t bodyBound_;
  Transfer transfer_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  ProxyChoice route_;
  bool routeRefused_ = false;
  std::string address_;
  std::optional<Refused> refused_;         // the first option that did not take
  char errorWords_[CURL_ERROR_SIZE] = {};  // libcurl's words for a failure
};

void PageRequest::Session::configure(const Environment& environment, const RequestBounds& bounds,
                                     const KeptRequest* kept) {
  REQUIRE_OPTION(NOSIGNAL, 1L);
  onlyHttps();
  REQUIRE_OPTION(FOLLOWLOCATION, 0L);
  PREFER_OPTION(TCP_KEEPALIVE, 1L);
  PREFER_OPTION(TCP_KEEPIDLE, keepAliveSeconds);
  PREFER_OPTION(TCP_KEEPINTVL, keepAliveSeconds);
  PREFER_OPTION(HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  REQUIRE_OPTION(SSL_VERIFYPEER, 1L);
  REQUIRE_OPTION(SSL_VERIFYHOST, 2L);
  REQUIRE_OPTION(PROXY_SSL_VERIFYPEER, 1L);
  REQUIRE_OPTION(PROXY_SSL_VERIFYHOST, 2L);
  // TLS 1.0 and 1.1 are deprecated (RFC 8996), and what a system's TLS library allows by
  // default differs: the floor is ours, for the site and for an https proxy.
  REQUIRE_OPTION(SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  REQUIRE_OPTION(PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  useTrustStore(environment);
  PREFER_OPTION(COOKIEFILE, "");  // the cookie store, in memory only
  REQUIRE_OPTION(USERAGENT, userAgent);
  REQUIRE_OPTION(HTTPHEADER, headers_);
  PREFER_OPTION(HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  // The receiver reads every line after the final answer's header as a trailer, so the
  // proxy's answer to CONNECT must never reach it (libcurl 7.54 and later).
  REQUIRE_OPTION(SUPPRESS_CONNECT_HEADERS, 1L);
  REQUIRE_OPTION(HEADERFUNCTION, onHeader);
  REQUIRE_OPTION(WRITEFUNCTION, onBody);
  REQUIRE_OPTION(XFERINFOFUNCTION, onProgress);
  REQUIRE_OPTION(NOPROGRESS, 0L);
  PREFER_OPTION(PREREQFUNCTION, onRequestReady);  // libcurl 7.80 and later
  // Never the proxy variables as libcurl reads them: the route is chosen by chooseProxy.
  REQUIRE_OPTION(PROXY, "");
  REQUIRE_OPTION(NOPROXY, "*");
  REQUIRE_OPTION(CONNECTTIMEOUT_MS, static_cast<long>(bounds.Connect.count()));
  REQUIRE_OPTION(TIMEOUT_MS, static_cast<long>(bounds.Request.count()));
  REQUIRE_OPTION(HEADERDATA, &transfer_);
  REQUIRE_OPTION(WRITEDATA, &transfer_);
  REQUIRE_OPTION(XFERINFODATA, &transfer_);
  PREFER_OPTION(PREREQDATA, &transfer_);
  // libcurl puts a failure into words only when it has a buffer for them.
  PREFER_OPTION(ERRORBUFFER, errorWords_);
  if (kept != nullptr) return keepConnection(*kept);
  // One request per run: the connection and its TLS state go as soon as the body is in, so
  // the page's parsing can reuse their memory.
  PREFER_OPTION(FORBID_REUSE, 1L);
}

// The keeper's requests leave their connection in its multi handle's cache for the next, and
// resume TLS sessions from the keeper's share handle, which only its one thread uses.
void PageRequest::Session::keepConnection(const KeptRequest& kept) {
  // A second search that starts while the first one's connection is being set up waits for
  // it and multiplexes over HTTP/2 (libcurl 7.43 and later).
  PREFER_OPTION(PIPEWAIT, 1L);
  if (kept.Sessions != nullptr) PREFER_OPTION(SHARE, static_cast<CURLSH*>(kept.Sessions));
  if (kept.FreshConnection) REQUIRE_OPTION(FRESH_CONNECT, 1L);
  // The header alone: a HEAD that leaves the connection reusable whatever length it names.
  if (kept.HeaderOnly) REQUIRE_OPTION(NOBODY, 1L);
}

// The headers may be newer than the libcurl that runs (the SDK's against an older macOS): one
// that does not know the protocol list by name takes the older bit mask.
void PageRequest::Session::onlyHttps() {
#if LIBCURL_VERSION_NUM >= 0x075500
  const CURLcode byName = TRY_OPTION(PROTOCOLS_STR, "https");
  if (byName != CURLE_UNKNOWN_OPTION) return noteResult("PROTOCOLS_STR", byName);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  REQUIRE_OPTION(PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#if LIBCURL_VERSION_NUM >= 0x075500
#pragma GCC diagnostic pop
#endif
}

namespace {

// libcurl's built-in bundle and directory, where it knows them and its TLS library is OpenSSL,
// whose hashed directory lookup the choice relies on.
std::optional<TrustSettings> builtInTrust([[maybe_unused]] CURL* easy) {
#if LIBCURL_VERSION_NUM >= 0x075400
  const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
  const std::string_view tls = version->ssl_version != nullptr ? version->ssl_version : "";
  if (!tls.starts_with("OpenSSL/")) return std::nullopt;
  char* file = nullptr;
  char* directory = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
  curl_easy_getinfo(easy, CURLINFO_CAPATH, &directory);
  TrustSettings settings;
  if (file != nullptr) settings.BuiltInFile = file;
  if (directory != nullptr) {
    settings.BuiltInDirectory = directory;
    settings.BuiltInDirectoryHashed = isHashedDirectory(directory);
  }
  return settings;
#else
  return std::nullopt;
#endif
}

}  // namespace

// The site's and the proxy's certificates are verified against the same roots.
void PageRequest::Session::useTrustFile(const char* file) {
  REQUIRE_OPTION(CAINFO, file);
  REQUIRE_OPTION(PROXY_CAINFO, file);
}

void PageRequest::Session::useTrustDirectory(const char* directory) {
  REQUIRE_OPTION(CAPATH, directory);
  REQUIRE_OPTION(PROXY_CAPATH, directory);
}

// SSL_CERT_FILE and SSL_CERT_DIR take the place of the built-in locations, as in OpenSSL.
void PageRequest::Session::useTrustStore(const Environment& environment) {
  const std::string_view certFile = environment.CertFile;
  const std::string_view certDir = environment.CertDir;
  std::optional<TrustSettings> settings = builtInTrust(easy_);
  if (!settings) {
    // libcurl keeps the built-in locations that no variable replaces.
    if (!certFile.empty()) useTrustFile(certFile.data());
    if (!certDir.empty()) useTrustDirectory(certDir.data());
    return;
  }
  settings->CertFileVariable = certFile;
  settings->CertDirVariable = certDir;
  const TrustLocations trust = chooseTrustLocations(*settings);  // libcurl copies the strings
  useTrustFile(trust.File ? trust.File->c_str() : nullptr);
  useTrustDirectory(trust.Directories ? trust.Directories->c_str() : nullptr);
}

void PageRequest::Session::useRoute(const ProxyChoice& route) {
  if (route.Route != ProxyRoute::ViaProxy) return;  // the defaults go direct
  const ProxyAddress& proxy = route.Proxy;
  REQUIRE_OPTION(PROXY, proxyUrl(proxy).c_str());
  REQUIRE_OPTION(NOPROXY, "");
  REQUIRE_OPTION(HTTPPROXYTUNNEL, proxy.Scheme != ProxyScheme::Socks5 ? 1L : 0L);
  if (proxy.HasCredentials) {
    REQUIRE_OPTION(PROXYUSERNAME, proxy.Username.c_str());
    REQUIRE_OPTION(PROXYPASSWORD, proxy.Password.c_str());
  }
}

namespace {

std::string_view httpVersionName(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "HTTP/1.0";
    case CURL_HTTP_VERSION_1_1:
      return "HTTP/1.1";
    case CURL_HTTP_VERSION_2_0:
      return "HTTP/2";
#if LIBCURL_VERSION_NUM >= 0x074200
    case CURL_HTTP_VERSION_3:
      return "HTTP/3";
#endif
  }
  return "HTTP";
}

std::chrono::microseconds elapsed(CURL* easy, CURLINFO info) {
  curl_off_t microseconds = 0;
  curl_easy_getinfo(easy, info, &microseconds);
  return std::chrono::microseconds(microseconds);
}

// What the request saw of `transfer`, which ended in `result` and left `body`.
void describe(CURL* easy, CURLcode result, const char* errorWords, const Transfer& transfer,
              const std::string& body, std::size_t bodyBound, RequestReport& report) {
  report.Sent = true;
  report.Code = result;
  report.Message = curl_easy_strerror(result);
  report.Detail = errorWords;
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  report.HttpVersion = httpVersionName(version);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &report.Status);
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &report.ProxyStatus);
  report.RefusedRedirect = transfer.receiver.refusedRedirect();
  report.ReceivedBytes = transfer.receivedBytes;
  report.KeptBytes = body.size();
  report.GzipDecoded = transfer.receiver.decodesGzip();
  if (transfer.receiver.bodyCut()) report.BodyCutAt = bodyBound;
  report.TrailerLines = transfer.receiver.trailerLines();
  report.TrailerBytes = transfer.receiver.trailerBytes();
  report.TrailerBoundReached = transfer.receiver.trailerBoundReached();
  report.NameResolved = elapsed(easy, CURLINFO_NAMELOOKUP_TIME_T);
  report.Connected = elapsed(easy, CURLINFO_CONNECT_TIME_T);
  report.TlsDone = elapsed(easy, CURLINFO_APPCONNECT_TIME_T);
  report.FirstByte = elapsed(easy, CURLINFO_STARTTRANSFER_TIME_T);
  long connects = 0;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  report.ConnectionReused = connects == 0 && report.Status != 0;
}

}  // namespace

void PageRequest::Session::aim(const ProxyEnvironment& proxies, const Category& category,
                               std::string_view searchString) {
  route_ = searchRoute(proxies, category);
  routeRefused_ = route_.Route == ProxyRoute::Refused;
  if (easy_ == nullptr || routeRefused_) return;
  useRoute(route_);
  address_ = searchAddress(category, searchString);
  REQUIRE_OPTION(URL, address_.c_str());
}

SearchPage PageRequest::Session::finish(CURLcode result) {
  SearchPage page;
  RequestReport& report = page.Report;
  report.Route = route_;
  if (easy_ == nullptr) {
    report.Code = CURLE_FAILED_INIT;
    report.Message = curl_easy_strerror(CURLE_FAILED_INIT);
    return page;
  }
  if (routeRefused_) return page;
  if (refused_) {  // nothing was sent
    report.RefusedOption = refused_->option;
    report.Code = refused_->result;
    report.Message = curl_easy_strerror(refused_->result);
    return page;
  }
  if (transfer_.outOfMemory) throw std::bad_alloc();  // main answers it with the empty document
  // Whatever failed, the receiver holds what the outcome leaves of the body.
  page.Body = transfer_.receiver.takeBody();
  describe(easy_, result, errorWords_, transfer_, page.Body, bodyBound_, report);
  return page;
}

#undef REQUIRE_OPTION
#undef PREFER_OPTION
#undef TRY_OPTION

PageRequest::PageRequest(const Environment& environment, const Category& category,
                         std::string_view searchString, const RequestBounds& bounds,
                         OptionSeam* seam, const KeptRequest* kept)
    : session_(std::make_unique<Session>(environment, bounds, seam, kept)) {
  session_->aim(environment.Proxy, category, searchString);
}

PageRequest::~PageRequest() = default;

void* PageRequest::easy() const {
  return session_->easy();
}

SearchPage PageRequest::perform(SetUpFlag* setUp) {
  session_->transfer().setUp = setUp;
  CURL* const easy = session_->easy();
  return finish(easy != nullptr ? curl_easy_perform(easy) : CURLE_OK);
}

SearchPage PageRequest::finish(int result) {
  return session_->finish(static_cast<CURLcode>(result));
}

bool PageRequest::setUp() const {
  return session_->transfer().setUpSeen;
}

bool PageRequest::onKeptConnection() const {
  return session_->transfer().firstOnKeptConnection;
}

bool PageRequest::answerBegun() const {
  return session_->transfer().answerBegun;
}

void PageRequest::dropBody() {
  session_->transfer().dropping = true;
}

bool PageRequest::closeConnectionAtEnd() {
  return session_->forbidReuse();
}

HttpsClient::HttpsClient(const Environment& environment, OptionSeam* seam)
    : environment_(environment), seam_(seam) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

HttpsClient::~HttpsClient() {
  curl_global_cleanup();
}

SearchPage HttpsClient::get(const Category& category, std::string_view searchString,
                            const RequestBounds& bounds, SetUpFlag* setUp) {
  PageRequest request(environment_, category, searchString, bounds, seam_);
  return request.perform(setUp);
}

ProxyChoice searchRoute(const ProxyEnvironment& proxies, const Category& category) {
  return chooseProxy(proxies, category.SearchHost, httpsPort);
}

SearchPage fetchSearchPage(HttpsClient& client, const Category& category,
                           std::string_view searchString, const RequestBounds& bounds,
                           SetUpFlag* setUp) {
  return client.get(category, searchString, bounds, setUp);
}
