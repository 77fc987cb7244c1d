// The frames between a search and the keeper, as plain records: each frame is "RS", the
// protocol's version, its type and its payload's length (32 bits, big-endian), then the payload.
// Every field has a bound; a frame that breaks one is refused whole. No I/O here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keeper {

constexpr std::uint8_t protocolVersion = 1;
constexpr std::size_t frameHeadBytes = 8;
// The settings key: a search is served only by a keeper whose key is its own.
constexpr std::size_t keyBytes = 16;
using SettingsKey = std::array<std::uint8_t, keyBytes>;
constexpr std::size_t maxTypeBytes = 16;
// The search text: no command line is longer (macOS's ARG_MAX is 1 MiB).
constexpr std::size_t maxWordsBytes = std::size_t{1} << 20;
// The page body: the request stage's body bound.
constexpr std::size_t maxBodyBytes = std::size_t{16} << 20;
constexpr std::size_t maxVersionBytes = 16, maxOptionBytes = 64, maxTextBytes = 256;

// A search sends Search; the keeper answers Accepted at once, Working every few milliseconds
// while the request runs (SetUp in place of one, once, when the request's connection is set up,
// so that the search's own deadline on the set-up holds through the keeper), and Page at its
// end.
enum class FrameType : std::uint8_t { Search = 1, Accepted = 2, Working = 3, Page = 4, SetUp = 5 };

struct SearchRequest {
  SettingsKey Key{};
  std::string Type;   // the category's search type
  std::string Words;  // the search text
};

// What the keeper's request saw, field for field as the request stage reports it.
struct PageReport {
  bool Sent = false, RefusedRedirect = false, GzipDecoded = false, TrailerBoundReached = false;
  bool ConnectionReused = false;
  std::int32_t Code = 0;
  std::uint32_t Status = 0, ProxyStatus = 0;  // each at most 999
  std::uint64_t ReceivedBytes = 0, TrailerLines = 0, TrailerBytes = 0;
  std::optional<std::uint64_t> BodyCutAt;
  std::uint64_t NameResolvedUs = 0, ConnectedUs = 0, TlsDoneUs = 0, FirstByteUs = 0;
  std::string HttpVersion, RefusedOption, Message, Detail;  // longer texts are cut to the bound
};

struct PageView {
  PageReport Report;
  std::string_view Body;  // within the payload it was decoded from
};

enum class Scan { NeedMore, Broken, Complete };

struct ScannedFrame {
  Scan Outcome = Scan::NeedMore;
  FrameType Type = FrameType::Search;
  std::size_t Size = 0;      // Complete: the whole frame's bytes
  std::string_view Payload;  // Complete: within the bytes scanned
};

// The frame at the start of `bytes`: complete, not yet complete, or broken (not "RS", another
// version, an unknown type, a length past its type's bound), which ends the connection.
ScannedFrame scanFrame(std::string_view bytes);

std::string encodeSearch(const SearchRequest& request);
std::optional<SearchRequest> decodeSearch(std::string_view payload);

// A frame without payload: Accepted, Working or SetUp.
std::string encodeSignal(FrameType type);

// The Page frame up to its body, whose bytes follow it on the wire: `bodySize` at most
// maxBodyBytes.
std::string encodePageHead(const PageReport& report, std::size_t bodySize);
// The Page frame's report and body; nothing when a field breaks its bound or the payload does
// not end with the body.
std::optional<PageView> decodePage(std::string_view payload);

}  // namespace keeper
