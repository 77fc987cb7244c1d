#include "keeper/protocol.h"

namespace keeper {

namespace {

constexpr std::string_view magic = "RS";
constexpr std::size_t searchPayloadBound = keyBytes + 1 + maxTypeBytes + 4 + maxWordsBytes;
constexpr std::size_t reportBound =
    1 + 3 * 4 + 8 * 8 + (1 + maxVersionBytes) + (1 + maxOptionBytes) + 2 * (2 + maxTextBytes);
constexpr std::size_t pagePayloadBound = reportBound + 4 + maxBodyBytes;

enum Flag : std::uint8_t {
  Sent = 1,
  RefusedRedirect = 2,
  GzipDecoded = 4,
  TrailerBoundReached = 8,
  ConnectionReused = 16,
  BodyCut = 32,
  AllFlags = 63,
};

std::size_t payloadBound(std::uint8_t type) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::Search:
      return searchPayloadBound;
    case FrameType::Accepted:
    case FrameType::Working:
    case FrameType::SetUp:
      return 0;
    case FrameType::Page:
      return pagePayloadBound;
  }
  return 0;
}

bool knownType(std::uint8_t type) {
  return type >= static_cast<std::uint8_t>(FrameType::Search) &&
         type <= static_cast<std::uint8_t>(FrameType::SetUp);
}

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
  std::string_view bytes(std::size_t count) { return take(count) ? taken_ : std::string_view(); }
  std::string_view text(std::size_t bound, int lengthBytes) {
    const std::uint64_t length = number(lengthBytes);
    if (length > bound) failed_ = true;
    return failed_ ? std::string_view() : bytes(static_cast<std::size_t>(length));
  }
  void fail() { failed_ = true; }
  bool ok() const { return !failed_; }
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

std::string frameHead(FrameType type, std::size_t payloadSize) {
  std::string head(magic);
  head += static_cast<char>(protocolVersion);
  head += static_cast<char>(type);
  Writer(head).number(payloadSize, 4);
  return head;
}

}  // namespace

ScannedFrame scanFrame(std::string_view bytes) {
  ScannedFrame frame;
  ScannedFrame brokenFrame;
  brokenFrame.Outcome = Scan::Broken;
  // Each byte of the head is checked as soon as it is there.
  const std::string_view expected = std::string_view("RS\x01", 3);
  for (std::size_t i = 0; i < bytes.size() && i < expected.size(); ++i) {
    if (bytes[i] != expected[i]) return brokenFrame;
  }
  if (bytes.size() > 3 && !knownType(static_cast<std::uint8_t>(bytes[3]))) return brokenFrame;
  if (bytes.size() < frameHeadBytes) return frame;
  Reader head(bytes.substr(4, 4));
  const std::uint64_t length = head.number(4);
  const auto type = static_cast<std::uint8_t>(bytes[3]);
  if (length > payloadBound(type)) return brokenFrame;
  if (bytes.size() - frameHeadBytes < length) return frame;
  frame.Outcome = Scan::Complete;
  frame.Type = static_cast<FrameType>(type);
  frame.Size = frameHeadBytes + static_cast<std::size_t>(length);
  frame.Payload = bytes.substr(frameHeadBytes, static_cast<std::size_t>(length));
  return frame;
}

std::string encodeSearch(const SearchRequest& request) {
  std::string payload;
  Writer out(payload);
  payload.append(reinterpret_cast<const char*>(request.Key.data()), request.Key.size());
  out.text(request.Type, maxTypeBytes, 1);
  out.text(request.Words, maxWordsBytes, 4);
  return frameHead(FrameType::Search, payload.size()) + payload;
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

std::string encodePageHead(const PageReport& report, std::size_t bodySize) {
  std::string payload;
  Writer out(payload);
  std::uint8_t flags = 0;
  if (report.Sent) flags |= Sent;
  if (report.RefusedRedirect) flags |= RefusedRedirect;
  if (report.GzipDecoded) flags |= GzipDecoded;
  if (report.TrailerBoundReached) flags |= TrailerBoundReached;
  if (report.ConnectionReused) flags |= ConnectionReused;
  if (report.BodyCutAt) flags |= BodyCut;
  out.number(flags, 1);
  out.number(static_cast<std::uint32_t>(report.Code), 4);
  out.number(report.Status, 4);
  out.number(report.ProxyStatus, 4);
  for (const std::uint64_t value : {report.ReceivedBytes, report.TrailerLines, report.TrailerBytes,
                                    report.BodyCutAt.value_or(0), report.NameResolvedUs,
                                    report.ConnectedUs, report.TlsDoneUs, report.FirstByteUs})
    out.number(value, 8);
  out.text(report.HttpVersion, maxVersionBytes, 1);
  out.text(report.RefusedOption, maxOptionBytes, 1);
  out.text(report.Message, maxTextBytes, 2);
  out.text(report.Detail, maxTextBytes, 2);
  out.number(bodySize, 4);
  return frameHead(FrameType::Page, payload.size() + bodySize) + payload;
}

std::optional<PageView> decodePage(std::string_view payload) {
  Reader in(payload);
  PageView page;
  PageReport& report = page.Report;
  const auto flags = static_cast<std::uint8_t>(in.number(1));
  if ((flags & ~AllFlags) != 0) in.fail();
  report.Sent = (flags & Sent) != 0;
  report.RefusedRedirect = (flags & RefusedRedirect) != 0;
  report.GzipDecoded = (flags & GzipDecoded) != 0;
  report.TrailerBoundReached = (flags & TrailerBoundReached) != 0;
  report.ConnectionReused = (flags & ConnectionReused) != 0;
  report.Code = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.number(4)));
  report.Status = static_cast<std::uint32_t>(in.number(4));
  report.ProxyStatus = static_cast<std::uint32_t>(in.number(4));
  if (report.Status > 999 || report.ProxyStatus > 999) in.fail();
  report.ReceivedBytes = in.number(8);
  report.TrailerLines = in.number(8);
  report.TrailerBytes = in.number(8);
  const std::uint64_t cutAt = in.number(8);
  if ((flags & BodyCut) != 0) {
    report.BodyCutAt = cutAt;
  } else if (cutAt != 0) {
    in.fail();  // each field has one spelling
  }
  for (std::uint64_t* time :
       {&report.NameResolvedUs, &report.ConnectedUs, &report.TlsDoneUs, &report.FirstByteUs})
    *time = in.number(8);
  report.HttpVersion = in.text(maxVersionBytes, 1);
  report.RefusedOption = in.text(maxOptionBytes, 1);
  report.Message = in.text(maxTextBytes, 2);
  report.Detail = in.text(maxTextBytes, 2);
  page.Body = in.text(maxBodyBytes, 4);
  if (!in.atEnd()) return std::nullopt;
  return page;
}

}  // namespace keeper
