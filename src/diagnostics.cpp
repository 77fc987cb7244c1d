#include "diagnostics.h"

#include <array>
#include <cstdio>
#include <string>

namespace diagnostics {

namespace {

constexpr std::string_view prefix = "review-search: ";
constexpr std::array<std::string_view, 4> stageNames = {"lookup", "request", "extract", "response"};

// `text` with every byte outside printable ASCII as \xNN: libcurl's words may quote a
// certificate's names or an ALPN token, which a server chooses.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

std::string milliseconds(std::chrono::nanoseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(time.count()) / 1e6);
  return text;
}

// The moments the request reached, as libcurl counts them from its start.
std::string requestTimes(const RequestReport& request) {
  const std::pair<std::string_view, std::chrono::microseconds> moments[] = {
      {"name resolved", request.NameResolved},
      {"connected", request.Connected},
      {"TLS done", request.TlsDone},
      {"first byte", request.FirstByte}};
  std::string times;
  for (const auto& [name, time] : moments) {
    if (time.count() == 0) continue;  // not reached
    times += times.empty() ? "" : ", ";
    times += std::string(name) + " " + milliseconds(time);
  }
  return times;
}

}  // namespace

void Report::addLine(const std::string& line) {
  lines_.append(prefix).append(line).append("\n");
}

StageTimer::StageTimer(Report* report, Stage stage) : report_(report), stage_(stage) {
  if (report_ != nullptr) started_ = std::chrono::steady_clock::now();
}

StageTimer::~StageTimer() {
  if (report_ != nullptr)
    report_->addStageTime(stage_, std::chrono::steady_clock::now() - started_);
}

void Report::addStageTime(Stage stage, std::chrono::nanoseconds time) {
  stageTimes_[static_cast<std::size_t>(stage)] = time;
}

namespace {

// Whether the keeper (src/keeper/) made the request, on which connection, or why it did not;
// nothing when none was asked.
std::string keeperClause(const RequestReport& request, const KeeperUse& keeper) {
  if (keeper.Through)
    return request.ConnectionReused ? ", through the keeper on a kept connection"
                                    : ", through the keeper on a new connection";
  if (!keeper.Fault.empty()) return ", not through the keeper: " + std::string(keeper.Fault);
  return {};
}

}  // namespace

void Report::addRoute(const ProxyChoice& route, const std::string& keeper) {
  switch (route.Route) {
    case ProxyRoute::Direct:
      addLine("route: direct" + keeper);
      return;
    case ProxyRoute::Refused:
      addLine("route: none, " + refusalClause(route) + "; no request");
      return;
    case ProxyRoute::ViaProxy:
      break;
  }
  // The address without its credentials.
  addLine("route: proxy " + printable(proxyUrl(route.Proxy)) + ", from " +
          std::string(route.Variable) + keeper);
}

void Report::addOutcome(const RequestReport& request) {
  std::string outcome =
      "outcome: libcurl " + std::to_string(request.Code) + " (" + printable(request.Message) + ")";
  if (!request.Detail.empty()) outcome += ": " + printable(request.Detail);
  if (request.ProxyStatus != 0)
    outcome += "; the proxy answered CONNECT with " + std::to_string(request.ProxyStatus);
  if (request.Status != 0) {
    outcome += "; " + printable(request.HttpVersion) + " " + std::to_string(request.Status);
  } else {
    outcome += "; no answer";
  }
  if (request.RefusedRedirect) outcome += ", redirect refused";
  addLine(outcome);
  std::string body = "body: " + std::to_string(request.ReceivedBytes) + " bytes received, " +
                     std::to_string(request.KeptBytes) +
                     (request.GzipDecoded ? " after gzip" : " kept");
  if (request.BodyCutAt) body += ", cut at the bound of " + std::to_string(*request.BodyCutAt);
  addLine(body);
  if (request.TrailerLines != 0)
    addLine("trailers: " + std::to_string(request.TrailerLines) + " lines, " +
            std::to_string(request.TrailerBytes) + " bytes" +
            (request.TrailerBoundReached ? ", cut at their bound" : ""));
  const std::string times = requestTimes(request);
  if (!times.empty()) addLine("request times, from its start: " + times);
}

void Report::addRequest(const RequestReport& request, const KeeperUse& keeper) {
  addRoute(request.Route, keeperClause(request, keeper));
  if (request.Sent) return addOutcome(request);
  if (request.Route.Route == ProxyRoute::Refused) return;
  const std::string_view option = request.RefusedOption;
  const std::string why = option.empty() ? "libcurl made no handle"
                                         : "libcurl did not take the option " + printable(option);
  addLine("request: not sent, " + why + ": " + std::to_string(request.Code) + " (" +
          printable(request.Message) + ")");
}

void Report::addHits(const std::optional<Extraction>& extraction) {
  hitsAdded_ = true;
  if (!extraction) return;
  hits_ = extraction->Items.size();
  if (extraction->Report.TreeCutAtBound)
    hitBounds_ +=
        ", the page's tree cut at its bound of " + std::to_string(treeNodeBound) + " nodes";
  if (extraction->Report.EndedAtBound)
    hitBounds_ += ", ended at the bound on the work of reading them or on their number";
}

std::string Report::text() const {
  std::string text = lines_;
  if (hitsAdded_) {
    text.append(prefix).append(hits_ ? "hits: " + std::to_string(*hits_) + hitBounds_
                                     : std::string("hits: none, no category has this search type"));
    text += '\n';
  }
  std::string times;
  for (std::size_t stage = 0; stage < stageNames.size(); ++stage) {
    const auto& time = stageTimes_[stage];
    if (!time) continue;
    times += times.empty() ? "" : ", ";
    times += std::string(stageNames[stage]) + " " + milliseconds(*time);
  }
  if (!times.empty()) text.append(prefix).append("time: ").append(times).append("\n");
  return text;
}

}  // namespace diagnostics
