#include "diagnostics.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "base/output.h"

namespace diagnostics {

namespace {

constexpr std::string_view prefix = "review-search: ";
constexpr std::array<std::string_view, 4> stageNames = {"lookup", "request", "extract", "response"};

struct Report {
  std::string lines;  // route, request and body, in the order reported
  std::optional<std::size_t> hits;
  bool hitsReported = false;
  std::array<std::optional<std::chrono::nanoseconds>, stageNames.size()> stageTimes;
};

Report& report() {
  static Report theReport;
  return theReport;
}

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

void addLine(const std::string& line) {
  report().lines.append(prefix).append(line).append("\n");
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

std::string hitsLine() {
  const Report& all = report();
  if (!all.hitsReported) return {};
  if (!all.hits) return std::string(prefix) + "hits: none, no category has this search type\n";
  return std::string(prefix) + "hits: " + std::to_string(*all.hits) + "\n";
}

std::string timesLine() {
  std::string line;
  for (std::size_t stage = 0; stage < stageNames.size(); ++stage) {
    const auto& time = report().stageTimes[stage];
    if (!time) continue;
    line += line.empty() ? "" : ", ";
    line += std::string(stageNames[stage]) + " " + milliseconds(*time);
  }
  return line.empty() ? line : std::string(prefix) + "time: " + line + "\n";
}

bool on = false;

}  // namespace

void enable(bool enabled) {
  on = enabled;
}

bool enabled() {
  return on;
}

StageTimer::StageTimer(Stage stage) : stage_(stage) {
  if (enabled()) started_ = std::chrono::steady_clock::now();
}

StageTimer::~StageTimer() {
  if (!enabled()) return;
  report().stageTimes[static_cast<std::size_t>(stage_)] =
      std::chrono::steady_clock::now() - started_;
}

namespace {

void reportRoute(const ProxyChoice& route) {
  switch (route.Route) {
    case ProxyRoute::Direct:
      addLine("route: direct");
      return;
    case ProxyRoute::Refused:
      addLine("route: none, " + std::string(route.Variable) +
              " cannot be used: " + std::string(refusalWords(route.Why)) + "; no request");
      return;
    case ProxyRoute::ViaProxy:
      break;
  }
  // The address without its credentials.
  addLine("route: proxy " + printable(proxyUrl(route.Proxy)) + ", from " +
          std::string(route.Variable));
}

void reportUnsent(std::string_view option, int code, std::string_view message) {
  const std::string why = option.empty() ? "libcurl made no handle"
                                         : "libcurl did not take the option " + printable(option);
  addLine("request: not sent, " + why + ": " + std::to_string(code) + " (" + printable(message) +
          ")");
}

void reportOutcome(const RequestReport& request) {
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
  if (request.BoundReached)
    body += ", cut at the bound of " + std::to_string(*request.BoundReached);
  addLine(body);
  if (request.TrailerLines != 0)
    addLine("trailers: " + std::to_string(request.TrailerLines) + " lines, " +
            std::to_string(request.TrailerBytes) + " bytes" +
            (request.TrailerBoundReached ? ", cut at their bound" : ""));
  const std::string times = requestTimes(request);
  if (!times.empty()) addLine("request times, from its start: " + times);
}

}  // namespace

void reportRequest(const RequestReport& request) {
  if (!enabled()) return;
  reportRoute(request.Route);
  if (request.Sent) return reportOutcome(request);
  if (request.Route.Route != ProxyRoute::Refused)
    reportUnsent(request.UntakenOption, request.Code, request.Message);
}

void reportHits(std::optional<std::size_t> count) {
  if (!enabled()) return;
  report().hits = count;
  report().hitsReported = true;
}

void write() {
  if (!enabled()) return;
  // main ignores SIGPIPE, so a reader that has gone ends this write, not the run.
  output::writeAll(STDERR_FILENO, report().lines + hitsLine() + timesLine());
}

}  // namespace diagnostics
