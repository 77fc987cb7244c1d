// The keeper's frames on arbitrary bytes, as a search or a keeper reads them from the socket.
// Checks: a frame is read within the bytes and its type's bounds; a frame decoded and encoded
// again gives the same bytes (so nothing is read past a field's bound); a broken head stays
// broken whatever follows it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keeper/protocol.h"

namespace {

using namespace keeper;

void checkSearch(std::string_view frame, std::string_view payload) {
  const auto request = decodeSearch(payload);
  if (!request) return;
  if (request->Type.size() > maxTypeBytes || request->Words.size() > maxWordsBytes) abort();
  if (encodeSearch(*request) != frame) abort();
}

void checkPage(std::string_view frame, std::string_view payload) {
  const auto page = decodePage(payload);
  if (!page) return;
  const PageReport& report = page->Report;
  if (page->Body.size() > maxBodyBytes || report.Status > 999 || report.ProxyStatus > 999 ||
      report.HttpVersion.size() > maxVersionBytes || report.RefusedOption.size() > maxOptionBytes ||
      report.Message.size() > maxTextBytes || report.Detail.size() > maxTextBytes)
    abort();
  if (encodePageHead(report, page->Body.size()) + std::string(page->Body) != frame) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The frames one after another, as a reader takes them from its buffer.
  while (!bytes.empty()) {
    const ScannedFrame frame = scanFrame(bytes);
    if (frame.Outcome == Scan::Broken) {
      if (scanFrame(std::string(bytes) + "RS\x01\x02").Outcome != Scan::Broken) abort();
      return 0;
    }
    if (frame.Outcome == Scan::NeedMore) return 0;
    if (frame.Size > bytes.size() || frame.Size != frameHeadBytes + frame.Payload.size() ||
        frame.Payload.data() != bytes.data() + frameHeadBytes)
      abort();
    const std::string_view whole = bytes.substr(0, frame.Size);
    switch (frame.Type) {
      case FrameType::Search:
        checkSearch(whole, frame.Payload);
        break;
      case FrameType::Page:
        checkPage(whole, frame.Payload);
        break;
      case FrameType::Accepted:
      case FrameType::Working:
      case FrameType::SetUp:
        if (!frame.Payload.empty() || encodeSignal(frame.Type) != whole) abort();
        break;
    }
    bytes.remove_prefix(frame.Size);
  }
  return 0;
}
