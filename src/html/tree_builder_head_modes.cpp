// The insertion modes from the start of the document to the body, and the text mode.
#include "html/tree_builder.h"
#include "html/tree_builder_quirks.h"

namespace html::tree {
namespace {

// Takes the leading whitespace off a character token; true when nothing else is left.
bool takeSpace(Token& token, std::string_view& space) {
  space = leadingSpace(token.data);
  token.data.remove_prefix(space.size());
  return token.data.empty();
}

}  // namespace

bool TreeBuilder::insertLeadingSpace(Token& token) {
  std::string_view space;
  const bool allSpace = takeSpace(token, space);
  insertText(space);
  return allSpace;
}

bool TreeBuilder::initialMode(Token& token) {
  std::string_view space;
  if (token.kind == TokenKind::Characters && takeSpace(token, space)) return false;
  if (token.kind == TokenKind::Comment) {
    insertComment(token, {document_.root, nullptr});
    return false;
  }
  if (token.kind == TokenKind::Doctype) {
    Doctype* doctype = arena_.make<Doctype>();
    doctype->kind = NodeKind::Doctype;
    doctype->name = token.name;
    doctype->publicId = token.publicId;
    doctype->systemId = token.systemId;
    insertAt({document_.root, nullptr}, doctype);
    document_.quirksMode = quirksModeOf(token);
    mode_ = Mode::beforeHtml;
    return false;
  }
  document_.quirksMode = QuirksMode::Quirks;
  mode_ = Mode::beforeHtml;
  return true;
}

bool TreeBuilder::beforeHtmlMode(Token& token) {
  std::string_view space;
  switch (token.kind) {
    case TokenKind::Doctype:
      return false;
    case TokenKind::Comment:
      insertComment(token, {document_.root, nullptr});
      return false;
    case TokenKind::Characters:
      if (takeSpace(token, space)) return false;
      break;
    case TokenKind::StartTag:
      if (tokenId_ == html) {
        insertElement(token);
        mode_ = Mode::beforeHead;
        return false;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ != head && tokenId_ != body && tokenId_ != html && tokenId_ != br) return false;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  insertElement("html", html);
  mode_ = Mode::beforeHead;
  return true;
}

bool TreeBuilder::beforeHeadMode(Token& token) {
  std::string_view space;
  switch (token.kind) {
    case TokenKind::Doctype:
      return false;
    case TokenKind::Comment:
      insertComment(token);
      return false;
    case TokenKind::Characters:
      if (takeSpace(token, space)) return false;
      break;
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      if (tokenId_ == head) {
        headElement_ = insertElement(token);
        mode_ = Mode::inHead;
        return false;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ != head && tokenId_ != body && tokenId_ != html && tokenId_ != br) return false;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  headElement_ = insertElement("head", head);
  mode_ = Mode::inHead;
  return true;
}

void TreeBuilder::startRawText(Token& token, Tokenizer::State state) {
  insertElement(token);
  tokenizer_.switchTo(state);
  originalMode_ = mode_;
  mode_ = Mode::text;
}

void TreeBuilder::startTemplate(Token& token) {
  insertElement(token);
  formatting_.pushMarker();
  framesetOk_ = false;
  mode_ = Mode::inTemplate;
  templateModes_.push_back(Mode::inTemplate);
}

bool TreeBuilder::endTemplate() {
  if (!open_.contains(template_)) return false;
  generateAllImpliedEndTags();
  popUntil(template_);
  formatting_.clearToLastMarker();
  templateModes_.pop_back();
  resetInsertionMode();
  return false;
}

bool TreeBuilder::inHeadMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Doctype:
      return false;
    case TokenKind::Comment:
      insertComment(token);
      return false;
    case TokenKind::Characters:
      if (insertLeadingSpace(token)) return false;
      break;
    case TokenKind::StartTag:
      switch (tokenId_) {
        case html:
          return inBodyMode(token);
        case base:
        case basefont:
        case bgsound:
        case link:
        case meta:
          insertVoid(token);
          return false;
        case title:
          startRawText(token, Tokenizer::State::Rcdata);
          return false;
        case noscript:
          if (!scripting_) {
            insertElement(token);
            mode_ = Mode::inHeadNoscript;
            return false;
          }
          startRawText(token, Tokenizer::State::Rawtext);
          return false;
        case noframes:
        case style:
          startRawText(token, Tokenizer::State::Rawtext);
          return false;
        case script:
          startRawText(token, Tokenizer::State::ScriptData);
          return false;
        case template_:
          startTemplate(token);
          return false;
        case head:
          return false;
        default:
          break;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ == head) {
        pop();
        mode_ = Mode::afterHead;
        return false;
      }
      if (tokenId_ == template_) return endTemplate();
      if (tokenId_ != body && tokenId_ != html && tokenId_ != br) return false;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  pop();
  mode_ = Mode::afterHead;
  return true;
}

bool TreeBuilder::inHeadNoscriptMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Doctype:
      return false;
    case TokenKind::Comment:
      return inHeadMode(token);
    case TokenKind::Characters:
      if (insertLeadingSpace(token)) return false;
      break;
    case TokenKind::StartTag:
      switch (tokenId_) {
        case html:
          return inBodyMode(token);
        case basefont:
        case bgsound:
        case link:
        case meta:
        case noframes:
        case style:
          return inHeadMode(token);
        case head:
        case noscript:
          return false;
        default:
          break;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ == noscript) {
        pop();
        mode_ = Mode::inHead;
        return false;
      }
      if (tokenId_ != br) return false;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  pop();
  mode_ = Mode::inHead;
  return true;
}

bool TreeBuilder::afterHeadMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Doctype:
      return false;
    case TokenKind::Comment:
      insertComment(token);
      return false;
    case TokenKind::Characters:
      if (insertLeadingSpace(token)) return false;
      break;
    case TokenKind::StartTag:
      switch (tokenId_) {
        case html:
          return inBodyMode(token);
        case body:
          insertElement(token);
          framesetOk_ = false;
          mode_ = Mode::inBody;
          return false;
        case frameset:
          insertElement(token);
          mode_ = Mode::inFrameset;
          return false;
        case head:
          return false;
        default:
          break;
      }
      if (inGroup(tokenId_, group::headContent)) {
        OpenElement* entry = open_.push(headElement_, head);
        const bool again = inHeadMode(token);
        if (open_.find(headElement_) == entry) removeFromStack(entry);
        return again;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ == template_) return inHeadMode(token);
      if (tokenId_ != body && tokenId_ != html && tokenId_ != br) return false;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  insertElement("body", body);
  mode_ = Mode::inBody;
  return true;
}

bool TreeBuilder::textMode(Token& token) {
  if (token.kind == TokenKind::Characters) {
    insertText(token.data);
    return false;
  }
  pop();
  mode_ = originalMode_;
  return token.kind == TokenKind::EndOfFile;
}

}  // namespace html::tree
