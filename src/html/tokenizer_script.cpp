// The end tag states of RCDATA, RAWTEXT and script data, and script data's escape states.
#include <string_view>

#include "html/tokenizer_impl.h"

namespace html {

void Tokenizer::Impl::lessThanSignState(S textState, S endTagOpen) {
  const int c = consume();
  if (c == '/') {
    state = endTagOpen;
  } else {
    emitLessThanSign();
    reconsume(textState);
  }
}

void Tokenizer::Impl::endTagOpenState(S textState, S endTagName) {
  const int c = consume();
  if (isAlpha(c)) {
    createTag(true);
    reconsume(endTagName);
  } else {
    emitSinceLessThanSign();
    reconsume(textState);
  }
}

void Tokenizer::Impl::endTagNameState(S textState) {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      if (isAppropriateEndTag()) {
        state = S::BeforeAttributeName;
        return;
      }
      break;
    case '/':
      if (isAppropriateEndTag()) {
        state = S::SelfClosingStartTag;
        return;
      }
      break;
    case '>':
      if (isAppropriateEndTag()) {
        state = S::Data;
        emitTag();
        return;
      }
      break;
    default:
      if (isAlpha(c)) {
        appendLowered(tagName, c);
        return;
      }
  }
  // Not an end tag after all: the "</" and the letters are text. They are ASCII, so they are
  // exactly the input bytes since the '<'.
  emitSinceLessThanSign();
  reconsume(textState);
}

// The end tag states of each text state: the three above, with that state's own states.
void Tokenizer::Impl::rcdataLessThanSignState() {
  lessThanSignState(S::Rcdata, S::RcdataEndTagOpen);
}
void Tokenizer::Impl::rcdataEndTagOpenState() {
  endTagOpenState(S::Rcdata, S::RcdataEndTagName);
}
void Tokenizer::Impl::rcdataEndTagNameState() {
  endTagNameState(S::Rcdata);
}
void Tokenizer::Impl::rawtextLessThanSignState() {
  lessThanSignState(S::Rawtext, S::RawtextEndTagOpen);
}
void Tokenizer::Impl::rawtextEndTagOpenState() {
  endTagOpenState(S::Rawtext, S::RawtextEndTagName);
}
void Tokenizer::Impl::rawtextEndTagNameState() {
  endTagNameState(S::Rawtext);
}
void Tokenizer::Impl::scriptDataEndTagOpenState() {
  endTagOpenState(S::ScriptData, S::ScriptDataEndTagName);
}
void Tokenizer::Impl::scriptDataEndTagNameState() {
  endTagNameState(S::ScriptData);
}
void Tokenizer::Impl::scriptDataEscapedEndTagOpenState() {
  endTagOpenState(S::ScriptDataEscaped, S::ScriptDataEscapedEndTagName);
}
void Tokenizer::Impl::scriptDataEscapedEndTagNameState() {
  endTagNameState(S::ScriptDataEscaped);
}

void Tokenizer::Impl::scriptDataLessThanSignState() {
  const int c = consume();
  switch (c) {
    case '/':
      state = S::ScriptDataEndTagOpen;
      break;
    case '!':
      state = S::ScriptDataEscapeStart;
      emitInput(lessThanPos, 2);
      break;
    default:
      emitLessThanSign();
      reconsume(S::ScriptData);
  }
}

void Tokenizer::Impl::scriptDataEscapeStartState() {
  const int c = consume();
  if (c == '-') {
    state = S::ScriptDataEscapeStartDash;
    emitCurrent(c);
  } else {
    reconsume(S::ScriptData);
  }
}

void Tokenizer::Impl::scriptDataEscapeStartDashState() {
  const int c = consume();
  if (c == '-') {
    state = S::ScriptDataEscapedDashDash;
    emitCurrent(c);
  } else {
    reconsume(S::ScriptData);
  }
}

void Tokenizer::Impl::scriptDataEscapedState() {
  emitRun(runUntil<'-', '<', '\r', '\0'>());
  const int c = consume();
  switch (c) {
    case '-':
      state = S::ScriptDataEscapedDash;
      emitCurrent(c);
      break;
    case '<':
      lessThanPos = pos - 1;
      state = S::ScriptDataEscapedLessThanSign;
      break;
    case '\0':
      emitCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      emitCurrent(c);
  }
}

void Tokenizer::Impl::scriptDataEscapedDashState() {
  const int c = consume();
  switch (c) {
    case '-':
      state = S::ScriptDataEscapedDashDash;
      emitCurrent(c);
      break;
    case '<':
      lessThanPos = pos - 1;
      state = S::ScriptDataEscapedLessThanSign;
      break;
    case '\0':
      state = S::ScriptDataEscaped;
      emitCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      state = S::ScriptDataEscaped;
      emitCurrent(c);
  }
}

void Tokenizer::Impl::scriptDataEscapedDashDashState() {
  const int c = consume();
  switch (c) {
    case '-':
      emitCurrent(c);
      break;
    case '<':
      lessThanPos = pos - 1;
      state = S::ScriptDataEscapedLessThanSign;
      break;
    case '>':
      state = S::ScriptData;
      emitCurrent(c);
      break;
    case '\0':
      state = S::ScriptDataEscaped;
      emitCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      state = S::ScriptDataEscaped;
      emitCurrent(c);
  }
}

void Tokenizer::Impl::scriptDataEscapedLessThanSignState() {
  const int c = consume();
  if (c == '/') {
    state = S::ScriptDataEscapedEndTagOpen;
  } else if (isAlpha(c)) {
    temporaryBuffer.clear();
    emitLessThanSign();
    reconsume(S::ScriptDataDoubleEscapeStart);
  } else {
    emitLessThanSign();
    reconsume(S::ScriptDataEscaped);
  }
}

void Tokenizer::Impl::scriptDataDoubleEscapeStartState() {
  const int c = consume();
  if (isWhitespace(c) || c == '/' || c == '>') {
    state = temporaryBuffer == "script" ? S::ScriptDataDoubleEscaped : S::ScriptDataEscaped;
    emitCurrent(c);
  } else if (isAlpha(c)) {
    // Only "script" matters, so a longer name is kept at one letter too many.
    if (temporaryBuffer.size() <= 6) temporaryBuffer.push_back(static_cast<char>(c | 0x20));
    emitCurrent(c);
  } else {
    reconsume(S::ScriptDataEscaped);
  }
}

void Tokenizer::Impl::scriptDataDoubleEscapedState() {
  emitRun(runUntil<'-', '<', '\r', '\0'>());
  const int c = consume();
  switch (c) {
    case '-':
      state = S::ScriptDataDoubleEscapedDash;
      emitCurrent(c);
      break;
    case '<':
      state = S::ScriptDataDoubleEscapedLessThanSign;
      emitCurrent(c);
      break;
    case '\0':
      emitCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      emitCurrent(c);
  }
}

void Tokenizer::Impl::scriptDataDoubleEscapedDashState() {
  const int c = consume();
  switch (c) {
    case '-':
      state = S::ScriptDataDoubleEscapedDashDash;
      emitCurrent(c);
      break;
    case '<':
      state = S::ScriptDataDoubleEscapedLessThanSign;
      emitCurrent(c);
      break;
    case '\0':
      state = S::ScriptDataDoubleEscaped;
      emitCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      state = S::ScriptDataDoubleEscaped;
      emitCurrent(c);
  }
}

void Tokenizer::Impl::scriptDataDoubleEscapedDashDashState() {
  const int c = consume();
  switch (c) {
    case '-':
      emitCurrent(c);
      break;
    case '<':
      state = S::ScriptDataDoubleEscapedLessThanSign;
      emitCurrent(c);
      break;
    case '>':
      state = S::ScriptData;
      emitCurrent(c);
      break;
    case '\0':
      state = S::ScriptDataDoubleEscaped;
      emitCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      state = S::ScriptDataDoubleEscaped;
      emitCurrent(c);
  }
}

void Tokenizer::Impl::scriptDataDoubleEscapedLessThanSignState() {
  const int c = consume();
  if (c == '/') {
    temporaryBuffer.clear();
    state = S::ScriptDataDoubleEscapeEnd;
    emitCurrent(c);
  } else {
    reconsume(S::ScriptDataDoubleEscaped);
  }
}

void Tokenizer::Impl::scriptDataDoubleEscapeEndState() {
  const int c = consume();
  if (isWhitespace(c) || c == '/' || c == '>') {
    state = temporaryBuffer == "script" ? S::ScriptDataEscaped : S::ScriptDataDoubleEscaped;
    emitCurrent(c);
  } else if (isAlpha(c)) {
    // Only "script" matters, so a longer name is kept at one letter too many.
    if (temporaryBuffer.size() <= 6) temporaryBuffer.push_back(static_cast<char>(c | 0x20));
    emitCurrent(c);
  } else {
    reconsume(S::ScriptDataDoubleEscaped);
  }
}

}  // namespace html
