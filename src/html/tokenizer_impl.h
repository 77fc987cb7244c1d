// The tokenizer's state machine, shared by the files that implement its states.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "html/arena.h"
#include "html/tokenizer.h"
#include "html/work_count.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace html {

// A string that points into the input while its pieces are contiguous there and moves into a
// reused buffer as soon as one is not.
class StringBuilder {
 public:
  // The buffer keeps its bytes: they are only read once moveToBuffer() has replaced them.
  void clear() {
    start_ = nullptr;
    size_ = 0;
    copied_ = false;
  }
  bool empty() const { return copied_ ? buffer_.empty() : size_ == 0; }
  // appendInput() on a string just cleared.
  void assignInput(const char* bytes, size_t count) {
    start_ = bytes;
    size_ = count;
  }
  // A run that starts the string or continues it in the input stays a view into the input.
  void appendInput(const char* bytes, size_t count) {
    if (!copied_) {
      if (size_ == 0) {
        start_ = bytes;
        size_ = count;
        return;
      }
      if (start_ + size_ == bytes) {
        size_ += count;
        return;
      }
    }
    appendInputCopy(bytes, count);
  }
  void appendCopy(std::string_view text) {
    if (!copied_) moveToBuffer();
    HTML_COUNT_WORK(tokenizer, text.size());
    buffer_.append(text);
  }
  void appendCopy(char c) {
    if (!copied_) moveToBuffer();
    buffer_.push_back(c);
  }
  std::string_view view() const {
    return copied_ ? std::string_view(buffer_) : std::string_view(start_, size_);
  }
  // The string as it stays valid for the arena's life.
  std::string_view keep(Arena& arena) const {
    return copied_ ? keepCopy(arena) : std::string_view(start_, size_);
  }

 private:
  // Out of line, so that the inline callers stay small (noinline: bench/parser_instructions,
  // search_page, 1.7 % and 2.1 % more instructions without with GCC, 2.2 % and none with clang).
  [[gnu::noinline]] std::string_view keepCopy(Arena& arena) const { return arena.copy(buffer_); }
  [[gnu::noinline]] void appendInputCopy(const char* bytes, size_t count) {
    if (!copied_) moveToBuffer();
    HTML_COUNT_WORK(tokenizer, count);
    buffer_.append(bytes, count);
  }
  void moveToBuffer() {
    HTML_COUNT_WORK(tokenizer, size_);
    buffer_.assign(start_ ? start_ : "", size_);
    copied_ = true;
  }

  const char* start_ = nullptr;
  size_t size_ = 0;
  bool copied_ = false;
  std::string buffer_;
};

// Bytes at which a run of plain characters ends.
using ByteSet = std::array<bool, 256>;

// The index in memory order of the first byte whose bit 7 is set in `marks`, a word read from
// memory.
inline size_t firstMarkedByte(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(marks)) / 8;
  }
}

struct Tokenizer::Impl {
  using S = State;

  static constexpr int eof = -1;
  static constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

  Impl(std::string_view input, Arena& arena) : in(input.data()), end(input.size()), arena(arena) {}

  Token& next();
  Token& nextFromInput();
  inline void step();

  // Input.
  int consume() {
    if (pos >= end) {
      lastWidth = 0;
      return eof;
    }
    const auto c = static_cast<unsigned char>(in[pos]);
    if (c == '\r') {
      lastWidth = (pos + 1 < end && in[pos + 1] == '\n') ? 2 : 1;
      pos += lastWidth;
      return '\n';
    }
    lastWidth = 1;
    ++pos;
    return c;
  }
  void reconsume(S into) {
    pos -= lastWidth;
    state = into;
  }
  // Where the current input character starts.
  size_t currentPos() const { return pos - lastWidth; }
  // The length of the run of bytes from `pos` that holds none of the (at most four) `stops`,
  // read sixteen bytes at a time where the machine compares them at once, else eight.
  template <char... stops>
  size_t runUntil() const {
    static_assert(sizeof...(stops) <= 4);
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highBits = 0x8080808080808080;
    // Marks (sets bit 7 of) the bytes of `word` equal to `byte`. A byte after a marked one may
    // be marked falsely, the first mark never is.
    auto marks = [](uint64_t word, char byte) {
      const uint64_t x = word ^ (ones * static_cast<unsigned char>(byte));
      return (x - ones) & ~x & highBits;
    };
    size_t at = pos;
    // Sixteen bytes at a time: parser_bench Ours/longest_text takes a sixth of the time and
    // Ours/search_page 4 % less than with eight alone (x86-64, SSE2; NEON is the same for arm64).
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
      HTML_COUNT_WORK(tokenizer, 1);
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      const __m128i found = (_mm_cmpeq_epi8(block, _mm_set1_epi8(stops)) | ...);
      if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)); mask != 0) {
        return at + static_cast<size_t>(std::countr_zero(mask)) - pos;
      }
    }
#elif defined(__ARM_NEON)
    for (; end - at >= 16; at += 16) {
      HTML_COUNT_WORK(tokenizer, 1);
      const uint8x16_t block = vld1q_u8(reinterpret_cast<const uint8_t*>(in + at));
      const uint8x16_t found = (vceqq_u8(block, vdupq_n_u8(static_cast<uint8_t>(stops))) | ...);
      // Four bits per byte, in memory order.
      const uint64_t mask =
          vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(found), 4)), 0);
      if (mask != 0) return at + static_cast<size_t>(std::countr_zero(mask)) / 4 - pos;
    }
#endif
    for (; end - at >= 8; at += 8) {
      HTML_COUNT_WORK(tokenizer, 1);
      uint64_t word;
      std::memcpy(&word, in + at, 8);
      if (const uint64_t found = (marks(word, stops) | ...); found != 0) {
        return at + firstMarkedByte(found) - pos;
      }
    }
    for (; at < end && ((in[at] != stops) && ...); ++at) HTML_COUNT_WORK(tokenizer, 1);
    return at - pos;
  }
  // The same for sets with ranges in them, for short runs such as names.
  size_t runUntil(const ByteSet& stops) const {
    size_t at = pos;
    for (; at < end && !stops[static_cast<unsigned char>(in[at])]; ++at) {
      HTML_COUNT_WORK(tokenizer, 1);
    }
    return at - pos;
  }
  // Moves past a run that runUntil() measured, appending it.
  void appendRun(StringBuilder& to, size_t run) {
    if (run == 0) return;
    to.appendInput(in + pos, run);
    pos += run;
  }
  void emitRun(size_t run) {
    if (run == 0) return;
    emitInput(pos, run);
    pos += run;
  }
  // Appends the character consume() returned: the input byte itself unless it stood for a CR.
  void append(StringBuilder& to, int c) {
    if (in[pos - 1] == static_cast<char>(c)) {
      to.appendInput(in + pos - 1, 1);
    } else {
      to.appendCopy(static_cast<char>(c));
    }
  }
  void appendLowered(StringBuilder& to, int c) {
    if (ascii::isUpper(c)) {
      to.appendCopy(ascii::toLower(static_cast<char>(c)));
    } else {
      append(to, c);
    }
  }
  // Appends the `count` input bytes before the current character.
  void appendPrevious(StringBuilder& to, size_t count) {
    to.appendInput(in + currentPos() - count, count);
  }
  bool lookingAt(std::string_view text, bool ignoreCase) const;

  // Character tokens.
  void emitCurrent(int c) {
    if (textIsNul) flushText();
    append(text, c);
  }
  void emitInput(size_t from, size_t count) {
    if (textIsNul) flushText();
    text.appendInput(in + from, count);
  }
  void emitCopy(std::string_view bytes) {
    if (textIsNul) flushText();
    text.appendCopy(bytes);
  }
  void emitNul() {
    if (!textIsNul) flushText();
    textIsNul = true;
    text.appendInput(in + pos - 1, 1);
  }
  void emitLessThanSign() {
    emitInput(lessThanPos, 1);
  }
  // The "</" and the tag name letters read since the last '<'.
  void emitSinceLessThanSign() {
    emitInput(lessThanPos, currentPos() - lessThanPos);
  }
  void flushText();
  void emitEof();

  // Tags.
  void createTag(bool endTag) {
    tagIsEnd = endTag;
    selfClosing = false;
    tagName.clear();
    attributes.clear();
    if (!attributeSlots.empty()) attributeSlots.clear();
    attributeOpen = false;
  }
  void startAttribute();
  void finishAttribute() {
    if (attributeOpen) keepAttribute();
  }
  void keepAttribute();
  bool isDuplicateAttribute(std::string_view name);
  void indexAttributes();
  size_t findAttributeSlot(std::string_view name) const;
  void emitTag();
  void emitTagInline();
  void readTag();
  bool isAppropriateEndTag() const {
    return !lastStartTagName.empty() && tagName.view() == lastStartTagName;
  }

  // Comments, processing instructions and doctypes.
  void createComment() {
    commentData.clear();
  }
  void emitComment();
  void emitCommentAtEof();
  void convertTemporaryBufferToComment();
  std::string_view processingInstructionTemporaryBuffer() const;
  void emitProcessingInstruction();
  void createDoctype();
  void emitDoctype();
  void emitDoctypeAtEof();
  void emitDoctypeEarly();
  bool openDoctypeIdentifier(int c, bool& hasIdentifier, S doubleQuoted, S singleQuoted);
  void beforeDoctypeIdentifierState(bool& hasIdentifier, S doubleQuoted, S singleQuoted);

  // Character references.
  bool inAttributeValue() const {
    return returnState == S::AttributeValueDoubleQuoted ||
           returnState == S::AttributeValueSingleQuoted || returnState == S::AttributeValueUnquoted;
  }
  void flushCharRefInput(size_t from, size_t to);
  void flushCharRefValue(std::string_view value);

  // One function per state of the HTML Standard, and the helpers that states share.
#define HTML_TOKENIZER_STATE_DECLARATION(name, function, dispatch) \
  HTML_TOKENIZER_STATE_SPECIFIER_##dispatch void function();
  HTML_TOKENIZER_STATES(HTML_TOKENIZER_STATE_DECLARATION)
#undef HTML_TOKENIZER_STATE_DECLARATION
  void rawTextUntilLessThanSign(S lessThanSign);
  void lessThanSignState(S text, S endTagOpen);
  void endTagOpenState(S text, S endTagName);
  void endTagNameState(S text);
  inline void attributeValueQuotedState(char quote);
  void doctypeIdentifierQuotedState(StringBuilder& identifier, char quote, S after);

  const char* in;
  size_t pos = 0;
  size_t end;
  size_t lastWidth = 0;  // bytes the current input character took: 2 for CR LF, 0 at the end
  Arena& arena;
  S state = S::Data;
  S returnState = S::Data;
  bool inForeignContent = false;
  bool eofEmitted = false;
  std::string_view lastStartTagName;

  // Tokens ready for next(): at most the pending text and one other token.
  std::array<Token, 3> ready;
  uint8_t readyHead = 0;
  uint8_t readyTail = 0;
  // The next slot of the queue, emptied, for a token of that kind. The doctype fields are left
  // as they were: only a doctype token has them, and emitDoctype() sets them all.
  Token& push(TokenKind kind) {
    Token& token = ready[readyTail++];
    token.kind = kind;
    token.name = {};
    token.data = {};
    token.attributes = {};
    token.selfClosing = false;
    return token;
  }

  StringBuilder text;
  bool textIsNul = false;  // the pending text is a run of U+0000
  size_t lessThanPos = 0;  // where the last '<' of text content is

  bool tagIsEnd = false;
  bool selfClosing = false;
  StringBuilder tagName;
  std::vector<TokenAttribute> attributes;
  // For tags with many attributes: index + 1 into `attributes` by name, 0 for an empty slot.
  std::vector<uint32_t> attributeSlots;
  bool attributeOpen = false;
  StringBuilder attributeName;
  StringBuilder attributeValue;

  StringBuilder commentData;

  std::string_view processingInstructionTarget;
  StringBuilder processingInstructionData;

  StringBuilder doctypeName;
  StringBuilder publicId;
  StringBuilder systemId;
  bool forceQuirks = false;
  bool hasDoctypeName = false;
  bool hasPublicId = false;
  bool hasSystemId = false;

  std::string temporaryBuffer;  // the double escape states' tag name
  size_t charRefStart = 0;      // where the '&' is
  uint32_t charRefCode = 0;
};

using ascii::isAlpha;
using ascii::isAlphanumeric;
using ascii::isDigit;
inline bool isWhitespace(int c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}

}  // namespace html
