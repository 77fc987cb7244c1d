#include "keeper/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace keeper {
namespace {

std::string head(char version, char type, std::uint32_t length) {
  std::string bytes = "RS";
  bytes += version;
  bytes += type;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(length >> shift);
  return bytes;
}

TEST(KeeperProtocol, ASearchComesBackAsItWentAtEveryLengthOfItsFields) {
  const SearchRequest requests[] = {
      {{}, "", ""},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255}, "movie", "dune part two"},
      {{}, std::string(maxTypeBytes, 't'), std::string(maxWordsBytes, '\0')},
  };
  for (const SearchRequest& request : requests) {
    const std::string frame = encodeSearch(request);
    const ScannedFrame scanned = scanFrame(frame);
    ASSERT_EQ(scanned.Outcome, Scan::Complete);
    EXPECT_EQ(scanned.Type, FrameType::Search);
    EXPECT_EQ(scanned.Size, frame.size());
    const auto decoded = decodeSearch(scanned.Payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Key, request.Key);
    EXPECT_EQ(decoded->Type, request.Type);
    EXPECT_EQ(decoded->Words, request.Words);
  }
}

TEST(KeeperProtocol, APageComesBackAsItWentWithItsTextsCutToTheirBounds) {
  PageReport report;
  report.Sent = report.GzipDecoded = report.ConnectionReused = true;
  report.Code = -7;
  report.Status = 999;
  report.ProxyStatus = 200;
  report.ReceivedBytes = std::uint64_t{1} << 40;
  report.TrailerLines = 3;
  report.TrailerBytes = 70;
  report.BodyCutAt = maxBodyBytes;
  report.NameResolvedUs = 1, report.ConnectedUs = 2, report.TlsDoneUs = 3, report.FirstByteUs = 4;
  report.HttpVersion = "HTTP/2";
  report.RefusedOption = std::string(maxOptionBytes + 1, 'o');
  report.Message = "No error";
  report.Detail = std::string(maxTextBytes + 10, 'd');
  const std::string body = "<html>page</html>";
  const std::string frame = encodePageHead(report, body.size()) + body;
  const ScannedFrame scanned = scanFrame(frame);
  ASSERT_EQ(scanned.Outcome, Scan::Complete);
  const auto page = decodePage(scanned.Payload);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Body, body);
  const PageReport& got = page->Report;
  EXPECT_TRUE(got.Sent && got.GzipDecoded && got.ConnectionReused);
  EXPECT_FALSE(got.RefusedRedirect || got.TrailerBoundReached);
  EXPECT_EQ(got.Code, -7);
  EXPECT_EQ(got.Status, 999u);
  EXPECT_EQ(got.ProxyStatus, 200u);
  EXPECT_EQ(got.ReceivedBytes, report.ReceivedBytes);
  EXPECT_EQ(got.BodyCutAt, report.BodyCutAt);
  EXPECT_EQ(got.TrailerLines, 3u);
  EXPECT_EQ(got.TrailerBytes, 70u);
  EXPECT_EQ(got.FirstByteUs, 4u);
  EXPECT_EQ(got.HttpVersion, "HTTP/2");
  EXPECT_EQ(got.RefusedOption, std::string(maxOptionBytes, 'o'));
  EXPECT_EQ(got.Detail, std::string(maxTextBytes, 'd'));
  report.BodyCutAt.reset();
  const std::string uncut = encodePageHead(report, 0);
  EXPECT_FALSE(decodePage(scanFrame(uncut).Payload)->Report.BodyCutAt);
}

TEST(KeeperProtocol, EachPrefixOfAFrameWantsMoreAndNoByteAfterItIsTaken) {
  const std::string frame = encodeSearch({{}, "book", "words"});
  for (std::size_t size = 0; size < frame.size(); ++size)
    EXPECT_EQ(scanFrame(frame.substr(0, size)).Outcome, Scan::NeedMore) << size;
  const ScannedFrame twice = scanFrame(frame + encodeSignal(FrameType::Working));
  ASSERT_EQ(twice.Outcome, Scan::Complete);
  EXPECT_EQ(twice.Size, frame.size());
}

TEST(KeeperProtocol, AHeadThatBreaksARuleIsBrokenAsSoonAsItsByteIsThere) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not RS", "X"},
      {"R then not S", "RX"},
      {"another version", head(2, 1, 0)},
      {"version 0", head(0, 1, 0)},
      {"type 0", head(1, 0, 0).substr(0, 4)},
      {"unknown type", head(1, 6, 0).substr(0, 4)},
      {"a signal with a payload", head(1, 3, 1)},
      {"a set-up signal with a payload", head(1, 5, 1)},
      {"a search past its bound", head(1, 1, maxWordsBytes + maxTypeBytes + keyBytes + 6)},
      {"a page past its bound", head(1, 4, 0xffffffff)},
  };
  for (const auto& c : cases) EXPECT_EQ(scanFrame(c.bytes).Outcome, Scan::Broken) << c.name;
  EXPECT_EQ(scanFrame(head(1, 2, 0)).Outcome, Scan::Complete);
  EXPECT_EQ(scanFrame(encodeSignal(FrameType::SetUp)).Outcome, Scan::Complete);
}

TEST(KeeperProtocol, APayloadThatBreaksAFieldsBoundIsRefused) {
  const std::string search = encodeSearch({{}, "book", "words"}).substr(frameHeadBytes);
  std::string longType = search;
  longType[keyBytes] = static_cast<char>(maxTypeBytes + 1);
  const std::string page = encodePageHead({}, 4).substr(frameHeadBytes) + "body";
  std::string unknownFlag = page, badStatus = page;
  unknownFlag[0] = static_cast<char>(0x40);
  badStatus[1 + 4 + 2] = 0x04;  // the status's third byte: 1024 and more
  const struct {
    const char* name;
    bool decoded;
  } cases[] = {
      {"search cut short", decodeSearch(search.substr(0, search.size() - 1)).has_value()},
      {"search with a byte after it", decodeSearch(search + "x").has_value()},
      {"type past its bound", decodeSearch(longType).has_value()},
      {"page cut short", decodePage(page.substr(0, page.size() - 1)).has_value()},
      {"page with a byte after its body", decodePage(page + "x").has_value()},
      {"unknown flag", decodePage(unknownFlag).has_value()},
      {"status past 999", decodePage(badStatus).has_value()},
      {"empty page", decodePage("").has_value()},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.decoded) << c.name;
  EXPECT_TRUE(decodePage(page));
}

}  // namespace
}  // namespace keeper
