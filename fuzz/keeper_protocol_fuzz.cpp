// The keeper's frames on arbitrary bytes, as a search or a keeper reads them from the socket.
// The input is a 16-bit point, big-endian, and the bytes. Checks on the frames one after
// another: a frame is read within the bytes and its type's bounds; a frame decoded and encoded
// again gives the same bytes (so nothing is read past a field's bound, and each field has one
// spelling); a broken head stays broken whatever follows it. Checks on the bytes as a keeper's
// answer: read all at once and in two pieces split at the point, they end in the same state,
// set-up and body; a page ends the bytes, within the body bound; an ended answer takes no more.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keeper/protocol.h"

namespace {

using namespace keeper;
using State = AnswerReader::State;

void checkSearch(std::string_view frame, std::string_view payload, FrameType type) {
  const auto request = decodeSearch(payload);
  if (!request) return;
  if (request->Type.size() > maxTypeBytes || request->Words.size() > maxWordsBytes) abort();
  if (encodeSearch(*request, type) != frame) abort();
}

// The page's report within its bounds, and the frame that it and its body make again.
std::string checkedPageFrame(const PageView& page) {
  const RequestReport& report = page.Report;
  if (page.Body.size() > maxBodyBytes || report.KeptBytes != page.Body.size() ||
      report.Status < 0 || report.Status > 999 || report.ProxyStatus < 0 ||
      report.ProxyStatus > 999 || report.HttpVersion.size() > maxVersionBytes ||
      report.RefusedOption.size() > maxOptionBytes || report.Message.size() > maxTextBytes ||
      report.Detail.size() > maxTextBytes || report.NameResolved.count() < 0 ||
      report.Connected.count() < 0 || report.TlsDone.count() < 0 || report.FirstByte.count() < 0)
    abort();
  return encodePageHead(report, page.Body.size()) + std::string(page.Body);
}

void checkFrames(std::string_view bytes) {
  while (!bytes.empty()) {
    const ScannedFrame frame = scanFrame(bytes);
    if (frame.Outcome == Scan::Broken) {
      const std::string more = std::string(bytes) + encodeSignal(FrameType::Accepted);
      if (scanFrame(more).Outcome != Scan::Broken) abort();
      return;
    }
    if (frame.Outcome == Scan::NeedMore) return;
    if (frame.Size > bytes.size() || frame.Size != frameHeadBytes + frame.Payload.size() ||
        frame.Payload.data() != bytes.data() + frameHeadBytes)
      abort();
    const std::string_view whole = bytes.substr(0, frame.Size);
    switch (frame.Type) {
      case FrameType::Search:
      case FrameType::Warm:
        checkSearch(whole, frame.Payload, frame.Type);
        break;
      case FrameType::Page:
        if (const auto page = decodePage(frame.Payload); page && checkedPageFrame(*page) != whole)
          abort();
        break;
      case FrameType::Fault:
        if (frame.Payload.size() > 1) abort();
        if (const auto failure = decodeFault(frame.Payload);
            failure && encodeFault(*failure) != whole)
          abort();
        break;
      case FrameType::Accepted:
      case FrameType::Working:
      case FrameType::SetUp:
      case FrameType::Busy:
        if (!frame.Payload.empty() || encodeSignal(frame.Type) != whole) abort();
        break;
    }
    bytes.remove_prefix(frame.Size);
  }
}

void checkAnswer(std::string_view bytes, std::size_t point) {
  AnswerReader whole;
  whole.take(bytes);
  AnswerReader split;
  split.take(bytes.substr(0, point));
  const bool endedEarly = split.ended();
  split.take(bytes.substr(point));
  if (endedEarly && point < bytes.size() && split.state() != State::Broken) abort();
  if (whole.state() != split.state() || whole.setUp() != split.setUp()) abort();

  // Each end says what the bytes were.
  const std::string accepted = encodeSignal(FrameType::Accepted);
  switch (whole.state()) {
    case State::Waiting:
      if (scanFrame(bytes).Outcome != Scan::NeedMore) abort();
      break;
    case State::Accepted:
      if (!bytes.starts_with(accepted)) abort();
      break;
    case State::Busy:
      if (bytes != encodeSignal(FrameType::Busy)) abort();
      break;
    case State::Fault:
      if (!bytes.starts_with(accepted) || !whole.failure() || whole.failure() != split.failure() ||
          !bytes.ends_with(encodeFault(*whole.failure())))
        abort();
      break;
    case State::Page: {
      if (!whole.page() || !split.page() || !bytes.starts_with(accepted)) abort();
      const std::string frame = checkedPageFrame(*whole.page());
      const std::string body(whole.page()->Body);
      if (!bytes.ends_with(frame) || split.page()->Body != body) abort();
      if (whole.takeBody() != body || split.takeBody() != body || !whole.page()->Body.empty())
        abort();
      break;
    }
    case State::Broken:
      break;
  }

  // Once ended, an answer takes nothing more, and bytes after it break it.
  if (!whole.ended()) return;
  const State ended = whole.state();
  if (whole.take({}) != ended) abort();
  if (whole.take(bytes.empty() ? accepted : bytes) != State::Broken || !whole.ended()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t point = static_cast<std::size_t>(data[0]) << 8 | data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  checkFrames(bytes);
  checkAnswer(bytes, point % (bytes.size() + 1));
  return 0;
}
