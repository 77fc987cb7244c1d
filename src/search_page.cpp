#include "search_page.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <optional>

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
  CURL* handle;
  std::chrono::milliseconds handshakeBound;
  PageReceiver receiver;
  std::optional<std::chrono::steady_clock::time_point> tcpConnectedAt;
  int requestsSent = 0;
  std::size_t receivedBytes = 0;  // of the body, as it came
  bool outOfMemory = false;       // a callback could not allocate: the transfer was ended
};

// libcurl is C: no exception may unwind through it. One that runs out of memory in a callback
// ends the transfer, and the request rethrows it once libcurl has returned.
template <typename Take>
std::size_t taken(Transfer& transfer, std::size_t length, Take&& take) {
  try {
    return take() ? length : 0;
  } catch (const std::bad_alloc&) {
    transfer.outOfMemory = true;
    return 0;
  }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* opaque) {
  const std::size_t length = size * count;
  auto& transfer = *static_cast<Transfer*>(opaque);
  return taken(transfer, length, [&] { return transfer.receiver.onHeaderLine({data, length}); });
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* opaque) {
  const std::size_t length = size * count;
  if (length == 0) return 0;
  auto& transfer = *static_cast<Transfer*>(opaque);
  transfer.receivedBytes += length;
  return taken(transfer, length, [&] { return transfer.receiver.onBodyPiece({data, length}); });
}

// libcurl bounds connection set-up as a whole; the TLS handshake gets a bound of its own,
// counted from the first moment a TCP connection (to the site or the proxy) is seen standing.
// Some libcurl versions set the connect time only when TLS is done too, but the local port
// as soon as TCP is up.
int onProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(opaque);
  curl_off_t connected = 0, handshaken = 0;
  long localPort = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  if (handshaken != 0) return 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_CONNECT_TIME_T, &connected);
  curl_easy_getinfo(transfer.handle, CURLINFO_LOCAL_PORT, &localPort);
  if (connected == 0 && localPort == 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (!transfer.tcpConnectedAt) transfer.tcpConnectedAt = now;
  return now - *transfer.tcpConnectedAt > transfer.handshakeBound ? 1 : 0;
}

// libcurl sends a request again, on a new connection, when the server declined it unprocessed
// (an HTTP/2 stream refused, a GOAWAY before it); this client makes one attempt only.
// Without its data (a libcurl that took the function but not the data) nothing is counted.
int onRequestReady(void* transfer, char*, char*, int, int) {
  if (transfer == nullptr) return CURL_PREREQFUNC_OK;
  return ++static_cast<Transfer*>(transfer)->requestsSent == 1 ? CURL_PREREQFUNC_OK
                                                               : CURL_PREREQFUNC_ABORT;
}

// libcurl's names of the options the client sets, for the diagnostics and the test seam. Its own
// table: libcurl's look-up by id (7.73.0) is newer than macOS 11's libcurl, whose program
// would then not start at all.
std::string_view optionName(CURLoption option) {
#define REVIEW_SEARCH_OPTION(name) \
  { CURLOPT_##name, #name }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // CURLOPT_PROTOCOLS, named only
  static constexpr struct {
    CURLoption Option;
    std::string_view Name;
  } names[] = {
    REVIEW_SEARCH_OPTION(CAINFO),
    REVIEW_SEARCH_OPTION(CAPATH),
    REVIEW_SEARCH_OPTION(CONNECTTIMEOUT_MS),
    REVIEW_SEARCH_OPTION(COOKIEFILE),
    REVIEW_SEARCH_OPTION(ERRORBUFFER),
    REVIEW_SEARCH_OPTION(FOLLOWLOCATION),
    REVIEW_SEARCH_OPTION(FORBID_REUSE),
    REVIEW_SEARCH_OPTION(HEADERDATA),
    REVIEW_SEARCH_OPTION(HEADERFUNCTION),
    REVIEW_SEARCH_OPTION(HEADEROPT),
    REVIEW_SEARCH_OPTION(HTTPHEADER),
    REVIEW_SEARCH_OPTION(HTTPPROXYTUNNEL),
    REVIEW_SEARCH_OPTION(HTTP_VERSION),
    REVIEW_SEARCH_OPTION(NOPROGRESS),
    REVIEW_SEARCH_OPTION(NOPROXY),
    REVIEW_SEARCH_OPTION(NOSIGNAL),
    REVIEW_SEARCH_OPTION(PROTOCOLS),
    REVIEW_SEARCH_OPTION(PROXY),
    REVIEW_SEARCH_OPTION(PROXY_CAINFO),
    REVIEW_SEARCH_OPTION(PROXY_CAPATH),
    REVIEW_SEARCH_OPTION(PROXY_SSL_VERIFYHOST),
    REVIEW_SEARCH_OPTION(PROXY_SSL_VERIFYPEER),
    REVIEW_SEARCH_OPTION(PROXY_SSLVERSION),
    REVIEW_SEARCH_OPTION(PROXYPASSWORD),
    REVIEW_SEARCH_OPTION(PROXYUSERNAME),
    REVIEW_SEARCH_OPTION(SSL_VERIFYHOST),
    REVIEW_SEARCH_OPTION(SSL_VERIFYPEER),
    REVIEW_SEARCH_OPTION(SSLVERSION),
    REVIEW_SEARCH_OPTION(SUPPRESS_CONNECT_HEADERS),
    REVIEW_SEARCH_OPTION(TCP_KEEPALIVE),
    REVIEW_SEARCH_OPTION(TCP_KEEPIDLE),
    REVIEW_SEARCH_OPTION(TCP_KEEPINTVL),
    REVIEW_SEARCH_OPTION(TIMEOUT_MS),
    REVIEW_SEARCH_OPTION(URL),
    REVIEW_SEARCH_OPTION(USERAGENT),
    REVIEW_SEARCH_OPTION(WRITEDATA),
    REVIEW_SEARCH_OPTION(WRITEFUNCTION),
    REVIEW_SEARCH_OPTION(XFERINFODATA),
    REVIEW_SEARCH_OPTION(XFERINFOFUNCTION),
    REVIEW_SEARCH_OPTION(PREREQDATA),
    REVIEW_SEARCH_OPTION(PREREQFUNCTION),
#if LIBCURL_VERSION_NUM >= 0x075500
    REVIEW_SEARCH_OPTION(PROTOCOLS_STR),
#endif
  };
#pragma GCC diagnostic pop
#undef REVIEW_SEARCH_OPTION
  for (const auto& known : names)
    if (known.Option == option) return known.Name;
  return "an option without a name";
}

}  // namespace

// libcurl's handle with its settings, the route and what a request keeps beside them.
class HttpsClient::Handle {
 public:
  Handle(const Environment& environment, OptionSeam* seam)
      : seam_(seam), route_(chooseProxy(environment.Proxy, searchHost, httpsPort)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    handle_ = curl_easy_init();
    if (handle_ == nullptr) return;
    headers_ = curl_slist_append(headers_, "Accept:");  // drops libcurl's own "Accept: */*"
    headers_ = curl_slist_append(headers_, "Accept-Encoding: gzip");
    configure(environment);
  }
  ~Handle() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    curl_slist_free_all(headers_);
    curl_global_cleanup();
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  SearchPage get(const std::string& url, const RequestBounds& bounds);

 private:
  // Every option goes through here, where the test seam may make it fail.
  template <typename Value>
  CURLcode apply(CURLoption option, Value value) {
    if (seam_ != nullptr && !seam_->take(optionName(option))) return CURLE_NOT_BUILT_IN;
    return curl_easy_setopt(handle_, option, value);
  }
  // Sets one option and checks that it took, as curl's own tools do. The request's safety rests
  // on options (verification, the https-only protocols, the trust locations, the bounds, the
  // route), so once any of them has not taken, the client refuses to send.
  template <typename Value>
  void set(CURLoption option, Value value) {
    if (!untaken_) take(option, apply(option, value));
  }
  void take(CURLoption option, CURLcode result) {
    if (result != CURLE_OK && !untaken_) untaken_ = Untaken{option, result};
  }
  // An option the request is sound without: an older libcurl (the one of an older macOS,
  // say) that lacks it still fetches the page, over HTTP/1.1 or without keep-alive probes.
  template <typename Value>
  void prefer(CURLoption option, Value value) {
    apply(option, value);
  }
  void onlyHttps();
  void configure(const Environment& environment);
  void useTrustStore(const Environment& environment);
  void useTrustLocation(CURLoption option, CURLoption proxyOption, const char* value);
  void useRoute();

  struct Untaken {
    CURLoption option;
    CURLcode result;
  };

  OptionSeam* seam_;
  ProxyChoice route_;
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::optional<Untaken> untaken_;         // the first option that did not take
  char errorWords_[CURL_ERROR_SIZE] = {};  // libcurl's words for a failure
};

void HttpsClient::Handle::configure(const Environment& environment) {
  set(CURLOPT_NOSIGNAL, 1L);
  onlyHttps();
  set(CURLOPT_FOLLOWLOCATION, 0L);
  prefer(CURLOPT_TCP_KEEPALIVE, 1L);
  prefer(CURLOPT_TCP_KEEPIDLE, keepAliveSeconds);
  prefer(CURLOPT_TCP_KEEPINTVL, keepAliveSeconds);
  prefer(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // TLS 1.0 and 1.1 are deprecated (RFC 8996), and what a system's TLS library allows by
  // default differs: the floor is ours, for the site and for an https proxy.
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  useTrustStore(environment);
  prefer(CURLOPT_COOKIEFILE, "");  // the cookie store, in memory only
  set(CURLOPT_USERAGENT, userAgent);
  set(CURLOPT_HTTPHEADER, headers_);
  prefer(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  // The receiver reads every line after the final answer's header as a trailer, so the
  // proxy's answer to CONNECT must never reach it (libcurl 7.54 and later).
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  set(CURLOPT_NOPROGRESS, 0L);
  prefer(CURLOPT_PREREQFUNCTION, onRequestReady);  // libcurl 7.80 and later
  // Never the proxy variables as libcurl reads them: the route is chosen by chooseProxy.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  // One request per run: the connection and its TLS state go as soon as the body is in, so
  // the page's parsing can reuse their memory.
  prefer(CURLOPT_FORBID_REUSE, 1L);
}

// The headers may be newer than the libcurl that runs (the SDK's against an older macOS): one
// that does not know the protocol list by name takes the older bit mask.
void HttpsClient::Handle::onlyHttps() {
#if LIBCURL_VERSION_NUM >= 0x075500
  const CURLcode byName = apply(CURLOPT_PROTOCOLS_STR, "https");
  if (byName != CURLE_UNKNOWN_OPTION) return take(CURLOPT_PROTOCOLS_STR, byName);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#if LIBCURL_VERSION_NUM >= 0x075500
#pragma GCC diagnostic pop
#endif
}

namespace {

// libcurl's built-in bundle and directory, where it knows them and its TLS library is OpenSSL,
// whose hashed directory lookup the choice relies on.
std::optional<TrustSettings> builtInTrust([[maybe_unused]] CURL* handle) {
#if LIBCURL_VERSION_NUM >= 0x075400
  const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
  const std::string_view tls = version->ssl_version != nullptr ? version->ssl_version : "";
  if (!tls.starts_with("OpenSSL/")) return std::nullopt;
  char* file = nullptr;
  char* directory = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CAINFO, &file);
  curl_easy_getinfo(handle, CURLINFO_CAPATH, &directory);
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
void HttpsClient::Handle::useTrustLocation(CURLoption option, CURLoption proxyOption,
                                           const char* value) {
  set(option, value);
  set(proxyOption, value);
}

// SSL_CERT_FILE and SSL_CERT_DIR take the place of the built-in locations, as in OpenSSL.
void HttpsClient::Handle::useTrustStore(const Environment& environment) {
  const std::string_view certFile = environment.CertFile;
  const std::string_view certDir = environment.CertDir;
  std::optional<TrustSettings> settings = builtInTrust(handle_);
  if (!settings) {
    // libcurl keeps the built-in locations that no variable replaces.
    if (!certFile.empty()) useTrustLocation(CURLOPT_CAINFO, CURLOPT_PROXY_CAINFO, certFile.data());
    if (!certDir.empty()) useTrustLocation(CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH, certDir.data());
    return;
  }
  settings->CertFileVariable = certFile;
  settings->CertDirVariable = certDir;
  const TrustLocations trust = chooseTrustLocations(*settings);  // libcurl copies the strings
  useTrustLocation(CURLOPT_CAINFO, CURLOPT_PROXY_CAINFO,
                   trust.File ? trust.File->c_str() : nullptr);
  useTrustLocation(CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH,
                   trust.Directories ? trust.Directories->c_str() : nullptr);
}

void HttpsClient::Handle::useRoute() {
  if (route_.Route != ProxyRoute::ViaProxy) return;  // the defaults go direct
  const ProxyAddress& proxy = route_.Proxy;
  set(CURLOPT_PROXY, proxyUrl(proxy).c_str());
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_HTTPPROXYTUNNEL, proxy.Scheme != ProxyScheme::Socks5 ? 1L : 0L);
  if (proxy.HasCredentials) {
    set(CURLOPT_PROXYUSERNAME, proxy.Username.c_str());
    set(CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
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

std::chrono::microseconds elapsed(CURL* handle, CURLINFO info) {
  curl_off_t microseconds = 0;
  curl_easy_getinfo(handle, info, &microseconds);
  return std::chrono::microseconds(microseconds);
}

// What the request saw of `transfer`, which ended in `result` and left `body`.
void describe(CURL* handle, CURLcode result, const char* errorWords, const Transfer& transfer,
              const std::string& body, std::size_t bodyBound, RequestReport& report) {
  report.Sent = true;
  report.Code = result;
  report.Message = curl_easy_strerror(result);
  report.Detail = errorWords;
  long version = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
  report.HttpVersion = httpVersionName(version);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &report.Status);
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &report.ProxyStatus);
  report.RefusedRedirect = transfer.receiver.refusedRedirect();
  report.ReceivedBytes = transfer.receivedBytes;
  report.KeptBytes = body.size();
  report.GzipDecoded = transfer.receiver.decodesGzip();
  if (transfer.receiver.bodyCut()) report.BoundReached = bodyBound;
  report.TrailerLines = transfer.receiver.trailerLines();
  report.TrailerBytes = transfer.receiver.trailerBytes();
  report.TrailerBoundReached = transfer.receiver.trailerBoundReached();
  report.NameResolved = elapsed(handle, CURLINFO_NAMELOOKUP_TIME_T);
  report.Connected = elapsed(handle, CURLINFO_CONNECT_TIME_T);
  report.TlsDone = elapsed(handle, CURLINFO_APPCONNECT_TIME_T);
  report.FirstByte = elapsed(handle, CURLINFO_STARTTRANSFER_TIME_T);
}

}  // namespace

SearchPage HttpsClient::Handle::get(const std::string& url, const RequestBounds& bounds) {
  SearchPage page;
  RequestReport& report = page.Report;
  report.Route = route_;
  if (handle_ == nullptr) {
    report.Code = CURLE_FAILED_INIT;
    report.Message = curl_easy_strerror(CURLE_FAILED_INIT);
    return page;
  }
  if (route_.Route == ProxyRoute::Refused) return page;
  useRoute();
  Transfer transfer{handle_, bounds.Handshake,
                    PageReceiver{bounds.BodyBytes, {bounds.TrailerLines, bounds.TrailerBytes}},
                    std::nullopt};
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds.Connect.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.Request.count()));
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_XFERINFODATA, &transfer);
  prefer(CURLOPT_PREREQDATA, &transfer);
  // libcurl puts a failure into words only when it has a buffer for them.
  prefer(CURLOPT_ERRORBUFFER, errorWords_);
  if (untaken_) {  // nothing is sent
    report.UntakenOption = optionName(untaken_->option);
    report.Code = untaken_->result;
    report.Message = curl_easy_strerror(untaken_->result);
    return page;
  }
  // Whatever failed, the receiver holds what the outcome leaves of the body.
  const CURLcode result = curl_easy_perform(handle_);
  if (transfer.outOfMemory) throw std::bad_alloc();  // main answers it with the empty document
  page.Body = transfer.receiver.takeBody();
  describe(handle_, result, errorWords_, transfer, page.Body, bounds.BodyBytes, report);
  return page;
}

HttpsClient::HttpsClient(const Environment& environment, OptionSeam* seam)
    : handle_(std::make_unique<Handle>(environment, seam)) {}

HttpsClient::~HttpsClient() = default;

SearchPage HttpsClient::get(const std::string& url, const RequestBounds& bounds) {
  return handle_->get(url, bounds);
}

SearchPage fetchSearchPage(HttpsClient& client, const UrlItem& category,
                           std::string_view searchString, const RequestBounds& bounds) {
  return client.get(searchAddress(category, searchString), bounds);
}
