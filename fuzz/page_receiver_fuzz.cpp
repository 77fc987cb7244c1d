// The page receiver on arbitrary answers, fed the way libcurl feeds it. The input is header
// lines, each ended by LF (given on with CRLF), up to an empty line; then the body, up to a line
// "<trailers>" if there is one; then trailer lines, each ended by LF (given on with CRLF). The
// body is given in pieces whose sizes cycle through 1..n, n from the input's last byte. Checks:
// the body never exceeds the bound, a refused redirect leaves nothing, an answer without a
// content coding is kept as received, how the body is cut into pieces changes nothing, every
// line after the final header counts as a trailer, the receiver takes no more trailer lines or
// bytes than their bound, and trailers change nothing of the page. After an interim answer's
// header no trailers are given, as libcurl gives none.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/page_receiver.h"

namespace {

constexpr std::size_t bodyLimit = 4096;
constexpr TrailerBound trailerBound{.Lines = 256, .Bytes = 64 << 10};  // the program's
constexpr std::string_view trailerMarker = "\n<trailers>\n";

struct Outcome {
  std::string body;
  bool refused = false;  // the receiver ended the transfer within the header block
  std::size_t trailerLines = 0, trailerBytes = 0;  // the trailer lines taken
  bool trailerBoundReached = false;
};

std::string_view nextLine(std::string_view& block) {
  const auto end = block.find('\n');
  const std::string_view line = block.substr(0, end);
  block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
  return line;
}

// Whether the header block's last status line is an interim (1xx) answer's, read as the
// receiver reads it: the final answer is then still to come, and libcurl hands over no body
// and no trailers.
bool endsInAnInterimAnswer(std::string_view headerBlock) {
  int status = 0;
  while (!headerBlock.empty()) {
    const std::string_view line = nextLine(headerBlock);
    if (!line.starts_with("HTTP/")) continue;
    const auto space = line.find(' ');
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    int code = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    status = error == std::errc{} && end == rest.data() + 3 ? code : 0;
  }
  return status >= 100 && status < 200;
}

// Every line after the final header is a trailer: the receiver counts each one.
void receiveTrailers(PageReceiver& receiver, std::string_view trailers, Outcome& outcome) {
  while (!trailers.empty()) {
    const std::string line = std::string(nextLine(trailers)) + "\r\n";
    const std::size_t before = receiver.trailerLines();
    const bool taken = receiver.onHeaderLine(line);
    if (receiver.trailerLines() != before + 1) abort();
    if (!taken) break;
    ++outcome.trailerLines;
    outcome.trailerBytes += line.size();
  }
}

Outcome receive(std::string_view headerBlock, std::string_view body, std::string_view trailers,
                std::size_t maxPiece) {
  PageReceiver receiver(bodyLimit, trailerBound);
  Outcome outcome;
  const bool interim = endsInAnInterimAnswer(headerBlock);
  while (!headerBlock.empty()) {
    if (!receiver.onHeaderLine(std::string(nextLine(headerBlock)) + "\r\n")) {
      outcome.refused = true;
      break;
    }
  }
  if (!outcome.refused && receiver.onHeaderLine("\r\n")) {
    bool bodyTaken = true;
    for (std::size_t size = 1; !body.empty(); size = size % maxPiece + 1) {
      const std::string_view piece = body.substr(0, size);
      body.remove_prefix(piece.size());
      if (!receiver.onBodyPiece(piece)) {
        bodyTaken = false;
        break;
      }
    }
    if (bodyTaken && !interim) receiveTrailers(receiver, trailers, outcome);
  } else {
    outcome.refused = true;
  }
  outcome.trailerBoundReached = receiver.trailerBoundReached();
  outcome.body = receiver.takeBody();
  return outcome;
}

bool mentionsContentCoding(std::string_view headerBlock) {
  std::string lower(headerBlock);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower.find("encoding") != std::string::npos;
}

bool same(const Outcome& a, const Outcome& b) {
  return a.body == b.body && a.refused == b.refused && a.trailerLines == b.trailerLines &&
         a.trailerBytes == b.trailerBytes && a.trailerBoundReached == b.trailerBoundReached;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size - 1);
  const std::size_t maxPiece = data[size - 1] + 1u;
  const auto blank = input.find("\n\n");
  const std::string_view headerBlock = input.substr(0, blank);
  std::string_view body =
      blank == std::string_view::npos ? std::string_view{} : input.substr(blank + 2);
  std::string_view trailers;
  if (const auto marker = body.find(trailerMarker); marker != std::string_view::npos) {
    trailers = body.substr(marker + trailerMarker.size());
    body = body.substr(0, marker);
  }

  const Outcome pieces = receive(headerBlock, body, trailers, maxPiece);
  const Outcome whole = receive(headerBlock, body, trailers, body.size() + 1);
  if (pieces.body.size() > bodyLimit) abort();
  if (pieces.refused && !pieces.body.empty()) abort();
  if (!same(pieces, whole)) abort();
  if (!pieces.refused && !mentionsContentCoding(headerBlock) &&
      pieces.body != body.substr(0, bodyLimit))
    abort();
  if (pieces.trailerLines > trailerBound.Lines || pieces.trailerBytes > trailerBound.Bytes) abort();
  if (!trailers.empty()) {
    const Outcome without = receive(headerBlock, body, {}, maxPiece);
    if (pieces.body != without.body || pieces.refused != without.refused) abort();
  }
  return 0;
}
