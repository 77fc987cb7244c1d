#include "keeper/protocol.h"

#include <curl/curl.h>
#include <errno.h>

#include <utility>

namespace keeper {

namespace {

// Big-endian numbers and length-prefixed texts, appended.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void number(std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
      out_ += static_cast<char>((value >> shift) & 0xff);
  }
  // `text` cut to `bound`, after its length in `lengthBytes`.
  void text(std::string_view text, std::size_t bound, int lengthBytes) {
    text = text.substr(0, bound);
    number(text.size(), lengthBytes);
    out_ += text;
  }

 private:
  std::string& out_;
};

// Reads what Writer wrote; the first read past the end or past a bound fails every later one.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  std::uint64_t number(int bytes) {
    if (!take(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
      value = value << 8 | static_cast<unsigned char>(taken_[static_cast<std::size_t>(i)]);
    return value;
  }
  // A number that must not pass `bound`.
  std::uint64_t number(int bytes, std::uint64_t bound) {
    const std::uint64_t value = number(bytes);
    if (value > bound) fail();
    return value;
  }
  std::string_view bytes(std::size_t count) { return take(count) ? taken_ : std::string_view(); }
  std::string_view text(std::size_t bound, int lengthBytes) {
    const std::uint64_t length = number(lengthBytes, bound);
    return failed_ ? std::string_view() : bytes(static_cast<std::size_t>(length));
  }
  void fail() { failed_ = true; }
  bool atEnd() const { return !failed_ && in_.empty(); }

 private:
  bool take(std::size_t count) {
    if (failed_ || in_.size() < count) {
      failed_ = true;
      return false;
    }
    taken_ = in_.substr(0, count);
    in_.remove_prefix(count);
    return true;
  }
  std::string_view in_, taken_;
  bool failed_ = false;
};

// How each kind of report field goes on the wire, in one spelling: a flag is one byte, 0 or 1;
// a cut is a flag and the count, 0 when there is no cut; a status is at most 999.
struct FlagField {
  static constexpr std::size_t bytes(std::size_t) { return 1; }
  static void put(Writer& out, bool value, std::size_t) { out.number(value ? 1 : 0, 1); }
  static void get(Reader& in, bool& value, std::size_t) { value = in.number(1, 1) == 1; }
};
struct CodeField {
  static constexpr std::size_t bytes(std::size_t) { return 4; }
  static void put(Writer& out, int value, std::size_t) {
    out.number(static_cast<std::uint32_t>(value), 4);
  }
  static void get(Reader& in, int& value, std::size_t) {
    value = static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(in.number(4))));
  }
};
struct StatusField {
  static constexpr std::size_t bytes(std::size_t) { return 2; }
  static void put(Writer& out, long value, std::size_t) {
    out.number(value >= 0 && value <= 999 ? static_cast<std::uint64_t>(value) : 0, 2);
  }
  static void get(Reader& in, long& value, std::size_t) {
    value = static_cast<long>(in.number(2, 999));
  }
};
struct CountField {
  static constexpr std::size_t bytes(std::size_t) { return 8; }
  static void put(Writer& out, std::size_t value, std::size_t) { out.number(value, 8); }
  static void get(Reader& in, std::size_t& value, std::size_t) {
    value = static_cast<std::size_t>(in.number(8, SIZE_MAX));
  }
};
struct CutField {
  static constexpr std::size_t bytes(std::size_t) { return 1 + 8; }
  static void put(Writer& out, const std::optional<std::size_t>& value, std::size_t) {
    out.number(value ? 1 : 0, 1);
    out.number(value.value_or(0), 8);
  }
  static void get(Reader& in, std::optional<std::size_t>& value, std::size_t) {
    const bool cut = in.number(1, 1) == 1;
    const auto at = static_cast<std::size_t>(in.number(8, cut ? SIZE_MAX : 0));
    value = cut ? std::optional<std::size_t>(at) : std::nullopt;
  }
};
struct TimeField {
  static constexpr std::size_t bytes(std::size_t) { return 8; }
  static void put(Writer& out, std::chrono::microseconds value, std::size_t) {
    out.number(value.count() > 0 ? static_cast<std::uint64_t>(value.count()) : 0, 8);
  }
  static void get(Reader& in, std::chrono::microseconds& value, std::size_t) {
    value = std::chrono::microseconds(static_cast<std::int64_t>(in.number(8, INT64_MAX)));
  }
};
struct TextField {
  static constexpr std::size_t bytes(std::size_t bound) { return 2 + bound; }
  static void put(Writer& out, std::string_view value, std::size_t bound) {
    out.text(value, bound, 2);
  }
  static void get(Reader& in, std::string& value, std::size_t bound) { value = in.text(bound, 2); }
};

// The report's fields that the Page frame carries, in their order on the wire: the request
// stage's report but for the route, the body kept (the body's own length says it) and the
// keeper's part, which are the search's.
#define PAGE_REPORT_FIELDS(X)            \
  X(Flag, Sent, 0)                       \
  X(Text, RefusedOption, maxOptionBytes) \
  X(Code, Code, 0)                       \
  X(Text, Message, maxTextBytes)         \
  X(Text, Detail, maxTextBytes)          \
  X(Text, HttpVersion, maxVersionBytes)  \
  X(Status, Status, 0)                   \
  X(Status, ProxyStatus, 0)              \
  X(Flag, RefusedRedirect, 0)            \
  X(Count, ReceivedBytes, 0)             \
  X(Flag, GzipDecoded, 0)                \
  X(Cut, BodyCutAt, 0)                   \
  X(Count, TrailerLines, 0)              \
  X(Count, TrailerBytes, 0)              \
  X(Flag, TrailerBoundReached, 0)        \
  X(Time, NameResolved, 0)               \
  X(Time, Connected, 0)                  \
  X(Time, TlsDone, 0)                    \
  X(Time, FirstByte, 0)                  \
  X(Flag, ConnectionReused, 0)

#define FIELD_BYTES(kind, field, bound) +kind##Field::bytes(bound)
constexpr std::size_t reportBound = 0 PAGE_REPORT_FIELDS(FIELD_BYTES);
#undef FIELD_BYTES

constexpr std::size_t searchPayloadBound = keyBytes + 1 + maxTypeBytes + 4 + maxWordsBytes;
constexpr std::size_t pagePayloadBound = reportBound + 4 + maxBodyBytes;

std::size_t payloadBound(FrameType type) {
  switch (type) {
    case FrameType::Search:
    case FrameType::Warm:
      return searchPayloadBound;
    case FrameType::Accepted:
    case FrameType::Working:
    case FrameType::SetUp:
    case FrameType::Busy:
      return 0;
    case FrameType::Fault:
      return 1;
    case FrameType::Page:
      return pagePayloadBound;
  }
  return 0;
}

bool knownType(std::uint8_t type) {
  return type >= static_cast<std::uint8_t>(FrameType::Search) &&
         type <= static_cast<std::uint8_t>(FrameType::Warm);
}

std::string frameHead(FrameType type, std::size_t payloadSize) {
  std::string head(frameMagic);
  head += static_cast<char>(protocolVersion);
  head += static_cast<char>(type);
  Writer(head).number(payloadSize, 4);
  return head;
}

}  // namespace

std::string_view keeperFaultWords(KeeperFault fault) {
  switch (fault) {
    case KeeperFault::NoExecutable:
      return "the program's own file was not found";
    case KeeperFault::WordsTooLong:
      return "the search text is longer than the keeper takes";
    case KeeperFault::NotStarted:
      return "a new keeper could not be started";
    case KeeperFault::EndedAtStart:
      return "a new keeper ended at its start";
    case KeeperFault::NotReady:
      return "a new keeper was not listening in time";
    case KeeperFault::NotTaken:
      return "the keeper did not take the connection";
    case KeeperFault::OtherUser:
      return "the keeper's peer is another user";
    case KeeperFault::Busy:
      return "the keeper was busy with other searches";
    case KeeperFault::Silent:
      return "the keeper stopped answering";
    case KeeperFault::ClosedEarly:
      return "the keeper closed the connection";
    case KeeperFault::Broken:
      return "the keeper's answer broke the protocol";
    case KeeperFault::TooLate:
      return "the keeper took longer than the request bound";
    case KeeperFault::OutOfMemory:
      return "the keeper ran out of memory";
    case KeeperFault::OutOfDescriptors:
      return "the keeper ran out of descriptors or threads";
    case KeeperFault::TrustFiles:
      return "the keeper could not read the trust files";
    case KeeperFault::NotBegun:
      return "the keeper could not begin the request";
  }
  return "the keeper failed";
}

std::optional<KeeperFailure> keepersOwnFailure(const RequestReport& report, long osError) {
  switch (report.Code) {
    case CURLE_OUT_OF_MEMORY:
      return KeeperFailure::OutOfMemory;
    case CURLE_FAILED_INIT:
      return KeeperFailure::NotBegun;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CRL_BADFILE:
      return KeeperFailure::TrustFiles;
    default:
      break;
  }
  // Out of descriptors, sockets, buffers or threads before any answer: the keeper's limits.
  const bool answered = report.Status != 0;
  if (!answered && (osError == EMFILE || osError == ENFILE || osError == ENOBUFS ||
                    osError == ENOMEM || osError == EAGAIN))
    return KeeperFailure::OutOfDescriptors;
  return std::nullopt;
}

KeeperFault faultOf(KeeperFailure failure) {
  switch (failure) {
    case KeeperFailure::OutOfMemory:
      return KeeperFault::OutOfMemory;
    case KeeperFailure::OutOfDescriptors:
      return KeeperFault::OutOfDescriptors;
    case KeeperFailure::TrustFiles:
      return KeeperFault::TrustFiles;
    case KeeperFailure::NotBegun:
      return KeeperFault::NotBegun;
  }
  return KeeperFault::Broken;
}

ScannedFrame scanFrame(std::string_view bytes) {
  ScannedFrame frame;
  ScannedFrame brokenFrame;
  brokenFrame.Outcome = Scan::Broken;
  // Each byte of the head is checked as soon as it is there: the magic, the version, the type.
  const std::string expected = std::string(frameMagic) + static_cast<char>(protocolVersion);
  for (std::size_t i = 0; i < bytes.size() && i < expected.size(); ++i) {
    if (bytes[i] != expected[i]) return brokenFrame;
  }
  const std::size_t typeAt = expected.size();
  if (bytes.size() > typeAt && !knownType(static_cast<std::uint8_t>(bytes[typeAt])))
    return brokenFrame;
  if (bytes.size() < frameHeadBytes) return frame;
  const auto type = static_cast<FrameType>(bytes[typeAt]);
  Reader head(bytes.substr(typeAt + 1, frameHeadBytes - typeAt - 1));
  const std::uint64_t length = head.number(4);
  if (length > payloadBound(type)) return brokenFrame;
  if (bytes.size() - frameHeadBytes < length) return frame;
  frame.Outcome = Scan::Complete;
  frame.Type = type;
  frame.Size = frameHeadBytes + static_cast<std::size_t>(length);
  frame.Payload = bytes.substr(frameHeadBytes, static_cast<std::size_t>(length));
  return frame;
}

std::string encodeSearch(const SearchRequest& request, FrameType type) {
  std::string payload;
  Writer out(payload);
  payload.append(reinterpret_cast<const char*>(request.Key.data()), request.Key.size());
  out.text(request.Type, maxTypeBytes, 1);
  out.text(request.Words, maxWordsBytes, 4);
  return frameHead(type, payload.size()) + payload;
}

std::optional<SearchRequest> decodeSearch(std::string_view payload) {
  Reader in(payload);
  SearchRequest request;
  const std::string_view key = in.bytes(keyBytes);
  const std::string_view type = in.text(maxTypeBytes, 1);
  const std::string_view words = in.text(maxWordsBytes, 4);
  if (!in.atEnd()) return std::nullopt;
  for (std::size_t i = 0; i < keyBytes; ++i) request.Key[i] = static_cast<std::uint8_t>(key[i]);
  request.Type = type;
  request.Words = words;
  return request;
}

std::string encodeSignal(FrameType type) {
  return frameHead(type, 0);
}

std::string encodeFault(KeeperFailure failure) {
  return frameHead(FrameType::Fault, 1) + static_cast<char>(failure);
}

std::optional<KeeperFailure> decodeFault(std::string_view payload) {
  if (payload.size() != 1) return std::nullopt;
  const auto failure = static_cast<KeeperFailure>(payload[0]);
  switch (failure) {
    case KeeperFailure::OutOfMemory:
    case KeeperFailure::OutOfDescriptors:
    case KeeperFailure::TrustFiles:
    case KeeperFailure::NotBegun:
      return failure;
  }
  return std::nullopt;
}

std::string encodePageHead(const RequestReport& report, std::size_t bodySize) {
  std::string payload;
  Writer out(payload);
#define PUT_FIELD(kind, field, bound) kind##Field::put(out, report.field, bound);
  PAGE_REPORT_FIELDS(PUT_FIELD)
#undef PUT_FIELD
  out.number(bodySize, 4);
  return frameHead(FrameType::Page, payload.size() + bodySize) + payload;
}

std::optional<PageView> decodePage(std::string_view payload) {
  Reader in(payload);
  PageView page;
  RequestReport& report = page.Report;
#define GET_FIELD(kind, field, bound) kind##Field::get(in, report.field, bound);
  PAGE_REPORT_FIELDS(GET_FIELD)
#undef GET_FIELD
  page.Body = in.text(maxBodyBytes, 4);
  if (!in.atEnd()) return std::nullopt;
  report.KeptBytes = page.Body.size();
  return page;
}

void AnswerReader::takeFrame(const ScannedFrame& frame, bool last) {
  const bool opening = state_ == State::Waiting;
  switch (frame.Type) {
    case FrameType::Accepted:
      state_ = opening ? State::Accepted : State::Broken;
      return;
    case FrameType::Busy:
      state_ = opening && last ? State::Busy : State::Broken;
      return;
    case FrameType::Working:
      if (opening) state_ = State::Broken;
      return;
    case FrameType::SetUp:
      if (opening || setUp_) state_ = State::Broken;
      setUp_ = true;
      return;
    case FrameType::Fault:
      failure_ = decodeFault(frame.Payload);
      state_ = !opening && last && failure_ ? State::Fault : State::Broken;
      return;
    case FrameType::Page:
      // The Page frame is the last: nothing may follow it.
      if (!opening && last) page_ = decodePage(frame.Payload);
      state_ = page_ ? State::Page : State::Broken;
      return;
    case FrameType::Search:
    case FrameType::Warm:
      state_ = State::Broken;
      return;
  }
  state_ = State::Broken;
}

AnswerReader::State AnswerReader::take(std::string_view bytes) {
  if (ended()) {
    if (!bytes.empty()) state_ = State::Broken;
    return settle();
  }
  buffer_.append(bytes);
  std::size_t consumed = 0;  // the frames of the buffer already read
  while (!ended()) {
    const std::string_view rest = std::string_view(buffer_).substr(consumed);
    const ScannedFrame frame = scanFrame(rest);
    if (frame.Outcome == Scan::NeedMore) break;
    if (frame.Outcome == Scan::Broken) {
      state_ = State::Broken;
      break;
    }
    takeFrame(frame, frame.Size == rest.size());
    if (state_ == State::Page) return settle();  // the page's views lie in the buffer
    consumed += frame.Size;
  }
  // The signals read are dropped, so that the buffer holds the frame to come alone.
  buffer_.erase(0, consumed);
  return settle();
}

// A broken answer holds neither a page nor a failure.
AnswerReader::State AnswerReader::settle() {
  if (state_ == State::Broken) {
    page_.reset();
    failure_.reset();
  }
  return state_;
}

std::string AnswerReader::takeBody() {
  if (!page_ || page_->Body.data() == nullptr) return {};
  const std::size_t at = static_cast<std::size_t>(page_->Body.data() - buffer_.data());
  const std::size_t size = page_->Body.size();
  page_->Body = {};
  std::string body = std::move(buffer_);
  body.erase(0, at);
  body.resize(size);
  return body;
}

}  // namespace keeper
