// The conversation between a search and the keeper, as plain records: each frame is "RS", the
// protocol's version, its type and its payload's length (32 bits, big-endian), then the payload.
// Every field has a bound; a frame that breaks one is refused whole. No I/O here.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "search_page.h"

namespace keeper {

constexpr std::string_view frameMagic = "RS";
constexpr std::uint8_t protocolVersion = 2;
constexpr std::size_t frameHeadBytes = frameMagic.size() + 1 + 1 + 4;
// The settings key: a search is served only by a keeper whose key is its own.
constexpr std::size_t keyBytes = 16;
using SettingsKey = std::array<std::uint8_t, keyBytes>;
constexpr std::size_t maxTypeBytes = 16;
// The search text: no command line is longer (macOS's ARG_MAX is 1 MiB).
constexpr std::size_t maxWordsBytes = std::size_t{1} << 20;
// The page body: the request stage's body bound.
constexpr std::size_t maxBodyBytes = RequestBounds{}.BodyBytes;
constexpr std::size_t maxVersionBytes = 16, maxOptionBytes = 64, maxTextBytes = 256;

// The waits, together, since each side's is the other's promise. The keeper sends a frame at
// least every `workingInterval` while a search's request runs; the search takes a silence of
// `silenceBound` for a keeper that has stopped (killed, hung, stopped by a signal): ten beats,
// so that a keeper on a machine loaded twice over, or whose timers macOS coalesces by 100 ms
// in a background task, is never given up alive. A keeper that has died is an end of file at
// once and needs no wait. A keeper just started says it listens within `readyWait`, or the
// search makes its own request and the keeper serves the next. The keeper's request has the
// request bound; its answer gets `answerSlack` more.
constexpr auto workingInterval = std::chrono::milliseconds(50);
constexpr auto silenceBound = std::chrono::milliseconds(500);
constexpr auto readyWait = std::chrono::milliseconds(1000);
constexpr auto answerSlack = std::chrono::seconds(2);
static_assert(silenceBound >= 10 * workingInterval, "a few late beats never end a conversation");

// A search sends Search (or Warm); the keeper answers Accepted at once, Working at least every
// beat while the request runs (SetUp in place of one, once, when the request's connection is
// set up, so that the search's own deadline on the set-up holds through the keeper), and Page
// at its end. In place of Accepted it may answer Busy (it runs as many requests as it takes:
// the search makes its own request, and the keeper stays); after Accepted, Fault in place of
// Page (a failure of the keeper's own, below). Warm asks for a connection ready for the next
// search of that type, and needs no answer.
enum class FrameType : std::uint8_t {
  Search = 1,
  Accepted = 2,
  Working = 3,
  Page = 4,
  SetUp = 5,
  Busy = 6,
  Fault = 7,
  Warm = 8,
};

// The rule of what comes back as an answer: the site's answers, and every failure on the way to
// the site (its name, the proxy, TCP, TLS, the bounds), come in a Page frame, as the search's
// own request would have met them. A failure that the search on its own might not meet, since
// it lies in the keeper's process (its memory, its descriptors or its processes, the trust files
// as it reads them, a request it could not begin), is the keeper's: it comes as a Fault frame,
// and the search makes its own request.
enum class KeeperFailure : std::uint8_t {
  OutOfMemory = 1,
  OutOfDescriptors = 2,  // descriptors, sockets or threads: a limit of the keeper's process
  TrustFiles = 3,        // the trust files could not be read as the keeper reads them
  NotBegun = 4,          // libcurl made no handle for the request, or refused to add it
};

// The rule above for the keeper's request that ended with `report`, the system's error of its
// last call being `osError`: the failure the keeper tells as its own, or none (an answer).
std::optional<KeeperFailure> keepersOwnFailure(const RequestReport& report, long osError);

// Why a search did not go through the keeper, in the words of the diagnostics' route line:
// what the conversation met, or what the keeper told as its own.
enum class KeeperFault : std::uint8_t {
  NoExecutable,
  WordsTooLong,
  NotStarted,
  EndedAtStart,
  NotReady,
  NotTaken,
  OtherUser,
  Busy,
  Silent,
  ClosedEarly,
  Broken,
  TooLate,
  OutOfMemory,
  OutOfDescriptors,
  TrustFiles,
  NotBegun,
};
std::string_view keeperFaultWords(KeeperFault fault);
KeeperFault faultOf(KeeperFailure failure);

struct SearchRequest {
  SettingsKey Key{};
  std::string Type;   // the category's search type
  std::string Words;  // the search text; empty in Warm
};

struct PageView {
  RequestReport Report;   // without the route and the keeper's part, which are the search's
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

// Search and Warm carry the same payload.
std::string encodeSearch(const SearchRequest& request, FrameType type = FrameType::Search);
std::optional<SearchRequest> decodeSearch(std::string_view payload);

// A frame without payload: Accepted, Working, SetUp or Busy.
std::string encodeSignal(FrameType type);
std::string encodeFault(KeeperFailure failure);
std::optional<KeeperFailure> decodeFault(std::string_view payload);

// The Page frame up to its body, whose bytes follow it on the wire: `bodySize` at most
// maxBodyBytes. Texts longer than their bound are cut to it.
std::string encodePageHead(const RequestReport& report, std::size_t bodySize);
// The Page frame's report and body; nothing when a field breaks its bound or the payload does
// not end with the body.
std::optional<PageView> decodePage(std::string_view payload);

// The keeper's answer to one Search frame as it comes, held to the order rule: Accepted or Busy
// first; after Accepted any Working frames and at most one SetUp, then Page or Fault; nothing
// after the last. Anything else breaks the answer, and so does a frame the search never gets
// (Search, Warm).
class AnswerReader {
 public:
  enum class State { Waiting, Accepted, Page, Busy, Fault, Broken };

  // Takes the bytes that came next; gives the state they leave.
  State take(std::string_view bytes);
  State state() const { return state_; }
  bool ended() const { return state_ != State::Waiting && state_ != State::Accepted; }
  // Whether the keeper said that the request's connection is set up.
  bool setUp() const { return setUp_; }
  // Page: the report; Fault: the failure.
  const std::optional<PageView>& page() const { return page_; }
  std::optional<KeeperFailure> failure() const { return failure_; }
  // Page: the body, out of the reader, which is done with then; empty after the first call.
  std::string takeBody();

 private:
  void takeFrame(const ScannedFrame& frame, bool last);
  State settle();

  State state_ = State::Waiting;
  bool setUp_ = false;
  std::string buffer_;  // the frames not read yet
  std::optional<PageView> page_;
  std::optional<KeeperFailure> failure_;
};

}  // namespace keeper
