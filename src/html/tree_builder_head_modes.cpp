// The insertion modes from the start of the document to the body, and the text mode.
#include "html/tree_builder.h"
#include "html/tree_builder_quirks.h"

namespace html::tree {
namespace {

// Takes the leading whitespace off a character token; true when nothing else is left.
bool takeSpace(Token& token, std::string_view& space) {
  // The view is taken before the prefix is removed, so `space` still refers to the whitespace once
  // the token has been shortened. For a token of two spaces and "a", `space` gets the two spaces,
  // the token keeps "a" and the result is false. An already empty token gives true.
  space = leadingSpace(token.data);
  token.data.remove_prefix(space.size());
  return token.data.empty();
}

}  // namespace

// Splits the token in place: the whitespace goes into the tree at once, and a false result leaves
// the token holding only the rest. The caller can then return Step::Reprocess without the
// whitespace being inserted twice.
bool TreeBuilder::insertLeadingSpace(Token& token) {
  std::string_view space;
  const bool allSpace = takeSpace(token, space);
  insertText(space);
  return allSpace;
}

// The "initial" insertion mode
Step TreeBuilder::initialMode(Token& token) {
  std::string_view space;
  // Whitespace here is dropped, not inserted. A mixed token carries on below with only its
  // remaining text.
  if (token.kind == TokenKind::Characters && takeSpace(token, space)) return Step::Done;
  if (token.kind == TokenKind::Comment) {
    // No element is open before the html element exists, so the document root is named as the
    // parent.
    insertComment(token, {document_.root, nullptr});
    return Step::Done;
  }
  if (token.kind == TokenKind::ProcessingInstruction) {
    insertProcessingInstruction(token, {document_.root, nullptr});
    return Step::Done;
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
    return Step::Done;
  }
  // Any other token, end of file included, means that the document has no doctype, which selects
  // quirks mode. The token itself is still to be handled.
  document_.quirksMode = QuirksMode::Quirks;
  mode_ = Mode::beforeHtml;
  return Step::Reprocess;
}

// The "before html" insertion mode
Step TreeBuilder::beforeHtmlMode(Token& token) {
  std::string_view space;
  switch (token.kind) {
    case TokenKind::Doctype:
      // A late doctype is dropped, so quirksMode keeps the value the initial mode gave it.
      return Step::Done;
    case TokenKind::Comment:
      insertComment(token, {document_.root, nullptr});
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token, {document_.root, nullptr});
      return Step::Done;
    case TokenKind::Characters:
      if (takeSpace(token, space)) return Step::Done;
      break;
    case TokenKind::StartTag:
      if (tokenId_ == html) {
        insertElement(token);
        mode_ = Mode::beforeHead;
        return Step::Done;
      }
      break;
    case TokenKind::EndTag:
      // Only these four end tags bring the implied html element into being; one such as </p>
      // vanishes here without a trace.
      if (tokenId_ != head && tokenId_ != body && tokenId_ != html && tokenId_ != br)
        return Step::Done;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  // Each mode on the way supplies its own missing element and passes the token on. With <p> as the
  // first tag, html is inserted here, head in "before head", "in head" pops that head, "after
  // head" inserts body, and "in body" at last gets the <p>.
  insertElement("html", html);
  mode_ = Mode::beforeHead;
  return Step::Reprocess;
}

// The "before head" insertion mode
Step TreeBuilder::beforeHeadMode(Token& token) {
  std::string_view space;
  switch (token.kind) {
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::Comment:
      insertComment(token);
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token);
      return Step::Done;
    case TokenKind::Characters:
      if (takeSpace(token, space)) return Step::Done;
      break;
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      if (tokenId_ == head) {
        // The element is remembered because "after head" puts it back on the stack when head
        // content arrives late.
        headElement_ = insertElement(token);
        mode_ = Mode::inHead;
        return Step::Done;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ != head && tokenId_ != body && tokenId_ != html && tokenId_ != br)
        return Step::Done;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  headElement_ = insertElement("head", head);
  mode_ = Mode::inHead;
  return Step::Reprocess;
}

// Starts an element whose content is plain text up to its end tag. The current mode must be saved
// before it is overwritten, as textMode returns to it. What is saved is mode_, not the function
// that is running, so a <style> that "in head noscript" hands to inHeadMode still returns to "in
// head noscript".
void TreeBuilder::startRawText(Token& token, Tokenizer::State state) {
  insertElement(token);
  tokenizer_.switchTo(state);
  originalMode_ = mode_;
  mode_ = Mode::text;
}

// The element, the marker and the template mode are pushed together, and endTemplate takes all
// three off again, so the two must stay in step. framesetOk_ is not restored.
void TreeBuilder::startTemplate(Token& token) {
  insertElement(token);
  formatting_.pushMarker();
  framesetOk_ = false;
  mode_ = Mode::inTemplate;
  templateModes_.push_back(Mode::inTemplate);
}

// With no template open the tag is ignored, which also keeps the marker and mode stacks from being
// popped without a matching push. The template's own mode has to go before the reset, so that a
// surrounding template's mode is the one on top when the new mode is chosen.
Step TreeBuilder::endTemplate() {
  if (!open_.contains(template_)) return Step::Done;
  generateAllImpliedEndTags();
  popUntil(template_);
  formatting_.clearToLastMarker();
  templateModes_.pop_back();
  resetInsertionMode();
  return Step::Done;
}

// The "in head" insertion mode
Step TreeBuilder::inHeadMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::Comment:
      insertComment(token);
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token);
      return Step::Done;
    case TokenKind::Characters:
      if (insertLeadingSpace(token)) return Step::Done;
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
          return Step::Done;
        case title:
          startRawText(token, Tokenizer::State::Rcdata);
          return Step::Done;
        case noscript:
          // Without scripting the content is parsed as elements under a mode of its own; with
          // scripting it is kept as raw text.
          if (!scripting_) {
            insertElement(token);
            mode_ = Mode::inHeadNoscript;
            return Step::Done;
          }
          startRawText(token, Tokenizer::State::Rawtext);
          return Step::Done;
        case noframes:
        case style:
          startRawText(token, Tokenizer::State::Rawtext);
          return Step::Done;
        case script:
          startRawText(token, Tokenizer::State::ScriptData);
          return Step::Done;
        case template_:
          startTemplate(token);
          return Step::Done;
        case head:
          return Step::Done;
        default:
          break;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ == head) {
        pop();
        mode_ = Mode::afterHead;
        return Step::Done;
      }
      if (tokenId_ == template_) return endTemplate();
      if (tokenId_ != body && tokenId_ != html && tokenId_ != br) return Step::Done;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  // Reached only by tokens that end the head. Other modes may lend this function their headContent
  // start tags because each name in that group has a case above; one without a case would fall
  // through to this pop and change the mode.
  pop();
  mode_ = Mode::afterHead;
  return Step::Reprocess;
}

// The "in head noscript" insertion mode
Step TreeBuilder::inHeadNoscriptMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::Comment:
    case TokenKind::ProcessingInstruction:
      return inHeadMode(token);
    case TokenKind::Characters:
      if (insertLeadingSpace(token)) return Step::Done;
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
          return Step::Done;
        default:
          break;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ == noscript) {
        pop();
        mode_ = Mode::inHead;
        return Step::Done;
      }
      if (tokenId_ != br) return Step::Done;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  // Closes only the noscript element. The token then meets the "in head" rules, which may close
  // the head in turn.
  pop();
  mode_ = Mode::inHead;
  return Step::Reprocess;
}

// The "after head" insertion mode
Step TreeBuilder::afterHeadMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::Comment:
      insertComment(token);
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token);
      return Step::Done;
    case TokenKind::Characters:
      if (insertLeadingSpace(token)) return Step::Done;
      break;
    case TokenKind::StartTag:
      switch (tokenId_) {
        case html:
          return inBodyMode(token);
        case body:
          insertElement(token);
          // An explicit body tag clears the flag, whereas the implied body below leaves it alone,
          // so a later frameset may still be accepted.
          framesetOk_ = false;
          mode_ = Mode::inBody;
          return Step::Done;
        case frameset:
          insertElement(token);
          mode_ = Mode::inFrameset;
          return Step::Done;
        case head:
          return Step::Done;
        default:
          break;
      }
      if (inGroup(tokenId_, group::headContent)) {
        // The head was already popped, so it goes back on the stack for this one token, making the
        // new element its child.
        OpenElement* entry = open_.push(headElement_, head);
        const Step step = inHeadMode(token);
        // The head may now lie beneath a newly opened element, so it is removed by entry rather
        // than popped. For a late <script>, html, head, script becomes html, script. The look-up
        // guards against a head that has already left the stack.
        if (open_.find(headElement_) == entry) removeFromStack(entry);
        return step;
      }
      break;
    case TokenKind::EndTag:
      if (tokenId_ == template_) return inHeadMode(token);
      if (tokenId_ != body && tokenId_ != html && tokenId_ != br) return Step::Done;
      break;
    case TokenKind::EndOfFile:
      break;
  }
  insertElement("body", body);
  mode_ = Mode::inBody;
  return Step::Reprocess;
}

// The "text" insertion mode
Step TreeBuilder::textMode(Token& token) {
  if (token.kind == TokenKind::Characters) {
    insertText(token.data);
    return Step::Done;
  }
  // The end tag's name needs no check, since the tokenizer's raw text states emit only the
  // matching one. That tag is used up here, while end of file goes on to the restored mode, which
  // has its own work to do for it.
  pop();
  mode_ = originalMode_;
  return token.kind == TokenKind::EndOfFile ? Step::Reprocess : Step::Done;
}

}  // namespace html::tree
