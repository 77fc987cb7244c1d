// The doctype states.
#include "html/tokenizer_impl.h"

namespace html {

void Tokenizer::Impl::createDoctype() {
  doctypeName.clear();
  publicId.clear();
  systemId.clear();
  forceQuirks = false;
  hasDoctypeName = false;
  hasPublicId = false;
  hasSystemId = false;
}

void Tokenizer::Impl::emitDoctype() {
  flushText();
  Token& token = push(TokenKind::Doctype);
  token.name = doctypeName.keep(arena);
  token.forceQuirks = forceQuirks;
  token.hasName = hasDoctypeName;
  token.hasPublicId = hasPublicId;
  token.hasSystemId = hasSystemId;
  token.publicId = publicId.keep(arena);
  token.systemId = systemId.keep(arena);
}

void Tokenizer::Impl::emitDoctypeAtEof() {
  forceQuirks = true;
  emitDoctype();
  emitEof();
}

// A doctype that a '>' ends before it is complete.
void Tokenizer::Impl::emitDoctypeEarly() {
  forceQuirks = true;
  state = S::Data;
  emitDoctype();
}

void Tokenizer::Impl::doctypeState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      state = S::BeforeDoctypeName;
      break;
    case eof:
      createDoctype();
      emitDoctypeAtEof();
      break;
    default:
      reconsume(S::BeforeDoctypeName);
  }
}

void Tokenizer::Impl::beforeDoctypeNameState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      break;
    case '>':
      createDoctype();
      emitDoctypeEarly();
      break;
    case eof:
      createDoctype();
      emitDoctypeAtEof();
      break;
    case '\0':
      createDoctype();
      hasDoctypeName = true;
      doctypeName.appendCopy(replacementCharacter);
      state = S::DoctypeName;
      break;
    default:
      createDoctype();
      hasDoctypeName = true;
      appendLowered(doctypeName, c);
      state = S::DoctypeName;
  }
}

void Tokenizer::Impl::doctypeNameState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      state = S::AfterDoctypeName;
      break;
    case '>':
      state = S::Data;
      emitDoctype();
      break;
    case '\0':
      doctypeName.appendCopy(replacementCharacter);
      break;
    case eof:
      emitDoctypeAtEof();
      break;
    default:
      appendLowered(doctypeName, c);
  }
}

void Tokenizer::Impl::afterDoctypeNameState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      break;
    case '>':
      state = S::Data;
      emitDoctype();
      break;
    case eof:
      emitDoctypeAtEof();
      break;
    default:
      reconsume(state);
      if (lookingAt("public", true)) {
        pos += 6;
        state = S::AfterDoctypePublicKeyword;
      } else if (lookingAt("system", true)) {
        pos += 6;
        state = S::AfterDoctypeSystemKeyword;
      } else {
        forceQuirks = true;
        state = S::BogusDoctype;
      }
  }
}

// The next state treats every character as this one would, whitespace included.
void Tokenizer::Impl::afterDoctypePublicKeywordState() {
  state = S::BeforeDoctypePublicIdentifier;
}

bool Tokenizer::Impl::openDoctypeIdentifier(int c, bool& hasIdentifier, S doubleQuoted,
                                            S singleQuoted) {
  if (c != '"' && c != '\'') return false;
  hasIdentifier = true;
  state = c == '"' ? doubleQuoted : singleQuoted;
  return true;
}

void Tokenizer::Impl::beforeDoctypeIdentifierState(bool& hasIdentifier, S doubleQuoted,
                                                   S singleQuoted) {
  const int c = consume();
  if (isWhitespace(c) || openDoctypeIdentifier(c, hasIdentifier, doubleQuoted, singleQuoted)) {
    return;
  }
  switch (c) {
    case '>':
      emitDoctypeEarly();
      break;
    case eof:
      emitDoctypeAtEof();
      break;
    default:
      forceQuirks = true;
      reconsume(S::BogusDoctype);
  }
}

void Tokenizer::Impl::beforeDoctypePublicIdentifierState() {
  beforeDoctypeIdentifierState(hasPublicId, S::DoctypePublicIdentifierDoubleQuoted,
                               S::DoctypePublicIdentifierSingleQuoted);
}

void Tokenizer::Impl::doctypeIdentifierQuotedState(StringBuilder& identifier, char quote, S after) {
  const int c = consume();
  if (c == quote) {
    state = after;
    return;
  }
  switch (c) {
    case '\0':
      identifier.appendCopy(replacementCharacter);
      break;
    case '>':
      emitDoctypeEarly();
      break;
    case eof:
      emitDoctypeAtEof();
      break;
    default:
      append(identifier, c);
  }
}

void Tokenizer::Impl::doctypePublicIdentifierDoubleQuotedState() {
  doctypeIdentifierQuotedState(publicId, '"', S::AfterDoctypePublicIdentifier);
}
void Tokenizer::Impl::doctypePublicIdentifierSingleQuotedState() {
  doctypeIdentifierQuotedState(publicId, '\'', S::AfterDoctypePublicIdentifier);
}
void Tokenizer::Impl::doctypeSystemIdentifierDoubleQuotedState() {
  doctypeIdentifierQuotedState(systemId, '"', S::AfterDoctypeSystemIdentifier);
}
void Tokenizer::Impl::doctypeSystemIdentifierSingleQuotedState() {
  doctypeIdentifierQuotedState(systemId, '\'', S::AfterDoctypeSystemIdentifier);
}

// The next state treats every character as this one would, whitespace included.
void Tokenizer::Impl::afterDoctypePublicIdentifierState() {
  state = S::BetweenDoctypePublicAndSystemIdentifiers;
}

void Tokenizer::Impl::betweenDoctypePublicAndSystemIdentifiersState() {
  const int c = consume();
  if (isWhitespace(c) ||
      openDoctypeIdentifier(c, hasSystemId, S::DoctypeSystemIdentifierDoubleQuoted,
                            S::DoctypeSystemIdentifierSingleQuoted)) {
    return;
  }
  switch (c) {
    case '>':
      state = S::Data;
      emitDoctype();
      break;
    case eof:
      emitDoctypeAtEof();
      break;
    default:
      forceQuirks = true;
      reconsume(S::BogusDoctype);
  }
}

// The next state treats every character as this one would, whitespace included.
void Tokenizer::Impl::afterDoctypeSystemKeywordState() {
  state = S::BeforeDoctypeSystemIdentifier;
}

void Tokenizer::Impl::beforeDoctypeSystemIdentifierState() {
  beforeDoctypeIdentifierState(hasSystemId, S::DoctypeSystemIdentifierDoubleQuoted,
                               S::DoctypeSystemIdentifierSingleQuoted);
}

void Tokenizer::Impl::afterDoctypeSystemIdentifierState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      break;
    case '>':
      state = S::Data;
      emitDoctype();
      break;
    case eof:
      emitDoctypeAtEof();
      break;
    default:
      reconsume(S::BogusDoctype);
  }
}

void Tokenizer::Impl::bogusDoctypeState() {
  const int c = consume();
  switch (c) {
    case '>':
      state = S::Data;
      emitDoctype();
      break;
    case eof:
      emitDoctype();
      emitEof();
      break;
    default:
      break;
  }
}

}  // namespace html
