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
// A tag keeps its first this many attributes and drops the rest, as it drops duplicates. Pages
// use tens; a tag of millions (a hostile page's) would otherwise hold the token's list, its
// index and the element's copy at once, some hundred bytes an attribute.
constexpr size_t attributeBound = size_t{1} << 16;

}  // namespace

Tokenizer::Tokenizer(std::string_view input, Arena& arena)
    : impl_(std::make_unique<Impl>(input, arena)) {}

Tokenizer::~Tokenizer() = default;

Token& Tokenizer::next() {
  return impl_->next();
}

void Tokenizer::switchTo(State state) {
  impl_->state = state;
}

void Tokenizer::setLastStartTagName(std::string_view name) {
  impl_->lastStartTagName = impl_->arena.copy(name);
}

void Tokenizer::setForeignContent(bool inForeignContent) {
  impl_->inForeignContent = inForeignContent;
}

void Tokenizer::Impl::flushText() {
  if (text.empty()) return;
  push(TokenKind::Characters).data = text.keep(arena);
  text.clear();
  textIsNul = false;
}

void Tokenizer::Impl::emitEof() {
  flushText();
  push(TokenKind::EndOfFile);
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

inline void Tokenizer::Impl::dataState() {
  emitRun(runUntil<'<', '&', '\r', '\0'>());
  const int c = consume();
  switch (c) {
    case '&':
      returnState = S::Data;
      state = S::CharacterReference;
      break;
    case '<':
      lessThanPos = pos - 1;
      // What the tag open and end tag open states would do on a letter, without a pass through
      // them.
      if (pos < end && isAlpha(static_cast<unsigned char>(in[pos]))) {
        createTag(false);
        readTag();
      } else if (end - pos >= 2 && in[pos] == '/' &&
                 isAlpha(static_cast<unsigned char>(in[pos + 1]))) {
        createTag(true);
        ++pos;
        readTag();
      } else {
        state = S::TagOpen;
      }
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

void Tokenizer::Impl::startAttribute() {
  finishAttribute();
  attributeOpen = true;
  attributeName.clear();
  attributeValue.clear();
}

// The few attributes of a usual tag are searched one by one; many are looked up in a table.
bool Tokenizer::Impl::isDuplicateAttribute(std::string_view name) {
  if (attributes.size() < manyAttributes) {
    for (const TokenAttribute& attribute : attributes) {
      HTML_COUNT_WORK(tokenizer, 1);
      if (attribute.name == name) return true;
    }
    return false;
  }
  if (attributeSlots.empty()) indexAttributes();
  return attributeSlots[findAttributeSlot(name)] != 0;
}

// The attributes so far by name, in an open-addressing table kept at most half full.
void Tokenizer::Impl::indexAttributes() {
  attributeSlots.assign(std::bit_ceil(attributes.size() * 4), 0);
  for (uint32_t index = 0; index < attributes.size(); ++index) {
    HTML_COUNT_WORK(tokenizer, 1);
    attributeSlots[findAttributeSlot(attributes[index].name)] = index + 1;
  }
}

// The slot of the attribute named `name`, or the empty slot where it would go.
size_t Tokenizer::Impl::findAttributeSlot(std::string_view name) const {
  const size_t mask = attributeSlots.size() - 1;
  size_t slot = std::hash<std::string_view>{}(name)&mask;
  while (attributeSlots[slot] != 0 && attributes[attributeSlots[slot] - 1].name != name) {
    HTML_COUNT_WORK(tokenizer, 1);
    slot = (slot + 1) & mask;
  }
  return slot;
}

void Tokenizer::Impl::keepAttribute() {
  attributeOpen = false;
  // An end tag's attributes are dropped, and so is every later one of the same name.
  if (tagIsEnd || attributes.size() == attributeBound || isDuplicateAttribute(attributeName.view()))
    return;
  const TokenAttribute attribute{attributeName.keep(arena), attributeValue.keep(arena)};
  attributes.push_back(attribute);
  if (!attributeSlots.empty()) {
    if (attributes.size() * 2 > attributeSlots.size()) {
      indexAttributes();
    } else {
      attributeSlots[findAttributeSlot(attribute.name)] = uint32_t(attributes.size());
    }
  }
}

// emitTag() compiled into readTag(), which emits almost every tag (with GCC,
// bench/parser_instructions, search_page: 1 % more instructions if readTag() calls emitTag()).
inline void Tokenizer::Impl::emitTagInline() {
  finishAttribute();
  flushText();
  const std::string_view name = tagName.keep(arena);  // first, so push()'s resets can go
  Token& token = push(tagIsEnd ? TokenKind::EndTag : TokenKind::StartTag);
  token.name = name;
  if (!tagIsEnd) {
    token.attributes = attributes;
    token.selfClosing = selfClosing;
    lastStartTagName = token.name;
  }
}

void Tokenizer::Impl::emitTag() {
  emitTagInline();
}

// A tag of the usual shape read in one go, from the first letter of its name: a name without
// upper-case letters, then attributes name="value" or name='value' (or a name alone before the
// end) without character references, CR or U+0000, each after whitespace, then ">" or "/>".
// It does what the tag states would do on such a tag; at the first byte that the shape does
// not foresee, it leaves the rest to the state that the tag states would be in there. Each
// string it sets was just cleared by createTag() or startAttribute().
void Tokenizer::Impl::readTag() {
  size_t at = pos + runUntil(tagNameStops);
  tagName.assignInput(in + pos, at - pos);
  const auto hand = [&](S into) {
    pos = at;
    state = into;
  };
  const auto finish = [&](bool closing) {
    selfClosing = closing;
    pos = at + (closing ? 2 : 1);
    state = S::Data;
    emitTagInline();
  };
  if (at == end) return hand(S::TagName);
  for (;;) {
    const char after = in[at];
    if (after == '>') return finish(false);
    if (after == '/') {
      if (at + 1 < end && in[at + 1] == '>') return finish(true);
      ++at;
      return hand(S::SelfClosingStartTag);
    }
    if (!isWhitespace(static_cast<unsigned char>(after))) {
      return hand(attributeOpen ? S::AfterAttributeValueQuoted : S::TagName);
    }
    for (; at < end && isWhitespace(static_cast<unsigned char>(in[at])); ++at) {
      HTML_COUNT_WORK(tokenizer, 1);
    }
    if (at == end || in[at] == '/' || in[at] == '>' || in[at] == '=' || in[at] == '\r') {
      return hand(S::BeforeAttributeName);
    }
    startAttribute();
    pos = at;
    at += runUntil(attributeNameStops);
    attributeName.assignInput(in + pos, at - pos);
    if (at == end) return hand(S::AttributeName);
    if (in[at] == '>') return finish(false);
    if (in[at] != '=') return hand(S::AttributeName);
    const char quote = at + 1 < end ? in[at + 1] : '\0';
    if (quote != '"' && quote != '\'') {
      ++at;
      return hand(S::BeforeAttributeValue);
    }
    pos = at + 2;
    at =
        pos + (quote == '"' ? runUntil<'"', '&', '\r', '\0'>() : runUntil<'\'', '&', '\r', '\0'>());
    attributeValue.assignInput(in + pos, at - pos);
    if (at == end || in[at] != quote) {
      return hand(quote == '"' ? S::AttributeValueDoubleQuoted : S::AttributeValueSingleQuoted);
    }
    ++at;
    if (at == end) return hand(S::AfterAttributeValueQuoted);
  }
}

inline void Tokenizer::Impl::tagOpenState() {
  const int c = consume();
  if (isAlpha(c)) {
    createTag(false);
    pos -= lastWidth;
    readTag();
    return;
  }
  switch (c) {
    case '!':
      state = S::MarkupDeclarationOpen;
      break;
    case '/':
      state = S::EndTagOpen;
      break;
    case '?':  // the temporary buffer starts empty after the "?"
      state = S::ProcessingInstructionOpen;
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

inline void Tokenizer::Impl::endTagOpenState() {
  const int c = consume();
  if (isAlpha(c)) {
    createTag(true);
    pos -= lastWidth;
    readTag();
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

inline void Tokenizer::Impl::tagNameState() {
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

inline void Tokenizer::Impl::beforeAttributeNameState() {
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

inline void Tokenizer::Impl::attributeNameState() {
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

// always_inline: with clang, bench/parser_instructions --shape most_attributes, 3.4 % more
// instructions without.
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

inline void Tokenizer::Impl::beforeAttributeValueState() {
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

inline void Tokenizer::Impl::attributeValueQuotedState(char quote) {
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

inline void Tokenizer::Impl::attributeValueDoubleQuotedState() {
  attributeValueQuotedState('"');
}

inline void Tokenizer::Impl::attributeValueSingleQuotedState() {
  attributeValueQuotedState('\'');
}

inline void Tokenizer::Impl::attributeValueUnquotedState() {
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

inline void Tokenizer::Impl::afterAttributeValueQuotedState() {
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

inline void Tokenizer::Impl::selfClosingStartTagState() {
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
// compiled into this loop (always_inline: with GCC, bench/parser_instructions, search_page,
// 1.6 % more instructions without).
[[gnu::always_inline]] inline void Tokenizer::Impl::step() {
  switch (state) {
#define HTML_TOKENIZER_STATE_CASE(name, function, dispatch) \
  case S::name:                                             \
    return function();
    HTML_TOKENIZER_STATES(HTML_TOKENIZER_STATE_CASE)
#undef HTML_TOKENIZER_STATE_CASE
  }
}

Token& Tokenizer::Impl::next() {
  if (readyHead != readyTail) return ready[readyHead++];
  return nextFromInput();
}

// Apart from next(), which hands out a token already queued (with clang,
// bench/parser_instructions, search_page: 1.4 % more instructions as one function).
Token& Tokenizer::Impl::nextFromInput() {
  readyHead = readyTail = 0;
  if (eofEmitted) return push(TokenKind::EndOfFile);
  do {
    step();
    HTML_COUNT_WORK(tokenizer, 1);
  } while (readyTail == 0);
  return ready[readyHead++];
}

}  // namespace html
