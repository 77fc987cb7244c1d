// The page receiver on arbitrary answers, fed the way libcurl feeds it. The input is header
// lines, each ended by LF (given on with CRLF), up to an empty line; the rest is the body, given
// in pieces whose sizes cycle through 1..n, n from the input's last byte. Checks: the body never
// exceeds the bound, a refused redirect leaves nothing, an answer without a content coding is
// kept as received, and how the body is cut into pieces changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/page_receiver.h"

namespace {

constexpr std::size_t bodyLimit = 4096;

struct Outcome {
  std::string body;
  bool refused = false;
};

Outcome receive(std::string_view headerBlock, std::string_view body, std::size_t maxPiece) {
  PageReceiver receiver(bodyLimit);
  Outcome outcome;
  while (!headerBlock.empty()) {
    const auto end = headerBlock.find('\n');
    const std::string line = std::string(headerBlock.substr(0, end)) + "\r\n";
    headerBlock.remove_prefix(end == std::string_view::npos ? headerBlock.size() : end + 1);
    if (!receiver.onHeaderLine(line)) {
      outcome.refused = true;
      break;
    }
  }
  if (!outcome.refused && receiver.onHeaderLine("\r\n")) {
    for (std::size_t size = 1; !body.empty(); size = size % maxPiece + 1) {
      const std::string_view piece = body.substr(0, size);
      body.remove_prefix(piece.size());
      if (!receiver.onBodyPiece(piece)) break;
    }
  } else {
    outcome.refused = true;
  }
  outcome.body = receiver.takeBody();
  return outcome;
}

bool mentionsContentCoding(std::string_view headerBlock) {
  std::string lower(headerBlock);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower.find("encoding") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size - 1);
  const std::size_t maxPiece = data[size - 1] + 1u;
  const auto blank = input.find("\n\n");
  const std::string_view headerBlock = input.substr(0, blank);
  const std::string_view body =
      blank == std::string_view::npos ? std::string_view{} : input.substr(blank + 2);

  const Outcome pieces = receive(headerBlock, body, maxPiece);
  const Outcome whole = receive(headerBlock, body, body.size() + 1);
  if (pieces.body.size() > bodyLimit) abort();
  if (pieces.refused && !pieces.body.empty()) abort();
  if (pieces.refused != whole.refused || pieces.body != whole.body) abort();
  if (!pieces.refused && !mentionsContentCoding(headerBlock) &&
      pieces.body != body.substr(0, bodyLimit))
    abort();
  return 0;
}
