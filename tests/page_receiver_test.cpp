#include "net/page_receiver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void receiveHeader(PageReceiver& receiver, std::string_view status) {
  ASSERT_TRUE(receiver.onHeaderLine(status));
  ASSERT_TRUE(receiver.onHeaderLine("Content-Type: text/html\r\n"));
  ASSERT_TRUE(receiver.onHeaderLine("\r\n"));
}

TEST(PageReceiver, KeepsABodyUpToTheBoundAndThenStops) {
  PageReceiver receiver(10);
  receiveHeader(receiver, "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(receiver.onBodyPiece("12345"));
  EXPECT_FALSE(receiver.onBodyPiece("6789abcdef"));
  EXPECT_EQ(receiver.takeBody(), "123456789a");
}

TEST(PageReceiver, AnInterimAnswerLeavesNoTrace) {
  PageReceiver receiver(100);
  ASSERT_TRUE(receiver.onHeaderLine("HTTP/1.1 103 Early Hints\r\n"));
  ASSERT_TRUE(receiver.onHeaderLine("Location: /elsewhere\r\n"));
  ASSERT_TRUE(receiver.onHeaderLine("\r\n"));
  receiveHeader(receiver, "HTTP/1.1 307 Temporary Redirect\r\n");
  EXPECT_TRUE(receiver.onBodyPiece("kept"));
  EXPECT_EQ(receiver.takeBody(), "kept");
}

TEST(PageReceiver, RefusesARedirectWhenItsHeaderEnds) {
  PageReceiver receiver(100);
  ASSERT_TRUE(receiver.onHeaderLine("HTTP/2 302 \r\n"));
  EXPECT_FALSE(receiver.onHeaderLine("\r\n"));
  EXPECT_FALSE(receiver.onBodyPiece("moved"));
  EXPECT_EQ(receiver.takeBody(), "");
}

}  // namespace
