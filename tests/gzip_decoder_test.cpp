/*
 * Feeds GzipDecoder streams made here with zlib and checks both its return value and its output.
 * Text decoded before damage, junk or the limit stays in the output even though decode returns
 * false.
 */
#include "net/gzip_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Adding 16 to MAX_WBITS asks zlib for a gzip header and trailer. deflateBound needs the stream
// already set up, and the room it gives lets a single deflate call with Z_FINISH write everything.
std::string gzipOf(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string sampleText() {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "row " + std::to_string(i) + "\n";
  return text;
}

// Far above the 488,890 bytes of sampleText, so the limit plays no part in these tests.
constexpr std::size_t noLimit = std::size_t{1} << 30;

TEST(GzipDecoder, DecodesAStreamFedInPiecesOfAnySize) {
  const std::string text = sampleText();
  const std::string coded = gzipOf(text);
  // One byte at a time splits even the header and trailer across calls, so the decoder has to
  // carry its state over.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16384}}) {
    GzipDecoder decoder;
    std::string out;
    for (std::size_t at = 0; at < coded.size(); at += piece) {
      ASSERT_TRUE(decoder.decode(std::string_view(coded).substr(at, piece), out, noLimit));
    }
    EXPECT_EQ(out, text) << piece;
  }
}

TEST(GzipDecoder, DecodesMembersOneAfterAnother) {
  GzipDecoder decoder;
  std::string out;
  EXPECT_TRUE(decoder.decode(gzipOf("first ") + gzipOf("second"), out, noLimit));
  EXPECT_EQ(out, "first second");
}

TEST(GzipDecoder, KeepsWhatCameBeforeDamage) {
  const std::string text = sampleText();
  std::string coded = gzipOf(text);
  coded.replace(coded.size() / 2, 32, 32, '\xff');
  GzipDecoder decoder;
  std::string out;
  EXPECT_FALSE(decoder.decode(coded, out, noLimit));
  ASSERT_GT(out.size(), 1000u);
  EXPECT_EQ(out.substr(0, 1000), text.substr(0, 1000));
  // A failure is final: the same decoder refuses later input too.
  EXPECT_FALSE(decoder.decode("more", out, noLimit));
}

TEST(GzipDecoder, RefusesWhatIsNotGzipAndTrailingJunk) {
  GzipDecoder plain;
  std::string out;
  EXPECT_FALSE(plain.decode("<html>not compressed</html>", out, noLimit));
  EXPECT_EQ(out, "");
  GzipDecoder trailing;
  // The member before the junk is complete, so its text is kept although the call fails.
  EXPECT_FALSE(trailing.decode(gzipOf("page") + "junk", out, noLimit));
  EXPECT_EQ(out, "page");
}

TEST(GzipDecoder, StopsAtTheLimit) {
  const std::string bomb = gzipOf(std::string(10'000'000, 'a'));
  GzipDecoder decoder;
  std::string out;
  EXPECT_FALSE(decoder.decode(bomb, out, 1'000'000));
  EXPECT_EQ(out, std::string(1'000'000, 'a'));
}

}  // namespace
