// Markup declarations, comments, processing instructions and CDATA sections.
#include <string_view>

#include "base/ascii.h"
#include "html/tokenizer_impl.h"

namespace html {

namespace {

// Every byte but those a processing instruction's target may hold.
constexpr ByteSet processingInstructionTargetStops = [] {
  ByteSet stops{};
  for (int c = 0; c < 256; ++c) stops[c] = !(isAlphanumeric(c) || c == '-' || c == '_');
  return stops;
}();

}  // namespace

void Tokenizer::Impl::emitComment() {
  flushText();
  push(TokenKind::Comment).data = commentData.keep(arena);
}

void Tokenizer::Impl::emitCommentAtEof() {
  emitComment();
  emitEof();
}

void Tokenizer::Impl::bogusCommentState() {
  appendRun(commentData, runUntil<'>', '\r', '\0'>());
  const int c = consume();
  switch (c) {
    case '>':
      state = S::Data;
      emitComment();
      break;
    case eof:
      emitCommentAtEof();
      break;
    case '\0':
      commentData.appendCopy(replacementCharacter);
      break;
    default:
      append(commentData, c);
  }
}

void Tokenizer::Impl::markupDeclarationOpenState() {
  if (lookingAt("--", false)) {
    pos += 2;
    createComment();
    state = S::CommentStart;
  } else if (lookingAt("doctype", true)) {
    pos += 7;
    state = S::Doctype;
  } else if (lookingAt("[CDATA[", false)) {
    // Whether a CDATA section may open depends on the tree built so far, so the tree builder
    // must have seen every token before this point.
    if (!text.empty()) return flushText();
    pos += 7;
    if (inForeignContent) {
      state = S::CdataSection;
    } else {
      createComment();
      commentData.appendInput(in + pos - 7, 7);
      state = S::BogusComment;
    }
  } else {
    createComment();
    state = S::BogusComment;
  }
}

void Tokenizer::Impl::commentStartState() {
  const int c = consume();
  switch (c) {
    case '-':
      state = S::CommentStartDash;
      break;
    case '>':
      state = S::Data;
      emitComment();
      break;
    default:
      reconsume(S::Comment);
  }
}

void Tokenizer::Impl::commentStartDashState() {
  const int c = consume();
  switch (c) {
    case '-':
      state = S::CommentEnd;
      break;
    case '>':
      state = S::Data;
      emitComment();
      break;
    case eof:
      emitCommentAtEof();
      break;
    default:
      appendPrevious(commentData, 1);
      reconsume(S::Comment);
  }
}

void Tokenizer::Impl::commentState() {
  appendRun(commentData, runUntil<'<', '-', '\r', '\0'>());
  const int c = consume();
  switch (c) {
    case '<':
      append(commentData, c);
      state = S::CommentLessThanSign;
      break;
    case '-':
      state = S::CommentEndDash;
      break;
    case '\0':
      commentData.appendCopy(replacementCharacter);
      break;
    case eof:
      emitCommentAtEof();
      break;
    default:
      append(commentData, c);
  }
}

void Tokenizer::Impl::commentLessThanSignState() {
  const int c = consume();
  switch (c) {
    case '!':
      append(commentData, c);
      state = S::CommentLessThanSignBang;
      break;
    case '<':
      append(commentData, c);
      break;
    default:
      reconsume(S::Comment);
  }
}

void Tokenizer::Impl::commentLessThanSignBangState() {
  const int c = consume();
  if (c == '-') {
    state = S::CommentLessThanSignBangDash;
  } else {
    reconsume(S::Comment);
  }
}

void Tokenizer::Impl::commentLessThanSignBangDashState() {
  const int c = consume();
  if (c == '-') {
    state = S::CommentLessThanSignBangDashDash;
  } else {
    reconsume(S::CommentEndDash);
  }
}

void Tokenizer::Impl::commentLessThanSignBangDashDashState() {
  consume();
  reconsume(S::CommentEnd);
}

void Tokenizer::Impl::commentEndDashState() {
  const int c = consume();
  switch (c) {
    case '-':
      state = S::CommentEnd;
      break;
    case eof:
      emitCommentAtEof();
      break;
    default:
      appendPrevious(commentData, 1);
      reconsume(S::Comment);
  }
}

// The two dashes this state holds back are the two input bytes before the current character,
// and so are the "--!" of the comment end bang state.
void Tokenizer::Impl::commentEndState() {
  const int c = consume();
  switch (c) {
    case '>':
      state = S::Data;
      emitComment();
      break;
    case '!':
      state = S::CommentEndBang;
      break;
    case '-':
      commentData.appendInput(in + currentPos() - 2, 1);
      break;
    case eof:
      emitCommentAtEof();
      break;
    default:
      appendPrevious(commentData, 2);
      reconsume(S::Comment);
  }
}

void Tokenizer::Impl::commentEndBangState() {
  const int c = consume();
  switch (c) {
    case '-':
      appendPrevious(commentData, 3);
      state = S::CommentEndDash;
      break;
    case '>':
      state = S::Data;
      emitComment();
      break;
    case eof:
      emitCommentAtEof();
      break;
    default:
      appendPrevious(commentData, 3);
      reconsume(S::Comment);
  }
}

// The temporary buffer of the processing instruction states is the run of target bytes after
// "<?" up to the current character: ASCII letters, digits, "-" and "_", input bytes as they are.
// The comment it may be converted to is the "?" and that run, so both are views of the input.
std::string_view Tokenizer::Impl::processingInstructionTemporaryBuffer() const {
  return {in + lessThanPos + 2, currentPos() - lessThanPos - 2};
}

void Tokenizer::Impl::convertTemporaryBufferToComment() {
  createComment();
  commentData.assignInput(in + lessThanPos + 1, currentPos() - lessThanPos - 1);
}

void Tokenizer::Impl::emitProcessingInstruction() {
  flushText();
  Token& token = push(TokenKind::ProcessingInstruction);
  token.name = processingInstructionTarget;
  token.data = processingInstructionData.keep(arena);
}

void Tokenizer::Impl::processingInstructionOpenState() {
  const int c = consume();
  if (isAlpha(c) || c == '_') {
    reconsume(S::ProcessingInstructionTarget);
  } else if (c == eof) {
    emitEof();
  } else {
    convertTemporaryBufferToComment();
    reconsume(S::BogusComment);
  }
}

void Tokenizer::Impl::processingInstructionTargetState() {
  pos += runUntil(processingInstructionTargetStops);
  const int c = consume();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
    case '?':
    case '>': {
      const std::string_view target = processingInstructionTemporaryBuffer();
      if (ascii::equalsLowerCase(target, "xml") ||
          ascii::equalsLowerCase(target, "xml-stylesheet")) {
        convertTemporaryBufferToComment();
        reconsume(S::BogusComment);
        break;
      }
      processingInstructionTarget = target;
      processingInstructionData.clear();
      reconsume(S::AfterProcessingInstructionTarget);
      break;
    }
    case eof:
      emitEof();
      break;
    default:
      convertTemporaryBufferToComment();
      reconsume(S::BogusComment);
  }
}

void Tokenizer::Impl::afterProcessingInstructionTargetState() {
  const int c = consume();
  if (!isWhitespace(c)) reconsume(S::ProcessingInstructionData);
}

void Tokenizer::Impl::processingInstructionDataState() {
  appendRun(processingInstructionData, runUntil<'?', '>', '\r'>());
  const int c = consume();
  switch (c) {
    case '?':
      state = S::ProcessingInstructionQuestionable;
      break;
    case '>':
      state = S::Data;
      emitProcessingInstruction();
      break;
    case eof:
      emitEof();
      break;
    default:
      append(processingInstructionData, c);
  }
}

// The "?" held back is the input byte before the current character.
void Tokenizer::Impl::processingInstructionQuestionableState() {
  const int c = consume();
  switch (c) {
    case '>':
      state = S::Data;
      emitProcessingInstruction();
      break;
    case eof:
      emitEof();
      break;
    default:
      appendPrevious(processingInstructionData, 1);
      reconsume(S::ProcessingInstructionData);
  }
}

void Tokenizer::Impl::cdataSectionState() {
  const int c = consume();
  switch (c) {
    case ']':
      state = S::CdataSectionBracket;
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

void Tokenizer::Impl::cdataSectionBracketState() {
  const int c = consume();
  if (c == ']') {
    state = S::CdataSectionEnd;
  } else {
    emitInput(currentPos() - 1, 1);
    reconsume(S::CdataSection);
  }
}

// The brackets held back are the input bytes before the current character.
void Tokenizer::Impl::cdataSectionEndState() {
  const int c = consume();
  switch (c) {
    case ']':
      emitInput(currentPos() - 2, 1);
      break;
    case '>':
      state = S::Data;
      break;
    default:
      emitInput(currentPos() - 2, 2);
      reconsume(S::CdataSection);
  }
}

}  // namespace html
