// The tokenizer's entry points and dispatch loop, and the states of text and of tags.
#include "html/tokenizer.h"

#include "html/tokenizer_impl.h"

namespace html {

namespace {

constexpr ByteSet byteSet(std::string_view bytes, bool withUpperCase = false) {
  ByteSet set{};
  for (const char c : bytes) set[static_cast<unsigned char>(c)] = true;
  if (withUpperCase) {
    for (int c = 'A'; c <= 'Z'; ++c) set[c] = true;
  }
  return set;
}

using namespace std::string_view_literals;
constexpr ByteSet tagNameStops = byteSet("\t\n\f />\r\0"sv, true);
constexpr ByteSet attributeNameStops = byteSet("\t\n\f />=\r\0"sv, true);
constexpr ByteSet unquotedStops = byteSet("\t\n\f >&\r\0"sv);

constexpr size_t manyAttributes = 16;

}  // namespace

Tokenizer::Tokenizer(std::string_view input, Arena& arena)
    : impl_(std::make_unique<Impl>(input, arena)) {}

Tokenizer::~Tokenizer() = default;

Token Tokenizer::next() {
  return impl_->next();
}

void Tokenizer::switchTo(State state) {
  using S = Impl::S;
  switch (state) {
    case State::Data:
      impl_->state = S::Data;
      break;
    case State::Rcdata:
      impl_->state = S::Rcdata;
      break;
    case State::Rawtext:
      impl_->state = S::Rawtext;
      break;
    case State::ScriptData:
      impl_->state = S::ScriptData;
      break;
    case State::Plaintext:
      impl_->state = S::Plaintext;
      break;
    case State::CdataSection:
      impl_->state = S::CdataSection;
      break;
  }
}

void Tokenizer::setLastStartTagName(std::string_view name) {
  impl_->lastStartTagName = impl_->arena.copy(name);
}

void Tokenizer::setForeignContent(bool inForeignContent) {
  impl_->inForeignContent = inForeignContent;
}

void Tokenizer::Impl::flushText() {
  if (text.empty()) return;
  Token token;
  token.kind = TokenKind::Characters;
  token.data = text.keep(arena);
  push(token);
  text.clear();
  textIsNul = false;
}

void Tokenizer::Impl::emitEof() {
  flushText();
  push(Token{});
  eofEmitted = true;
}

bool Tokenizer::Impl::lookingAt(std::string_view expected, bool ignoreCase) const {
  if (end - pos < expected.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    char c = in[pos + i];
    if (ignoreCase) c = ascii::toLower(c);
    if (c != expected[i]) return false;
  }
  return true;
}

// Text content.

[[gnu::always_inline]] inline void Tokenizer::Impl::dataState() {
  emitRun(runUntil<'<', '&', '\r', '\0'>());
  const int c = consume();
  switch (c) {
    case '&':
      returnState = S::Data;
      state = S::CharacterReference;
      break;
    case '<':
      lessThanPos = pos - 1;
      state = S::TagOpen;
      break;
    case '\0':
      emitNul();
      break;
    case eof:
      emitEof();
      break;
    default:
      emitCurrent(c);
  }
}

void Tokenizer::Impl::rcdataState() {
  emitRun(runUntil<'<', '&', '\r', '\0'>());
  const int c = consume();
  switch (c) {
    case '&':
      returnState = S::Rcdata;
      state = S::CharacterReference;
      break;
    case '<':
      lessThanPos = pos - 1;
      state = S::RcdataLessThanSign;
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

// RAWTEXT and script data take everything as text up to a '<'.
void Tokenizer::Impl::rawTextUntilLessThanSign(S lessThanSign) {
  emitRun(runUntil<'<', '\r', '\0'>());
  const int c = consume();
  switch (c) {
    case '<':
      lessThanPos = pos - 1;
      state = lessThanSign;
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

void Tokenizer::Impl::rawtextState() {
  rawTextUntilLessThanSign(S::RawtextLessThanSign);
}

void Tokenizer::Impl::scriptDataState() {
  rawTextUntilLessThanSign(S::ScriptDataLessThanSign);
}

void Tokenizer::Impl::plaintextState() {
  emitRun(runUntil<'\r', '\0'>());
  const int c = consume();
  switch (c) {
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

// Tags.

void Tokenizer::Impl::createTag(bool endTag) {
  tagIsEnd = endTag;
  selfClosing = false;
  tagName.clear();
  attributes.clear();
  if (!attributeNames.empty()) attributeNames.clear();
  attributeOpen = false;
}

void Tokenizer::Impl::startAttribute() {
  finishAttribute();
  attributeOpen = true;
  attributeName.clear();
  attributeValue.clear();
}

bool Tokenizer::Impl::isDuplicateAttribute(std::string_view name) {
  if (attributes.size() < manyAttributes) {
    for (const TokenAttribute& attribute : attributes) {
      if (attribute.name == name) return true;
    }
    return false;
  }
  if (attributeNames.empty()) {
    for (const TokenAttribute& attribute : attributes) attributeNames.insert(attribute.name);
  }
  return attributeNames.contains(name);
}

void Tokenizer::Impl::finishAttribute() {
  if (!attributeOpen) return;
  attributeOpen = false;
  // An end tag's attributes are dropped, and so is every later one of the same name.
  if (tagIsEnd || isDuplicateAttribute(attributeName.view())) return;
  const TokenAttribute attribute{attributeName.keep(arena), attributeValue.keep(arena)};
  attributes.push_back(attribute);
  if (!attributeNames.empty()) attributeNames.insert(attribute.name);
}

void Tokenizer::Impl::emitTag() {
  finishAttribute();
  flushText();
  Token token;
  token.name = tagName.keep(arena);
  if (tagIsEnd) {
    token.kind = TokenKind::EndTag;
  } else {
    token.kind = TokenKind::StartTag;
    token.attributes = attributes;
    token.selfClosing = selfClosing;
    lastStartTagName = token.name;
  }
  push(token);
}

[[gnu::always_inline]] inline void Tokenizer::Impl::tagOpenState() {
  const int c = consume();
  if (isAlpha(c)) {
    createTag(false);
    reconsume(S::TagName);
    return;
  }
  switch (c) {
    case '!':
      state = S::MarkupDeclarationOpen;
      break;
    case '/':
      state = S::EndTagOpen;
      break;
    case '?':
      createComment();
      reconsume(S::BogusComment);
      break;
    case eof:
      emitLessThanSign();
      emitEof();
      break;
    default:
      emitLessThanSign();
      reconsume(S::Data);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::endTagOpenState() {
  const int c = consume();
  if (isAlpha(c)) {
    createTag(true);
    reconsume(S::TagName);
    return;
  }
  switch (c) {
    case '>':
      state = S::Data;
      break;
    case eof:
      emitInput(lessThanPos, 2);
      emitEof();
      break;
    default:
      createComment();
      reconsume(S::BogusComment);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::tagNameState() {
  appendRun(tagName, runUntil(tagNameStops));
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      state = S::BeforeAttributeName;
      break;
    case '/':
      state = S::SelfClosingStartTag;
      break;
    case '>':
      state = S::Data;
      emitTag();
      break;
    case '\0':
      tagName.appendCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      appendLowered(tagName, c);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::beforeAttributeNameState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      break;
    case '/':
    case '>':
    case eof:
      reconsume(S::AfterAttributeName);
      break;
    case '=':
      startAttribute();
      append(attributeName, c);
      state = S::AttributeName;
      break;
    default:
      startAttribute();
      reconsume(S::AttributeName);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::attributeNameState() {
  appendRun(attributeName, runUntil(attributeNameStops));
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
    case '/':
    case '>':
    case eof:
      reconsume(S::AfterAttributeName);
      break;
    case '=':
      state = S::BeforeAttributeValue;
      break;
    case '\0':
      attributeName.appendCopy(replacementCharacter);
      break;
    default:
      appendLowered(attributeName, c);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::afterAttributeNameState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      break;
    case '/':
      state = S::SelfClosingStartTag;
      break;
    case '=':
      state = S::BeforeAttributeValue;
      break;
    case '>':
      state = S::Data;
      emitTag();
      break;
    case eof:
      emitEof();
      break;
    default:
      startAttribute();
      reconsume(S::AttributeName);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::beforeAttributeValueState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      break;
    case '"':
      state = S::AttributeValueDoubleQuoted;
      break;
    case '\'':
      state = S::AttributeValueSingleQuoted;
      break;
    case '>':
      state = S::Data;
      emitTag();
      break;
    default:
      reconsume(S::AttributeValueUnquoted);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::attributeValueQuotedState(char quote) {
  appendRun(attributeValue,
            quote == '"' ? runUntil<'"', '&', '\r', '\0'>() : runUntil<'\'', '&', '\r', '\0'>());
  const int c = consume();
  if (c == quote) {
    state = S::AfterAttributeValueQuoted;
    return;
  }
  switch (c) {
    case '&':
      returnState = quote == '"' ? S::AttributeValueDoubleQuoted : S::AttributeValueSingleQuoted;
      state = S::CharacterReference;
      break;
    case '\0':
      attributeValue.appendCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      append(attributeValue, c);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::attributeValueDoubleQuotedState() {
  attributeValueQuotedState('"');
}

[[gnu::always_inline]] inline void Tokenizer::Impl::attributeValueSingleQuotedState() {
  attributeValueQuotedState('\'');
}

[[gnu::always_inline]] inline void Tokenizer::Impl::attributeValueUnquotedState() {
  appendRun(attributeValue, runUntil(unquotedStops));
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      state = S::BeforeAttributeName;
      break;
    case '&':
      returnState = S::AttributeValueUnquoted;
      state = S::CharacterReference;
      break;
    case '>':
      state = S::Data;
      emitTag();
      break;
    case '\0':
      attributeValue.appendCopy(replacementCharacter);
      break;
    case eof:
      emitEof();
      break;
    default:
      append(attributeValue, c);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::afterAttributeValueQuotedState() {
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      state = S::BeforeAttributeName;
      break;
    case '/':
      state = S::SelfClosingStartTag;
      break;
    case '>':
      state = S::Data;
      emitTag();
      break;
    case eof:
      emitEof();
      break;
    default:
      reconsume(S::BeforeAttributeName);
  }
}

[[gnu::always_inline]] inline void Tokenizer::Impl::selfClosingStartTagState() {
  const int c = consume();
  switch (c) {
    case '>':
      selfClosing = true;
      state = S::Data;
      emitTag();
      break;
    case eof:
      emitEof();
      break;
    default:
      reconsume(S::BeforeAttributeName);
  }
}

// The state machine runs until a token is ready; the states of plain text and tags are
// compiled into this loop.
[[gnu::always_inline]] inline void Tokenizer::Impl::step() {
  switch (state) {
    case S::Data:
      return dataState();
    case S::Rcdata:
      return rcdataState();
    case S::Rawtext:
      return rawtextState();
    case S::ScriptData:
      return scriptDataState();
    case S::Plaintext:
      return plaintextState();
    case S::TagOpen:
      return tagOpenState();
    case S::EndTagOpen:
      return endTagOpenState();
    case S::TagName:
      return tagNameState();
    case S::RcdataLessThanSign:
      return rcdataLessThanSignState();
    case S::RcdataEndTagOpen:
      return rcdataEndTagOpenState();
    case S::RcdataEndTagName:
      return rcdataEndTagNameState();
    case S::RawtextLessThanSign:
      return rawtextLessThanSignState();
    case S::RawtextEndTagOpen:
      return rawtextEndTagOpenState();
    case S::RawtextEndTagName:
      return rawtextEndTagNameState();
    case S::ScriptDataLessThanSign:
      return scriptDataLessThanSignState();
    case S::ScriptDataEndTagOpen:
      return scriptDataEndTagOpenState();
    case S::ScriptDataEndTagName:
      return scriptDataEndTagNameState();
    case S::ScriptDataEscapeStart:
      return scriptDataEscapeStartState();
    case S::ScriptDataEscapeStartDash:
      return scriptDataEscapeStartDashState();
    case S::ScriptDataEscaped:
      return scriptDataEscapedState();
    case S::ScriptDataEscapedDash:
      return scriptDataEscapedDashState();
    case S::ScriptDataEscapedDashDash:
      return scriptDataEscapedDashDashState();
    case S::ScriptDataEscapedLessThanSign:
      return scriptDataEscapedLessThanSignState();
    case S::ScriptDataEscapedEndTagOpen:
      return scriptDataEscapedEndTagOpenState();
    case S::ScriptDataEscapedEndTagName:
      return scriptDataEscapedEndTagNameState();
    case S::ScriptDataDoubleEscapeStart:
      return scriptDataDoubleEscapeStartState();
    case S::ScriptDataDoubleEscaped:
      return scriptDataDoubleEscapedState();
    case S::ScriptDataDoubleEscapedDash:
      return scriptDataDoubleEscapedDashState();
    case S::ScriptDataDoubleEscapedDashDash:
      return scriptDataDoubleEscapedDashDashState();
    case S::ScriptDataDoubleEscapedLessThanSign:
      return scriptDataDoubleEscapedLessThanSignState();
    case S::ScriptDataDoubleEscapeEnd:
      return scriptDataDoubleEscapeEndState();
    case S::BeforeAttributeName:
      return beforeAttributeNameState();
    case S::AttributeName:
      return attributeNameState();
    case S::AfterAttributeName:
      return afterAttributeNameState();
    case S::BeforeAttributeValue:
      return beforeAttributeValueState();
    case S::AttributeValueDoubleQuoted:
      return attributeValueDoubleQuotedState();
    case S::AttributeValueSingleQuoted:
      return attributeValueSingleQuotedState();
    case S::AttributeValueUnquoted:
      return attributeValueUnquotedState();
    case S::AfterAttributeValueQuoted:
      return afterAttributeValueQuotedState();
    case S::SelfClosingStartTag:
      return selfClosingStartTagState();
    case S::BogusComment:
      return bogusCommentState();
    case S::MarkupDeclarationOpen:
      return markupDeclarationOpenState();
    case S::CommentStart:
      return commentStartState();
    case S::CommentStartDash:
      return commentStartDashState();
    case S::Comment:
      return commentState();
    case S::CommentLessThanSign:
      return commentLessThanSignState();
    case S::CommentLessThanSignBang:
      return commentLessThanSignBangState();
    case S::CommentLessThanSignBangDash:
      return commentLessThanSignBangDashState();
    case S::CommentLessThanSignBangDashDash:
      return commentLessThanSignBangDashDashState();
    case S::CommentEndDash:
      return commentEndDashState();
    case S::CommentEnd:
      return commentEndState();
    case S::CommentEndBang:
      return commentEndBangState();
    case S::Doctype:
      return doctypeState();
    case S::BeforeDoctypeName:
      return beforeDoctypeNameState();
    case S::DoctypeName:
      return doctypeNameState();
    case S::AfterDoctypeName:
      return afterDoctypeNameState();
    case S::AfterDoctypePublicKeyword:
      return afterDoctypePublicKeywordState();
    case S::BeforeDoctypePublicIdentifier:
      return beforeDoctypePublicIdentifierState();
    case S::DoctypePublicIdentifierDoubleQuoted:
      return doctypePublicIdentifierDoubleQuotedState();
    case S::DoctypePublicIdentifierSingleQuoted:
      return doctypePublicIdentifierSingleQuotedState();
    case S::AfterDoctypePublicIdentifier:
      return afterDoctypePublicIdentifierState();
    case S::BetweenDoctypePublicAndSystemIdentifiers:
      return betweenDoctypePublicAndSystemIdentifiersState();
    case S::AfterDoctypeSystemKeyword:
      return afterDoctypeSystemKeywordState();
    case S::BeforeDoctypeSystemIdentifier:
      return beforeDoctypeSystemIdentifierState();
    case S::DoctypeSystemIdentifierDoubleQuoted:
      return doctypeSystemIdentifierDoubleQuotedState();
    case S::DoctypeSystemIdentifierSingleQuoted:
      return doctypeSystemIdentifierSingleQuotedState();
    case S::AfterDoctypeSystemIdentifier:
      return afterDoctypeSystemIdentifierState();
    case S::BogusDoctype:
      return bogusDoctypeState();
    case S::CdataSection:
      return cdataSectionState();
    case S::CdataSectionBracket:
      return cdataSectionBracketState();
    case S::CdataSectionEnd:
      return cdataSectionEndState();
    case S::CharacterReference:
      return characterReferenceState();
    case S::NamedCharacterReference:
      return namedCharacterReferenceState();
    case S::AmbiguousAmpersand:
      return ambiguousAmpersandState();
    case S::NumericCharacterReference:
      return numericCharacterReferenceState();
    case S::HexadecimalCharacterReferenceStart:
      return hexadecimalCharacterReferenceStartState();
    case S::DecimalCharacterReferenceStart:
      return decimalCharacterReferenceStartState();
    case S::HexadecimalCharacterReference:
      return hexadecimalCharacterReferenceState();
    case S::DecimalCharacterReference:
      return decimalCharacterReferenceState();
    case S::NumericCharacterReferenceEnd:
      return numericCharacterReferenceEndState();
  }
}

Token Tokenizer::Impl::next() {
  if (readyHead == readyTail) {
    if (eofEmitted) return Token{};
    readyHead = readyTail = 0;
    do step();
    while (readyTail == 0);
  }
  return ready[readyHead++];
}

}  // namespace html
