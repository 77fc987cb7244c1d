// The template mode, the modes after the body and of framesets, and the rules for tokens in
// foreign content.
#include "html/tree_builder.h"

namespace html::tree {

bool TreeBuilder::inTemplateMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
    case TokenKind::Comment:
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
      return true;
    }
    case TokenKind::EndTag:
      if (tokenId_ == template_) return inHeadMode(token);
      return false;
    case TokenKind::EndOfFile:
      if (!open_.contains(template_)) {
        stopParsing();
        return false;
      }
      popUntil(template_);
      formatting_.clearToLastMarker();
      templateModes_.pop_back();
      resetInsertionMode();
      return true;
  }
  return false;
}

bool TreeBuilder::afterBodyMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      if (isAllSpace(token.data)) return inBodyMode(token);
      break;
    case TokenKind::Comment:
      insertComment(token, {open_.bottom()->node, nullptr});
      return false;
    case TokenKind::Doctype:
      return false;
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      break;
    case TokenKind::EndTag:
      if (tokenId_ == html) {
        if (!context_) mode_ = Mode::afterAfterBody;
        return false;
      }
      break;
    case TokenKind::EndOfFile:
      stopParsing();
      return false;
  }
  mode_ = Mode::inBody;
  return true;
}

void TreeBuilder::insertSpaceRuns(std::string_view text) {
  for (std::string_view run = takeSpaceRun(text); !run.empty(); run = takeSpaceRun(text)) {
    insertText(run);
  }
}

bool TreeBuilder::inFramesetMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      insertSpaceRuns(token.data);
      return false;
    case TokenKind::Comment:
      insertComment(token);
      return false;
    case TokenKind::Doctype:
      return false;
    case TokenKind::StartTag:
      switch (tokenId_) {
        case html:
          return inBodyMode(token);
        case frameset:
          insertElement(token);
          return false;
        case frame:
          insertVoid(token);
          return false;
        case noframes:
          return inHeadMode(token);
        default:
          return false;
      }
    case TokenKind::EndTag:
      if (tokenId_ == frameset && open_.size() > 1) {
        pop();
        if (!context_ && !currentIs(frameset)) mode_ = Mode::afterFrameset;
      }
      return false;
    case TokenKind::EndOfFile:
      stopParsing();
      return false;
  }
  return false;
}

bool TreeBuilder::afterFramesetMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      insertSpaceRuns(token.data);
      return false;
    case TokenKind::Comment:
      insertComment(token);
      return false;
    case TokenKind::Doctype:
      return false;
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      if (tokenId_ == noframes) return inHeadMode(token);
      return false;
    case TokenKind::EndTag:
      if (tokenId_ == html) mode_ = Mode::afterAfterFrameset;
      return false;
    case TokenKind::EndOfFile:
      stopParsing();
      return false;
  }
  return false;
}

bool TreeBuilder::afterAfterBodyMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Comment:
      insertComment(token, {document_.root, nullptr});
      return false;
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
      return false;
    case TokenKind::EndTag:
      break;
  }
  mode_ = Mode::inBody;
  return true;
}

bool TreeBuilder::afterAfterFramesetMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Comment:
      insertComment(token, {document_.root, nullptr});
      return false;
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
      return false;
    }
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      if (tokenId_ == noframes) return inHeadMode(token);
      return false;
    case TokenKind::EndOfFile:
      stopParsing();
      return false;
    case TokenKind::EndTag:
      return false;
  }
  return false;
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

bool TreeBuilder::foreignContent(Token& token) {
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
        return false;
      }
      insertText(token.data);
      if (framesetOk_ && !isAllSpace(token.data)) framesetOk_ = false;
      return false;
    case TokenKind::Comment:
      insertComment(token);
      return false;
    case TokenKind::Doctype:
      return false;
    case TokenKind::EndTag:
      if (breaksOutOfForeignContent(token, tokenId_)) break;
      return foreignEndTag(token);
    case TokenKind::StartTag: {
      if (breaksOutOfForeignContent(token, tokenId_)) break;
      insertElement(token, adjustedCurrent().node->ns);
      if (token.selfClosing) pop();
      return false;
    }
    case TokenKind::EndOfFile:
      return false;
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

bool TreeBuilder::foreignEndTag(Token& token) {
  if (open_.top() == open_.bottom()) return false;
  const OpenElement* entry = open_.foreignInReach(tokenId_);
  if (!entry) return runMode(mode_, token);
  while (open_.top() != entry) pop();
  pop();
  return false;
}

}  // namespace html::tree
