#include "empty_list.h"

#include <curl/curl.h>

#include <string_view>

namespace {

std::string withStatus(std::string_view words, long status) {
  return std::string(words) + " (status " + std::to_string(status) + ")";
}

std::string withCode(std::string_view words, int code) {
  return std::string(words) + " (libcurl error " + std::to_string(code) + ")";
}

// A bound in bytes, as its settings write it: 16 MiB, 64 KiB.
std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kib = 1024, mib = kib * kib;
  if (bytes != 0 && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes != 0 && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string unusableProxySetting(const ProxyChoice& route) {
  return "The proxy setting " + refusalClause(route);
}

bool isTlsFailure(int code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
#if LIBCURL_VERSION_NUM >= 0x074d00
    case CURLE_SSL_CLIENTCERT:
#endif
      return true;
    default:
      return false;
  }
}

// A request that libcurl ended with `request.Code`.
std::string failure(const RequestReport& request) {
  const int code = request.Code;
  const long proxyStatus = request.ProxyStatus;
  if (proxyStatus != 0 && (proxyStatus < 200 || proxyStatus > 299))
    return withStatus("The proxy refused the connection to the site", proxyStatus);
#if LIBCURL_VERSION_NUM >= 0x074900
  if (code == CURLE_PROXY) return "The proxy refused the connection to the site";
#endif
  if (request.Status != 0) {  // the answer had begun
    if (code == CURLE_OPERATION_TIMEDOUT) return "The site's answer took too long";
    return withCode("The site's answer broke off", code);
  }
  constexpr std::string_view unreachable = "The site could not be reached";
  const auto because = [&](std::string_view why) {
    return std::string(unreachable) + ": " + std::string(why);
  };
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return because("its name was not found");
    case CURLE_COULDNT_RESOLVE_PROXY:
      return because("the proxy's name was not found");
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      return because("connection refused or timed out");
    case CURLE_ABORTED_BY_CALLBACK:
      // The client's own bound on the TLS handshake, when the handshake had not ended.
      if (request.TlsDone.count() == 0) return because("the secure connection (TLS) took too long");
      break;
    default:
      if (isTlsFailure(code)) return because("the secure connection (TLS) failed");
  }
  return withCode(unreachable, code);
}

}  // namespace

std::string emptyListTitle(const RequestReport& request, const ExtractionReport& extraction,
                           bool hitsLeftOut) {
  if (request.Route.Route == ProxyRoute::Refused) return unusableProxySetting(request.Route);
  if (!request.Sent) return withCode("The request could not be set up", request.Code);
  if (request.RefusedRedirect)
    return withStatus("The site answered with a redirect", request.Status);
  if (request.BodyCutAt)
    return "The site's answer passed the bound on its size (" + sizeText(*request.BodyCutAt) + ")";
  if (request.TrailerBoundReached)
    return "The site's answer passed the bound on the lines after its body";
  if (request.Code != CURLE_OK) return failure(request);
  const long status = request.Status;
  if (status >= 300 && status <= 399)
    return withStatus("The site answered with a redirect", status);
  if (status >= 400 && status <= 599) return withStatus("The site answered with an error", status);
  if (status != 0 && (status < 200 || status > 299))
    return withStatus("The site answered with an unknown status", status);
  if (extraction.EndedAtBound) return "The page passed the bound on the work of reading its hits";
  // A list cut off with the tree, or never reached, is the bound's doing, not the site's.
  if (extraction.TreeCutAtBound && !hitsLeftOut)
    return "The page passed the bound on its size (" + std::to_string(treeNodeBound) +
           " elements and texts)";
  if (hitsLeftOut)
    return "The hits passed the bound on the document's size (" + sizeText(documentBound) + ")";
  if (extraction.ResultsListFound) return "The site found nothing for these words";
  return "The page has no results list: the site's page may have changed";
}

std::string deadlineTitle() {
  return "The site did not answer in time";
}

std::string setupDeadlineTitle() {
  return "The site could not be reached: setting up the connection took too long";
}

AlfredItem emptyListRow(const Category& category, std::string_view searchString,
                        std::string title) {
  return {
      .Type = "default",
      .Title = std::move(title),
      .Subtitle = "\xE2\x86\xA9 opens this search on the site",  // U+21A9, the return key
      .Arg = searchAddress(category, searchString),
      .Icon = {std::string(category.IconPath)},
  };
}
