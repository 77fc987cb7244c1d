/*
 * Plays the part of an HTTP transfer and hands a PageReceiver header lines, body pieces and
 * trailer lines by hand. The order of calls matters: a blank line ends a header, and lines given
 * to onHeaderLine() after the final answer's header count as trailer lines. A false return means
 * that the receiver wants the transfer to end, and what it has kept is then read with takeBody().
 */
#include "net/page_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Small enough for the tests to reach either limit: four lines, or 64 bytes over all lines
// together.
constexpr TrailerBound trailerBound{.Lines = 4, .Bytes = 64};

// For answers that are kept, as the blank line must be accepted too. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void receiveHeader(PageReceiver& receiver, std::string_view status) {
  ASSERT_TRUE(receiver.onHeaderLine(status));
  ASSERT_TRUE(receiver.onHeaderLine("Content-Type: text/html\r\n"));
  ASSERT_TRUE(receiver.onHeaderLine("\r\n"));
}

TEST(PageReceiver, KeepsABodyUpToTheBoundAndThenStops) {
  PageReceiver receiver(10, trailerBound);
  receiveHeader(receiver, "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(receiver.onBodyPiece("12345"));
  EXPECT_FALSE(receiver.bodyCut());
  // Five of the ten bytes are taken, so "6789a" still fits and "bcdef" is dropped; the piece is
  // split, not refused whole.
  EXPECT_FALSE(receiver.onBodyPiece("6789abcdef"));
  EXPECT_TRUE(receiver.bodyCut());
  EXPECT_EQ(receiver.takeBody(), "123456789a");
}

// A body of exactly the bound is whole: it is taken, and only a byte more is cut.
TEST(PageReceiver, ABodyOfExactlyTheBoundIsNotCut) {
  PageReceiver receiver(10, trailerBound);
  receiveHeader(receiver, "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(receiver.onBodyPiece("12345"));
  EXPECT_TRUE(receiver.onBodyPiece("6789a"));
  EXPECT_FALSE(receiver.bodyCut());
  EXPECT_FALSE(receiver.onBodyPiece("b"));
  EXPECT_TRUE(receiver.bodyCut());
  EXPECT_EQ(receiver.takeBody(), "123456789a");
}

TEST(PageReceiver, AnInterimAnswerLeavesNoTrace) {
  PageReceiver receiver(100, trailerBound);
  ASSERT_TRUE(receiver.onHeaderLine("HTTP/1.1 103 Early Hints\r\n"));
  ASSERT_TRUE(receiver.onHeaderLine("Location: /elsewhere\r\n"));
  ASSERT_TRUE(receiver.onHeaderLine("\r\n"));
  // Had the Location of the 103 been remembered, this 307 would count as a redirect and its blank
  // line would be refused.
  receiveHeader(receiver, "HTTP/1.1 307 Temporary Redirect\r\n");
  EXPECT_TRUE(receiver.onBodyPiece("kept"));
  EXPECT_EQ(receiver.takeBody(), "kept");
  EXPECT_EQ(receiver.trailerLines(), 0u);  // the interim header is no trailer
}

TEST(PageReceiver, RefusesARedirectWhenItsHeaderEnds) {
  PageReceiver receiver(100, trailerBound);
  ASSERT_TRUE(receiver.onHeaderLine("HTTP/2 302 \r\n"));
  // The status line alone is accepted; the refusal waits for the blank line, and comes here
  // without any Location.
  EXPECT_FALSE(receiver.onHeaderLine("\r\n"));
  EXPECT_FALSE(receiver.onBodyPiece("moved"));
  EXPECT_EQ(receiver.takeBody(), "");
}

// Lines after the body: the receiver takes them up to the bound, then ends the transfer; the
// page stays whole either way.
TEST(PageReceiver, TakesTrailerLinesUpToTheirBoundAndKeepsThePage) {
  const std::string longest = "T: " + std::string(59, 'x') + "\r\n";  // 64 bytes
  // Both limits include their last unit: the 64-byte line is taken, and one byte more makes 65 and
  // is refused. Five "T:\r\n" lines are only 20 bytes, so there the line limit stops at 4.
  const struct {
    const char* shape;
    std::vector<std::string> lines;
    std::size_t taken;  // the lines taken before the receiver ends the transfer
  } cases[] = {
      {"a few fields and the blank line", {"Checksum: 1\r\n", "Server-Timing: a\r\n", "\r\n"}, 3},
      {"as many lines as the bound", std::vector<std::string>(4, "T:\r\n"), 4},
      {"one line past the bound", std::vector<std::string>(5, "T:\r\n"), 4},
      {"blank lines count as lines", std::vector<std::string>(9, "\r\n"), 4},
      {"one line of the bound's bytes", {longest}, 1},
      {"a byte past the bound", {longest, "\n"}, 1},
      {"one line past the bytes", {"T: " + std::string(60, 'x') + "\r\n"}, 0},
  };
  for (const auto& c : cases) {
    PageReceiver receiver(100, trailerBound);
    receiveHeader(receiver, "HTTP/1.1 200 OK\r\n");
    ASSERT_TRUE(receiver.onBodyPiece("page"));
    std::size_t taken = 0;
    while (taken < c.lines.size() && receiver.onHeaderLine(c.lines[taken])) ++taken;
    EXPECT_EQ(taken, c.taken) << c.shape;
    // The loop ends early only on a refused line, so the flag must be set exactly then; four lines
    // that just fill the bound leave it unset.
    EXPECT_EQ(receiver.trailerBoundReached(), taken < c.lines.size()) << c.shape;
    EXPECT_EQ(receiver.takeBody(), "page") << c.shape;
  }
}

TEST(PageReceiver, TrailerLinesChangeNothingOfTheAnswer) {
  // The three lines below come to 66 bytes, so the 64 of trailerBound would refuse the last of
  // them.
  PageReceiver receiver(100, {.Lines = 4, .Bytes = 1024});
  receiveHeader(receiver, "HTTP/1.1 307 Temporary Redirect\r\n");  // kept: no Location
  ASSERT_TRUE(receiver.onBodyPiece("kept"));
  for (const std::string_view line :
       {"HTTP/1.1 302 Found\r\n", "Location: /elsewhere\r\n", "Content-Encoding: gzip\r\n"})
    EXPECT_TRUE(receiver.onHeaderLine(line)) << line;
  EXPECT_FALSE(receiver.refusedRedirect());
  EXPECT_FALSE(receiver.decodesGzip());
  EXPECT_EQ(receiver.takeBody(), "kept");
}

}  // namespace
