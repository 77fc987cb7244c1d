// The template mode, the modes after the body and of framesets, and the rules for tokens in
// foreign content.
#include "html/tree_builder.h"

namespace html::tree {

// The "in template" insertion mode
Step TreeBuilder::inTemplateMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
    case TokenKind::Comment:
    case TokenKind::ProcessingInstruction:
    case TokenKind::Doctype:
      return inBodyMode(token);
    case TokenKind::StartTag: {
      if (inGroup(tokenId_, group::headContent)) return inHeadMode(token);
      Mode next = Mode::inBody;
      switch (tokenId_) {
        case caption:
        case colgroup:
        case tbody:
        case tfoot:
        case thead:
          next = Mode::inTable;
          break;
        case col:
          next = Mode::inColumnGroup;
          break;
        case tr:
          next = Mode::inTableBody;
          break;
        case td:
        case th:
          next = Mode::inRow;
          break;
        default:
          break;
      }
      templateModes_.back() = next;
      mode_ = next;
      return Step::Reprocess;
    }
    case TokenKind::EndTag:
      if (tokenId_ == template_) return inHeadMode(token);
      return Step::Done;
    case TokenKind::EndOfFile:
      if (!open_.contains(template_)) {
        stopParsing();
        return Step::Done;
      }
      popUntil(template_);
      formatting_.clearToLastMarker();
      templateModes_.pop_back();
      resetInsertionMode();
      return Step::Reprocess;
  }
  return Step::Done;
}

// The "after body" insertion mode
Step TreeBuilder::afterBodyMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      if (isAllSpace(token.data)) return inBodyMode(token);
      break;
    case TokenKind::Comment:
      insertComment(token, {open_.bottom()->node, nullptr});
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token, {open_.bottom()->node, nullptr});
      return Step::Done;
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      break;
    case TokenKind::EndTag:
      if (tokenId_ == html) {
        if (!context_) mode_ = Mode::afterAfterBody;
        return Step::Done;
      }
      break;
    case TokenKind::EndOfFile:
      stopParsing();
      return Step::Done;
  }
  mode_ = Mode::inBody;
  return Step::Reprocess;
}

void TreeBuilder::insertSpaceRuns(std::string_view text) {
  for (std::string_view run = takeSpaceRun(text); !run.empty(); run = takeSpaceRun(text)) {
    insertText(run);
  }
}

// The "in frameset" insertion mode
Step TreeBuilder::inFramesetMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      insertSpaceRuns(token.data);
      return Step::Done;
    case TokenKind::Comment:
      insertComment(token);
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token);
      return Step::Done;
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::StartTag:
      switch (tokenId_) {
        case html:
          return inBodyMode(token);
        case frameset:
          insertElement(token);
          return Step::Done;
        case frame:
          insertVoid(token);
          return Step::Done;
        case noframes:
          return inHeadMode(token);
        default:
          return Step::Done;
      }
    case TokenKind::EndTag:
      if (tokenId_ == frameset && open_.size() > 1) {
        pop();
        if (!context_ && !currentIs(frameset)) mode_ = Mode::afterFrameset;
      }
      return Step::Done;
    case TokenKind::EndOfFile:
      stopParsing();
      return Step::Done;
  }
  return Step::Done;
}

// The "after frameset" insertion mode
Step TreeBuilder::afterFramesetMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      insertSpaceRuns(token.data);
      return Step::Done;
    case TokenKind::Comment:
      insertComment(token);
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token);
      return Step::Done;
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      if (tokenId_ == noframes) return inHeadMode(token);
      return Step::Done;
    case TokenKind::EndTag:
      if (tokenId_ == html) mode_ = Mode::afterAfterFrameset;
      return Step::Done;
    case TokenKind::EndOfFile:
      stopParsing();
      return Step::Done;
  }
  return Step::Done;
}

// The "after after body" insertion mode
Step TreeBuilder::afterAfterBodyMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Comment:
      insertComment(token, {document_.root, nullptr});
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token, {document_.root, nullptr});
      return Step::Done;
    case TokenKind::Doctype:
      return inBodyMode(token);
    case TokenKind::Characters:
      if (isAllSpace(token.data)) return inBodyMode(token);
      break;
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      break;
    case TokenKind::EndOfFile:
      stopParsing();
      return Step::Done;
    case TokenKind::EndTag:
      break;
  }
  mode_ = Mode::inBody;
  return Step::Reprocess;
}

// The "after after frameset" insertion mode
Step TreeBuilder::afterAfterFramesetMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Comment:
      insertComment(token, {document_.root, nullptr});
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token, {document_.root, nullptr});
      return Step::Done;
    case TokenKind::Doctype:
      return inBodyMode(token);
    case TokenKind::Characters: {
      // Each whitespace character goes by the in-body rules, each other one is ignored.
      Token whitespace = token;
      std::string_view rest = token.data;
      for (whitespace.data = takeSpaceRun(rest); !whitespace.data.empty();
           whitespace.data = takeSpaceRun(rest)) {
        inBodyMode(whitespace);
      }
      return Step::Done;
    }
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      if (tokenId_ == noframes) return inHeadMode(token);
      return Step::Done;
    case TokenKind::EndOfFile:
      stopParsing();
      return Step::Done;
    case TokenKind::EndTag:
      return Step::Done;
  }
  return Step::Done;
}

namespace {

bool breaksOutOfForeignContent(const Token& token, uint32_t id) {
  if (token.kind == TokenKind::EndTag) return id == br || id == p;
  if (inGroup(id, group::foreignBreakout)) return true;
  if (id != font) return false;
  for (const TokenAttribute& attribute : token.attributes) {
    if (attribute.name == "color" || attribute.name == "face" || attribute.name == "size") {
      return true;
    }
  }
  return false;
}

constexpr std::string_view replacementCharacters =
    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF"
    "\xBF\xBD";

}  // namespace

// The rules for parsing tokens in foreign content
Step TreeBuilder::foreignContent(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      if (token.data[0] == '\0') {
        constexpr size_t perChunk = replacementCharacters.size() / 3;
        for (size_t left = token.data.size(); left > 0;) {
          const size_t count = left < perChunk ? left : perChunk;
          HTML_COUNT_WORK(treeBuilder, 1);
          insertText(replacementCharacters.substr(0, count * 3));
          left -= count;
        }
        return Step::Done;
      }
      insertText(token.data);
      if (framesetOk_ && !isAllSpace(token.data)) framesetOk_ = false;
      return Step::Done;
    case TokenKind::Comment:
      insertComment(token);
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token);
      return Step::Done;
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::EndTag:
      if (breaksOutOfForeignContent(token, tokenId_)) break;
      return foreignEndTag(token);
    case TokenKind::StartTag: {
      if (breaksOutOfForeignContent(token, tokenId_)) break;
      insertElement(token, adjustedCurrent().node->ns);
      if (token.selfClosing) pop();
      return Step::Done;
    }
    case TokenKind::EndOfFile:
      return Step::Done;
  }
  while (true) {
    const Current node = current();
    if (node.node->ns == Namespace::Html || isMathMlTextIntegrationPoint(*node.node, node.id) ||
        isHtmlIntegrationPoint(*node.node, node.id)) {
      break;
    }
    pop();
  }
  return runMode(mode_, token);
}

// The rules for parsing tokens in foreign content: any other end tag
Step TreeBuilder::foreignEndTag(Token& token) {
  if (open_.top() == open_.bottom()) return Step::Done;
  const OpenElement* entry = open_.foreignInReach(tokenId_);
  if (!entry) return runMode(mode_, token);
  while (open_.top() != entry) pop();
  pop();
  return Step::Done;
}

}  // namespace html::tree
