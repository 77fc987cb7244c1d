#include "keeper/protocol.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace keeper {
namespace {

using State = AnswerReader::State;
using namespace std::string_literals;

std::string head(int version, int type, std::uint32_t length) {
  std::string bytes(frameMagic);
  bytes += static_cast<char>(version);
  bytes += static_cast<char>(type);
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(length >> shift);
  return bytes;
}

// A big-endian length of `bytes` bytes.
std::string lengthBytes(std::size_t length, int bytes = 2) {
  std::string out;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
    out += static_cast<char>((length >> shift) & 0xff);
  return out;
}

// A report whose every field the Page frame carries is set, its texts at their bounds.
RequestReport fullReport() {
  RequestReport report;
  report.Sent = report.RefusedRedirect = report.GzipDecoded = true;
  report.TrailerBoundReached = report.ConnectionReused = true;
  report.RefusedOption = std::string(maxOptionBytes, 'o');
  report.Code = -7;
  report.Message = std::string(maxTextBytes, 'm');
  report.Detail = std::string(maxTextBytes, 'd');
  report.HttpVersion = std::string(maxVersionBytes, 'v');
  report.Status = 999;
  report.ProxyStatus = 407;
  report.ReceivedBytes = std::size_t{1} << 40;
  report.BodyCutAt = maxBodyBytes;
  report.TrailerLines = 3;
  report.TrailerBytes = 70;
  report.NameResolved = std::chrono::microseconds(1);
  report.Connected = std::chrono::microseconds(2);
  report.TlsDone = std::chrono::microseconds(3);
  report.FirstByte = std::chrono::microseconds(INT64_MAX);
  return report;
}

TEST(KeeperProtocol, ASearchOrWarmComesBackAsItWentWithItsTextsCutToTheirBounds) {
  const SettingsKey key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
  const struct {
    SearchRequest request;
    FrameType type;
    std::string expectedType, expectedWords;
  } cases[] = {
      {{{}, "", ""}, FrameType::Search, "", ""},
      {{key, "movie", "dune part two"}, FrameType::Search, "movie", "dune part two"},
      {{key, "music", ""}, FrameType::Warm, "music", ""},
      {{{}, std::string(maxTypeBytes, 't'), std::string(maxWordsBytes, '\0')},
       FrameType::Search,
       std::string(maxTypeBytes, 't'),
       std::string(maxWordsBytes, '\0')},
      {{key, std::string(maxTypeBytes + 1, 't'), std::string(maxWordsBytes + 1, 'w')},
       FrameType::Warm,
       std::string(maxTypeBytes, 't'),
       std::string(maxWordsBytes, 'w')},
  };
  for (const auto& c : cases) {
    const std::string frame = encodeSearch(c.request, c.type);
    const ScannedFrame scanned = scanFrame(frame);
    ASSERT_EQ(scanned.Outcome, Scan::Complete) << c.expectedType;
    EXPECT_EQ(scanned.Type, c.type);
    EXPECT_EQ(scanned.Size, frame.size());
    const auto decoded = decodeSearch(scanned.Payload);
    ASSERT_TRUE(decoded) << c.expectedType;
    EXPECT_EQ(decoded->Key, c.request.Key);
    EXPECT_EQ(decoded->Type, c.expectedType);
    EXPECT_EQ(decoded->Words, c.expectedWords);
  }
}

TEST(KeeperProtocol, APageComesBackAsItWentWithItsTextsCutToTheirBounds) {
  RequestReport report = fullReport();
  report.Route.Route = ProxyRoute::Refused;  // the search's own, never carried
  report.KeptBytes = 5;                      // the body's own length says it
  report.RefusedOption += 'o';
  report.Message += 'm';
  report.Detail += 'd';
  report.HttpVersion += 'v';
  // Bytes that would be frames, had the body been scanned as frames.
  const std::string body = encodeSignal(FrameType::Busy) + "<html>page</html>";
  const std::string frame = encodePageHead(report, body.size()) + body;
  const ScannedFrame scanned = scanFrame(frame);
  ASSERT_EQ(scanned.Outcome, Scan::Complete);
  EXPECT_EQ(scanned.Size, frame.size());
  const auto page = decodePage(scanned.Payload);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Body, body);
  const RequestReport& got = page->Report;
  const RequestReport sent = fullReport();
  EXPECT_EQ(got.Route.Route, ProxyRoute::Direct);
  EXPECT_EQ(got.KeptBytes, body.size());
  EXPECT_TRUE(got.Sent && got.RefusedRedirect && got.GzipDecoded && got.TrailerBoundReached &&
              got.ConnectionReused);
  EXPECT_EQ(got.RefusedOption, sent.RefusedOption);
  EXPECT_EQ(got.Code, sent.Code);
  EXPECT_EQ(got.Message, sent.Message);
  EXPECT_EQ(got.Detail, sent.Detail);
  EXPECT_EQ(got.HttpVersion, sent.HttpVersion);
  EXPECT_EQ(got.Status, sent.Status);
  EXPECT_EQ(got.ProxyStatus, sent.ProxyStatus);
  EXPECT_EQ(got.ReceivedBytes, sent.ReceivedBytes);
  EXPECT_EQ(got.BodyCutAt, sent.BodyCutAt);
  EXPECT_EQ(got.TrailerLines, sent.TrailerLines);
  EXPECT_EQ(got.TrailerBytes, sent.TrailerBytes);
  EXPECT_EQ(got.NameResolved, sent.NameResolved);
  EXPECT_EQ(got.Connected, sent.Connected);
  EXPECT_EQ(got.TlsDone, sent.TlsDone);
  EXPECT_EQ(got.FirstByte, sent.FirstByte);

  // What no field can hold goes as the field's "none", and a body cut at 0 is still cut.
  RequestReport odd;
  odd.Status = 1000;
  odd.ProxyStatus = -1;
  odd.Connected = std::chrono::microseconds(-5);
  odd.BodyCutAt = 0;
  const auto oddPage = decodePage(scanFrame(encodePageHead(odd, 0)).Payload);
  ASSERT_TRUE(oddPage);
  EXPECT_EQ(oddPage->Report.Status, 0);
  EXPECT_EQ(oddPage->Report.ProxyStatus, 0);
  EXPECT_EQ(oddPage->Report.Connected.count(), 0);
  EXPECT_EQ(oddPage->Report.BodyCutAt, std::optional<std::size_t>(0));
  EXPECT_FALSE(decodePage(scanFrame(encodePageHead({}, 0)).Payload)->Report.BodyCutAt);
}

TEST(KeeperProtocol, EachPrefixOfAFrameWantsMoreAndNoByteAfterItIsTaken) {
  const std::string frames[] = {
      encodeSearch({{}, "book", "words"}),
      encodeFault(KeeperFailure::NotBegun),
      encodePageHead(fullReport(), 4) + "body",
  };
  for (const std::string& frame : frames) {
    for (std::size_t size = 0; size < frame.size(); ++size)
      EXPECT_EQ(scanFrame(frame.substr(0, size)).Outcome, Scan::NeedMore) << size;
    const std::string two = frame + frame;
    const ScannedFrame twice = scanFrame(two);
    ASSERT_EQ(twice.Outcome, Scan::Complete);
    EXPECT_EQ(twice.Size, frame.size());
    EXPECT_EQ(twice.Payload,
              std::string_view(two).substr(frameHeadBytes, frame.size() - frameHeadBytes));
  }
}

TEST(KeeperProtocol, AHeadThatBreaksARuleIsBrokenAsSoonAsItsByteIsThereAndNoSooner) {
  const std::string search =
      encodeSearch({{}, std::string(maxTypeBytes, 't'), std::string(maxWordsBytes, 'w')});
  const std::uint32_t searchBound = static_cast<std::uint32_t>(search.size() - frameHeadBytes);
  // The largest page there is: its head alone, which a reader scans before the body comes.
  const std::string page = encodePageHead(fullReport(), maxBodyBytes);
  const std::uint32_t pageBound =
      static_cast<std::uint32_t>(page.size() - frameHeadBytes + maxBodyBytes);
  const int v = protocolVersion;
  const struct {
    const char* name;
    std::string bytes;
    Scan outcome;
  } cases[] = {
      {"not RS", "X", Scan::Broken},
      {"R then not S", "RX", Scan::Broken},
      {"the version before", head(v - 1, 2, 0).substr(0, 3), Scan::Broken},
      {"the version after", head(v + 1, 2, 0), Scan::Broken},
      {"type 0", head(v, 0, 0).substr(0, 4), Scan::Broken},
      {"type past the last", head(v, 9, 0).substr(0, 4), Scan::Broken},
      {"accepted with a payload", head(v, 2, 1), Scan::Broken},
      {"working with a payload", head(v, 3, 1), Scan::Broken},
      {"set-up with a payload", head(v, 5, 1), Scan::Broken},
      {"busy with a payload", head(v, 6, 1), Scan::Broken},
      {"a fault of two bytes", head(v, 7, 2), Scan::Broken},
      {"a search past its bound", head(v, 1, searchBound + 1), Scan::Broken},
      {"a warm past its bound", head(v, 8, searchBound + 1), Scan::Broken},
      {"a page past its bound", head(v, 4, pageBound + 1), Scan::Broken},
      {"a page of 4 GiB", head(v, 4, 0xffffffff), Scan::Broken},
      {"the largest search", search, Scan::Complete},
      {"the largest warm", head(v, 8, searchBound), Scan::NeedMore},
      {"the largest page", page, Scan::NeedMore},
      {"the largest fault", head(v, 7, 1), Scan::NeedMore},
      {"a set-up", encodeSignal(FrameType::SetUp), Scan::Complete},
      {"busy", encodeSignal(FrameType::Busy), Scan::Complete},
  };
  for (const auto& c : cases) EXPECT_EQ(scanFrame(c.bytes).Outcome, c.outcome) << c.name;
}

TEST(KeeperProtocol, APayloadThatBreaksAFieldsBoundOrSpellingIsRefused) {
  const std::string search = encodeSearch({{}, "book", "words"}).substr(frameHeadBytes);
  std::string longType = search;
  longType[keyBytes] = static_cast<char>(maxTypeBytes + 1);
  longType.insert(keyBytes + 1, std::string(maxTypeBytes + 1 - 4, 't'));
  EXPECT_TRUE(decodeSearch(search));
  EXPECT_FALSE(decodeSearch(search.substr(0, search.size() - 1)));
  EXPECT_FALSE(decodeSearch(search + "x"));
  EXPECT_FALSE(decodeSearch(longType)) << "type past its bound";

  // Each field is found where it changes the payload of an empty report; its edit is refused
  // (or taken) with every other byte as it was.
  const auto payloadOf = [](const RequestReport& report) {
    return encodePageHead(report, 0).substr(frameHeadBytes);
  };
  const std::string plain = payloadOf({});
  using Change = void (*)(RequestReport&);
  using Edit = void (*)(std::string & payload, std::size_t at);
  const struct {
    const char* name;
    Change change;
    Edit edit;
    bool taken;
  } cases[] = {
      {"sent of 2", [](RequestReport& r) { r.Sent = true; },
       [](std::string& p, std::size_t at) { p[at] = 2; }, false},
      {"connection reused of 2", [](RequestReport& r) { r.ConnectionReused = true; },
       [](std::string& p, std::size_t at) { p[at] = 2; }, false},
      {"status 999", [](RequestReport& r) { r.Status = 999; },
       [](std::string& p, std::size_t at) { p.replace(at, 2, "\x03\xe7"); }, true},
      {"status 1000", [](RequestReport& r) { r.Status = 999; },
       [](std::string& p, std::size_t at) { p.replace(at, 2, "\x03\xe8"); }, false},
      {"proxy status 1000", [](RequestReport& r) { r.ProxyStatus = 999; },
       [](std::string& p, std::size_t at) { p.replace(at, 2, "\x03\xe8"); }, false},
      {"a cut flag of 2", [](RequestReport& r) { r.BodyCutAt = 0; },
       [](std::string& p, std::size_t at) { p[at] = 2; }, false},
      {"no cut, but a count", [](RequestReport& r) { r.BodyCutAt = 0; },
       [](std::string& p, std::size_t at) { p[at + 8] = 1; }, false},
      {"a time past the largest", [](RequestReport& r) { r.FirstByte = r.FirstByte.max(); },
       [](std::string& p, std::size_t at) { p[at] = static_cast<char>(0x80); }, false},
      {"a body past its bound", [](RequestReport&) {},
       [](std::string& p, std::size_t) {
         p.replace(p.size() - 4, 4,
                   lengthBytes(maxBodyBytes + 1, 4) + std::string(maxBodyBytes + 1, 'b'));
       },
       false},
      {"a body cut short", [](RequestReport&) {}, [](std::string& p, std::size_t) { p.back() = 1; },
       false},
      {"a byte after the body", [](RequestReport&) {},
       [](std::string& p, std::size_t) { p += 'x'; }, false},
      {"the report cut short", [](RequestReport&) {},
       [](std::string& p, std::size_t) { p.resize(p.size() - 5); }, false},
      {"nothing", [](RequestReport&) {}, [](std::string& p, std::size_t) { p.clear(); }, false},
  };
  // A text put in place of the one `change` makes: its first change is its length's low byte.
  const struct {
    const char* name;
    Change change;
    std::size_t size;
    bool taken;
  } texts[] = {
      {"a refused option at its bound", [](RequestReport& r) { r.RefusedOption = "x"; },
       maxOptionBytes, true},
      {"a refused option past its bound", [](RequestReport& r) { r.RefusedOption = "x"; },
       maxOptionBytes + 1, false},
      {"a message past its bound", [](RequestReport& r) { r.Message = "x"; }, maxTextBytes + 1,
       false},
      {"a detail at its bound", [](RequestReport& r) { r.Detail = "x"; }, maxTextBytes, true},
      {"an HTTP version past its bound", [](RequestReport& r) { r.HttpVersion = "x"; },
       maxVersionBytes + 1, false},
  };
  const auto fieldAt = [&](Change change) {
    RequestReport changed;
    change(changed);
    const std::string other = payloadOf(changed);
    return static_cast<std::size_t>(
        std::mismatch(plain.begin(), plain.end(), other.begin(), other.end()).first -
        plain.begin());
  };
  EXPECT_TRUE(decodePage(plain));
  for (const auto& c : cases) {
    std::string payload = plain;
    c.edit(payload, fieldAt(c.change));
    EXPECT_EQ(decodePage(payload).has_value(), c.taken) << c.name;
  }
  for (const auto& c : texts) {
    std::string payload = plain;
    payload.replace(fieldAt(c.change) - 1, 2, lengthBytes(c.size) + std::string(c.size, 'x'));
    EXPECT_EQ(decodePage(payload).has_value(), c.taken) << c.name;
  }
}

TEST(KeeperProtocol, AFaultIsOneKnownFailureWithWordsOfItsOwn) {
  const KeeperFailure failures[] = {KeeperFailure::OutOfMemory, KeeperFailure::OutOfDescriptors,
                                    KeeperFailure::TrustFiles, KeeperFailure::NotBegun};
  std::set<KeeperFault> faults;
  for (const KeeperFailure failure : failures) {
    const std::string frame = encodeFault(failure);
    const ScannedFrame scanned = scanFrame(frame);
    ASSERT_EQ(scanned.Outcome, Scan::Complete);
    EXPECT_EQ(decodeFault(scanned.Payload), failure);
    EXPECT_NE(faultOf(failure), KeeperFault::Broken);
    faults.insert(faultOf(failure));
  }
  EXPECT_EQ(faults.size(), std::size(failures));
  for (const std::string& payload : {""s, "\x00"s, "\x05"s, "\xff"s, "\x01\x01"s})
    EXPECT_FALSE(decodeFault(payload)) << payload.size();
  // The route line tells each fault apart.
  std::set<std::string_view> words;
  for (int fault = 0; fault <= static_cast<int>(KeeperFault::NotBegun); ++fault)
    words.insert(keeperFaultWords(static_cast<KeeperFault>(fault)));
  EXPECT_EQ(words.size(), static_cast<std::size_t>(KeeperFault::NotBegun) + 1);
  EXPECT_EQ(words.count("the keeper failed"), 0u);
}

TEST(KeeperProtocol, OnlyAFailureOfTheKeepersOwnProcessIsToldAsAFault) {
  const struct {
    const char* name;
    int code;
    long status, osError;
    std::optional<KeeperFailure> failure;
  } cases[] = {
      {"an answer", CURLE_OK, 200, 0, std::nullopt},
      {"out of memory", CURLE_OUT_OF_MEMORY, 0, 0, KeeperFailure::OutOfMemory},
      {"out of memory within the answer", CURLE_OUT_OF_MEMORY, 200, 0, KeeperFailure::OutOfMemory},
      {"no handle", CURLE_FAILED_INIT, 0, 0, KeeperFailure::NotBegun},
      {"trust files", CURLE_SSL_CACERT_BADFILE, 0, 0, KeeperFailure::TrustFiles},
      {"a client certificate file", CURLE_SSL_CERTPROBLEM, 0, 0, KeeperFailure::TrustFiles},
      {"out of descriptors", CURLE_COULDNT_CONNECT, 0, EMFILE, KeeperFailure::OutOfDescriptors},
      {"out of local ports", CURLE_COULDNT_CONNECT, 0, EAGAIN, KeeperFailure::OutOfDescriptors},
      {"out of descriptors after the answer began", CURLE_RECV_ERROR, 200, EMFILE, std::nullopt},
      {"the site refused", CURLE_COULDNT_CONNECT, 0, ECONNREFUSED, std::nullopt},
      {"no such name", CURLE_COULDNT_RESOLVE_HOST, 0, 0, std::nullopt},
      {"the site's certificate", CURLE_PEER_FAILED_VERIFICATION, 0, 0, std::nullopt},
      {"the proxy refused", CURLE_COULDNT_CONNECT, 0, 0, std::nullopt},
      {"the bound", CURLE_OPERATION_TIMEDOUT, 0, ETIMEDOUT, std::nullopt},
  };
  for (const auto& c : cases) {
    RequestReport report;
    report.Sent = true;
    report.Code = c.code;
    report.Status = c.status;
    EXPECT_EQ(keepersOwnFailure(report, c.osError), c.failure) << c.name;
  }
}

// What a reader made of an answer: its end, the keeper's set-up, the failure and the body.
struct Heard {
  State Ended = State::Waiting;
  bool SetUp = false;
  std::optional<KeeperFailure> Failure;
  std::string Body;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
  static constexpr const char* names[] = {"Waiting", "Accepted", "Page", "Busy", "Fault", "Broken"};
  out << names[static_cast<int>(heard.Ended)] << (heard.SetUp ? ", set up" : "");
  if (heard.Failure) out << ", failure " << static_cast<int>(*heard.Failure);
  return out << ", body of " << heard.Body.size();
}

Heard endsIn(State ended, bool setUp = false, std::optional<KeeperFailure> failure = {},
             std::string body = {}) {
  return {ended, setUp, failure, std::move(body)};
}

// The answer given to a reader in pieces of `piece` bytes, the last one shorter.
Heard hear(std::string_view answer, std::size_t piece) {
  AnswerReader reader;
  for (std::size_t at = 0; at < answer.size(); at += piece) reader.take(answer.substr(at, piece));
  Heard heard{reader.state(), reader.setUp(), std::nullopt, {}};
  if (reader.state() == State::Fault) heard.Failure = reader.failure();
  if (reader.state() == State::Page) {
    EXPECT_EQ(reader.page()->Report.Status, 200);
    heard.Body = reader.takeBody();
  }
  return heard;
}

TEST(KeeperProtocol, AnAnswerEndsInTheSameStateHoweverItsBytesArrive) {
  const std::string accepted = encodeSignal(FrameType::Accepted);
  const std::string working = encodeSignal(FrameType::Working);
  const std::string setUp = encodeSignal(FrameType::SetUp);
  const std::string busy = encodeSignal(FrameType::Busy);
  RequestReport report;
  report.Status = 200;
  // Bytes that would break the answer, had the body been read as frames.
  const std::string body = busy + "<html>" + accepted + "</html>";
  const std::string page = encodePageHead(report, body.size()) + body;
  std::string brokenPage = page;
  brokenPage[frameHeadBytes] = 2;  // the Sent flag
  std::string oldWorking = working;
  oldWorking[2] = static_cast<char>(protocolVersion - 1);
  const std::string fault = encodeFault(KeeperFailure::OutOfDescriptors);
  const struct {
    const char* name;
    std::string answer;
    Heard heard;
  } cases[] = {
      {"nothing yet", "", endsIn(State::Waiting)},
      {"a head begun", accepted.substr(0, 3), endsIn(State::Waiting)},
      {"accepted", accepted, endsIn(State::Accepted)},
      {"working", accepted + working + working, endsIn(State::Accepted)},
      {"set up, the page begun", accepted + working + setUp + page.substr(0, 40),
       endsIn(State::Accepted, true)},
      {"a page", accepted + page, endsIn(State::Page, false, std::nullopt, body)},
      {"a page after beats", accepted + working + setUp + working + page,
       endsIn(State::Page, true, std::nullopt, body)},
      {"busy", busy, endsIn(State::Busy)},
      {"a fault", accepted + setUp + fault,
       endsIn(State::Fault, true, KeeperFailure::OutOfDescriptors)},
      {"busy after accepted", accepted + busy, endsIn(State::Broken)},
      {"bytes after busy", busy + working, endsIn(State::Broken)},
      {"accepted twice", accepted + working + accepted, endsIn(State::Broken)},
      {"set up twice", accepted + setUp + working + setUp + page, endsIn(State::Broken, true)},
      {"a beat before accepted", working + accepted, endsIn(State::Broken)},
      {"set up before accepted", setUp + accepted, endsIn(State::Broken, true)},
      {"a page before accepted", page, endsIn(State::Broken)},
      {"a fault before accepted", fault, endsIn(State::Broken)},
      {"a fault of an unknown failure", accepted + encodeFault(KeeperFailure{9}),
       endsIn(State::Broken)},
      {"a fault without its failure", accepted + head(protocolVersion, 7, 0),
       endsIn(State::Broken)},
      {"a page whose report breaks a field", accepted + brokenPage, endsIn(State::Broken)},
      {"a frame after the page", accepted + page + working, endsIn(State::Broken)},
      {"a head begun after the page", accepted + page + "R", endsIn(State::Broken)},
      {"a frame after the fault", accepted + fault + working, endsIn(State::Broken)},
      {"a search from the keeper", accepted + encodeSearch({{}, "book", "x"}),
       endsIn(State::Broken)},
      {"a warm from the keeper", accepted + encodeSearch({}, FrameType::Warm),
       endsIn(State::Broken)},
      {"a frame of another version", accepted + oldWorking + page, endsIn(State::Broken)},
      {"bytes that are no frame", accepted + "HTTP/1.1 200 OK\r\n", endsIn(State::Broken)},
  };
  for (const auto& c : cases) {
    // Every size of piece: one byte at a time, a split after each byte, all at once.
    for (std::size_t piece = 1; piece <= std::max<std::size_t>(c.answer.size(), 1); ++piece) {
      const Heard heard = hear(c.answer, piece);
      if (heard != c.heard) {
        ADD_FAILURE() << c.name << " in pieces of " << piece << ": " << heard << ", not "
                      << c.heard;
        break;
      }
    }
  }
}

TEST(KeeperProtocol, AnEndedAnswerTakesNoMoreBytes) {
  const std::string accepted = encodeSignal(FrameType::Accepted);
  const std::string answers[] = {
      encodeSignal(FrameType::Busy),
      accepted + encodeFault(KeeperFailure::TrustFiles),
      accepted + encodePageHead({}, 4) + "body",
      encodeSignal(FrameType::Working),
  };
  for (const std::string& answer : answers) {
    AnswerReader reader;
    const State ended = reader.take(answer);
    ASSERT_TRUE(reader.ended()) << answer.size();
    EXPECT_EQ(reader.take(""), ended);
    EXPECT_EQ(reader.take(accepted.substr(0, 1)), State::Broken);
    EXPECT_EQ(reader.take(answer), State::Broken);
  }
}

TEST(KeeperProtocol, APageOfTheLargestBodyIsTakenWholeAndOneByteMoreIsNot) {
  const std::string accepted = encodeSignal(FrameType::Accepted);
  std::string body(maxBodyBytes, 'b');
  for (std::size_t at = 0; at < body.size(); at += 4099) body[at] = static_cast<char>(at >> 12);
  RequestReport report;
  report.BodyCutAt = maxBodyBytes;
  const std::string answer = accepted + encodePageHead(report, body.size()) + body;
  // In the pieces a socket gives.
  const auto feed = [](AnswerReader& reader, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 65536) reader.take(bytes.substr(at, 65536));
  };
  AnswerReader reader;
  feed(reader, answer);
  ASSERT_EQ(reader.state(), State::Page);
  EXPECT_EQ(reader.page()->Report.KeptBytes, maxBodyBytes);
  EXPECT_EQ(reader.page()->Report.BodyCutAt, std::optional<std::size_t>(maxBodyBytes));
  EXPECT_TRUE(reader.takeBody() == body);
  EXPECT_TRUE(reader.page()->Body.empty());

  AnswerReader past;
  feed(past, accepted + encodePageHead(report, body.size() + 1) + body + "b");
  EXPECT_EQ(past.state(), State::Broken);
}

}  // namespace
}  // namespace keeper
