// The character reference states: named and numeric references in text and attribute values.
#include "html/char_refs.h"
#include "html/tokenizer_impl.h"

namespace html {

namespace {

// Beyond U+10FFFF every number means the same, so accumulating stops there.
constexpr uint32_t saturated = 0x110000;

}  // namespace

// Flushing "code points consumed as a character reference" when they stay as they are in
// the input.
void Tokenizer::Impl::flushCharRefInput(size_t from, size_t to) {
  // The choice rests on returnState, not on the current state, so whoever enters these states must
  // have set it to the state that read the '&'.
  if (inAttributeValue()) {
    attributeValue.appendInput(in + from, to - from);
  } else {
    emitInput(from, to - from);
  }
}

// The value is not in the input, so it is copied into the builder's buffer. A view of a local
// array is therefore enough for the caller.
void Tokenizer::Impl::flushCharRefValue(std::string_view value) {
  if (inAttributeValue()) {
    attributeValue.appendCopy(value);
  } else {
    emitCopy(value);
  }
}

void Tokenizer::Impl::characterReferenceState() {
  // The '&' is a single byte and was the last one read, so it lies just before `pos`. This must
  // come before consume(), which moves `pos`.
  charRefStart = pos - 1;
  const int c = consume();
  if (isAlphanumeric(c)) {
    reconsume(S::NamedCharacterReference);
  } else if (c == '#') {
    state = S::NumericCharacterReference;
  } else {
    // Only the '&' is text by now. The character after it goes back, since it may mean something
    // to the return state, such as a '<' or a closing quote.
    flushCharRefInput(charRefStart, charRefStart + 1);
    reconsume(returnState);
  }
}

void Tokenizer::Impl::namedCharacterReferenceState() {
  // The match looks ahead from the first letter without moving `pos`, so on a failed match the
  // letters are still there for the ambiguous ampersand state.
  const NamedCharRefMatch match = matchNamedCharRef({in + pos, end - pos});
  if (match.length == 0) {
    flushCharRefInput(charRefStart, charRefStart + 1);
    state = S::AmbiguousAmpersand;
    return;
  }
  pos += match.length;
  // For compatibility, "&amp=" and "&ampx" in an attribute value stay as they are.
  if (inAttributeValue() && !match.endsWithSemicolon && pos < end &&
      (in[pos] == '=' || isAlphanumeric(static_cast<unsigned char>(in[pos])))) {
    // For "&ampx" this flushes "&amp", and the return state reads the 'x'.
    flushCharRefInput(charRefStart, pos);
  } else {
    flushCharRefValue(match.value);
  }
  state = returnState;
}

void Tokenizer::Impl::ambiguousAmpersandState() {
  const int c = consume();
  if (isAlphanumeric(c)) {
    // Letters and digits are one byte each, so the current one is exactly the byte before `pos`.
    flushCharRefInput(pos - 1, pos);
  } else {
    reconsume(returnState);
  }
}

void Tokenizer::Impl::numericCharacterReferenceState() {
  charRefCode = 0;
  const int c = consume();
  if (c == 'x' || c == 'X') {
    state = S::HexadecimalCharacterReferenceStart;
  } else {
    reconsume(S::DecimalCharacterReferenceStart);
  }
}

void Tokenizer::Impl::hexadecimalCharacterReferenceStartState() {
  const int c = consume();
  if (ascii::hexValue(c) >= 0) {
    reconsume(S::HexadecimalCharacterReference);
  } else {
    // For "&#xg" this flushes "&#x" and gives back the 'g'. At the end of the input the width is
    // 0, so the range still ends correctly.
    flushCharRefInput(charRefStart, currentPos());
    reconsume(returnState);
  }
}

void Tokenizer::Impl::decimalCharacterReferenceStartState() {
  const int c = consume();
  if (isDigit(c)) {
    reconsume(S::DecimalCharacterReference);
  } else {
    flushCharRefInput(charRefStart, currentPos());
    reconsume(returnState);
  }
}

void Tokenizer::Impl::hexadecimalCharacterReferenceState() {
  int c = consume();
  for (int digit = ascii::hexValue(c); digit >= 0; digit = ascii::hexValue(c = consume())) {
    HTML_COUNT_WORK(tokenizer, 1);
    // Clamping after each digit also prevents overflow: 0x110000 * 16 + 15 is 0x110000F, well
    // within 32 bits. "&#x41;" gives 4, then 4 * 16 + 1 = 65.
    charRefCode = std::min(charRefCode * 16 + static_cast<uint32_t>(digit), saturated);
  }
  if (c == ';') {
    state = S::NumericCharacterReferenceEnd;
  } else {
    // The semicolon is optional: another character ends the number too, but is left for the return
    // state.
    reconsume(S::NumericCharacterReferenceEnd);
  }
}

void Tokenizer::Impl::decimalCharacterReferenceState() {
  int c = consume();
  for (; isDigit(c); c = consume()) {
    HTML_COUNT_WORK(tokenizer, 1);
    charRefCode = std::min(charRefCode * 10 + static_cast<uint32_t>(c - '0'), saturated);
  }
  if (c == ';') {
    state = S::NumericCharacterReferenceEnd;
  } else {
    reconsume(S::NumericCharacterReferenceEnd);
  }
}

// Consumes nothing: the digit states have already dealt with the character that ended the number.
void Tokenizer::Impl::numericCharacterReferenceEndState() {
  char utf8[4];
  const size_t length = encodeUtf8(numericCharRefCodePoint(charRefCode), utf8);
  flushCharRefValue({utf8, length});
  state = returnState;
}

}  // namespace html
