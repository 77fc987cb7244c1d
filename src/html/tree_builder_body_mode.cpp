// The "in body" insertion mode.
#include <initializer_list>

#include "base/ascii.h"
#include "html/tree_builder.h"
#include "html/tree_builder_foreign.h"

namespace html::tree {

// The "in body" insertion mode
Step TreeBuilder::inBodyMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      if (token.data[0] == '\0') return Step::Done;
      reconstructFormatting();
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
    case TokenKind::EndOfFile:
      if (!templateModes_.empty()) return inTemplateMode(token);
      stopParsing();
      return Step::Done;
    case TokenKind::StartTag:
      return inBodyStartTag(token);
    case TokenKind::EndTag:
      return inBodyEndTag(token);
  }
  return Step::Done;
}

void TreeBuilder::closePElement() {
  generateImpliedEndTags(p);
  popUntil(p);
}

void TreeBuilder::startFormatting(Token& token) {
  reconstructFormatting();
  Node* element = insertElement(token);
  formatting_.push(element, tokenId_);
}

void TreeBuilder::startListItem(Token& token) {
  framesetOk_ = false;
  // The nearest li (or dd/dt) closes unless a special element other than address, div and p
  // lies above it.
  OpenElement* nearest = nullptr;
  for (uint32_t id : {li, dd, dt}) {
    if ((tokenId_ == li) != (id == li)) continue;
    OpenElement* entry = open_.topmost(id);
    if (!entry || !open_.inScope(entry, listItemClosers)) continue;
    if (!nearest) {
      nearest = entry;
    } else {
      for (OpenElement* walk = open_.top(); walk; walk = walk->below) {
        HTML_COUNT_WORK(treeBuilder, 1);
        if (walk == entry || walk == nearest) {
          nearest = walk;
          break;
        }
      }
    }
  }
  if (nearest) {
    const uint32_t id = nearest->nameId();
    generateImpliedEndTags(id);
    popUntil(id);
  }
  if (open_.inScope(p, buttonScope)) closePElement();
  insertElement(token);
}

void TreeBuilder::startOption(Token& token, bool group) {
  if (open_.inScope(select, defaultScope)) {
    generateImpliedEndTags(group ? unknownName : optgroup);
  } else if (currentIs(option)) {
    pop();
  }
  reconstructFormatting();
  insertElement(token);
}

// The "in body" insertion mode: a start tag
Step TreeBuilder::inBodyStartTag(Token& token) {
  const bool selectContext = context_ && context_->ns == Namespace::Html && contextId_ == select;
  switch (tokenId_) {
    case html:
      if (!open_.contains(template_)) addMissingAttributes(open_.bottom()->node, token);
      return Step::Done;
    case body: {
      OpenElement* second = open_.bottom() ? open_.bottom()->above : nullptr;
      if (!second || !second->is(body) || open_.contains(template_)) return Step::Done;
      framesetOk_ = false;
      addMissingAttributes(second->node, token);
      return Step::Done;
    }
    case frameset: {
      OpenElement* second = open_.bottom() ? open_.bottom()->above : nullptr;
      if (!second || !second->is(body) || !framesetOk_) return Step::Done;
      detach(second->node);
      while (open_.size() > 1) pop();
      insertElement(token);
      mode_ = Mode::inFrameset;
      return Step::Done;
    }
    case pre:
    case listing:
      if (open_.inScope(p, buttonScope)) closePElement();
      insertElement(token);
      skipNewline_ = true;
      framesetOk_ = false;
      return Step::Done;
    case form: {
      const bool inTemplate = open_.contains(template_);
      if (formElement_ && !inTemplate) return Step::Done;
      if (open_.inScope(p, buttonScope)) closePElement();
      Node* element = insertElement(token);
      if (!inTemplate) formElement_ = element;
      return Step::Done;
    }
    case li:
    case dd:
    case dt:
      startListItem(token);
      return Step::Done;
    case plaintext:
      if (open_.inScope(p, buttonScope)) closePElement();
      insertElement(token);
      tokenizer_.switchTo(Tokenizer::State::Plaintext);
      return Step::Done;
    case button:
      if (open_.inScope(button, defaultScope)) {
        generateImpliedEndTags();
        popUntil(button);
      }
      reconstructFormatting();
      insertElement(token);
      framesetOk_ = false;
      return Step::Done;
    case a:
      if (FormattingEntry* entry = formatting_.lastNamed(a)) {
        Node* element = entry->element;
        adoptionAgency(a);
        if (FormattingEntry* left = formatting_.find(element)) formatting_.remove(left);
        if (OpenElement* open = open_.find(element)) removeFromStack(open);
      }
      startFormatting(token);
      return Step::Done;
    case nobr:
      reconstructFormatting();
      if (open_.inScope(nobr, defaultScope)) {
        if (adoptionAgency(nobr)) anyOtherEndTag(nobr);
        reconstructFormatting();
      }
      formatting_.push(insertElement(token), nobr);
      return Step::Done;
    case applet:
    case marquee:
    case object:
      reconstructFormatting();
      insertElement(token);
      formatting_.pushMarker();
      framesetOk_ = false;
      return Step::Done;
    case table:
      if (document_.quirksMode != QuirksMode::Quirks && open_.inScope(p, buttonScope)) {
        closePElement();
      }
      insertElement(token);
      framesetOk_ = false;
      mode_ = Mode::inTable;
      return Step::Done;
    case area:
    case br:
    case embed:
    case img:
    case keygen:
    case wbr:
      reconstructFormatting();
      insertVoid(token);
      framesetOk_ = false;
      return Step::Done;
    case input: {
      if (selectContext) return Step::Done;
      if (open_.inScope(select, defaultScope)) popUntil(select);
      reconstructFormatting();
      const Node* element = insertVoid(token);
      const Attribute* type = element->attribute("type");
      if (!type || !ascii::equalsLowerCase(type->value, "hidden")) framesetOk_ = false;
      return Step::Done;
    }
    case param:
    case source:
    case track:
      insertVoid(token);
      return Step::Done;
    case hr:
      if (open_.inScope(p, buttonScope)) closePElement();
      if (open_.inScope(select, defaultScope)) generateImpliedEndTags();
      insertVoid(token);
      framesetOk_ = false;
      return Step::Done;
    case image:
      token.name = "img";
      tokenId_ = img;
      return Step::Reprocess;
    case textarea:
      insertElement(token);
      skipNewline_ = true;
      tokenizer_.switchTo(Tokenizer::State::Rcdata);
      originalMode_ = mode_;
      framesetOk_ = false;
      mode_ = Mode::text;
      return Step::Done;
    case xmp:
      if (open_.inScope(p, buttonScope)) closePElement();
      reconstructFormatting();
      framesetOk_ = false;
      startRawText(token, Tokenizer::State::Rawtext);
      return Step::Done;
    case iframe:
      framesetOk_ = false;
      startRawText(token, Tokenizer::State::Rawtext);
      return Step::Done;
    case noembed:
      startRawText(token, Tokenizer::State::Rawtext);
      return Step::Done;
    case select:
      if (selectContext) return Step::Done;
      if (open_.inScope(select, defaultScope)) {
        popUntil(select);
        return Step::Done;
      }
      reconstructFormatting();
      insertElement(token);
      framesetOk_ = false;
      return Step::Done;
    case optgroup:
    case option:
      startOption(token, tokenId_ == optgroup);
      return Step::Done;
    case rb:
    case rtc:
      if (open_.inScope(ruby, defaultScope)) generateImpliedEndTags();
      insertElement(token);
      return Step::Done;
    case rp:
    case rt:
      if (open_.inScope(ruby, defaultScope)) generateImpliedEndTags(rtc);
      insertElement(token);
      return Step::Done;
    case math:
    case svg: {
      reconstructFormatting();
      const Namespace ns = tokenId_ == math ? Namespace::MathMl : Namespace::Svg;
      insertElement(token, ns);
      if (token.selfClosing) pop();
      return Step::Done;
    }
    case frame:
    case head:
      return Step::Done;
    case noscript:
      if (scripting_) {
        startRawText(token, Tokenizer::State::Rawtext);
        return Step::Done;
      }
      break;
    default:
      break;
  }
  // The rules for whole groups of names.
  constexpr uint32_t ruled = group::headContent | group::blockStart | group::heading |
                             group::formatting | group::tableStructure;
  if (const uint32_t groups = groupsOf(tokenId_) & ruled; groups != 0) {
    if (groups & (group::blockStart | group::heading)) {
      if (open_.inScope(p, buttonScope)) closePElement();
      if ((groups & group::heading) && currentIn(group::heading)) pop();
      insertElement(token);
      return Step::Done;
    }
    // "a" and "nobr", formatting elements with rules of their own, are above.
    if (groups & group::formatting) {
      startFormatting(token);
      return Step::Done;
    }
    if (groups & group::headContent) return inHeadMode(token);
    // The table structure start tags are ignored ("frame" and "head" are above).
    return Step::Done;
  }
  reconstructFormatting();
  insertElement(token);
  return Step::Done;
}

bool TreeBuilder::headingInScope() const {
  for (uint32_t id = h1; id <= h6; ++id) {
    if (open_.inScope(id, defaultScope)) return true;
  }
  return false;
}

void TreeBuilder::anyOtherEndTag(uint32_t id) {
  if (currentIs(id)) {  // the usual end tag: no implied end tags above it, nothing else to pop
    pop();
    return;
  }
  OpenElement* entry = open_.topmost(id);
  if (!entry || !open_.inScope(entry, specialElements)) return;
  generateImpliedEndTags(id);
  popUntil(id);
}

// The "in body" insertion mode: an end tag
Step TreeBuilder::inBodyEndTag(Token& token) {
  switch (tokenId_) {
    case template_:
      return inHeadMode(token);
    case body:
    case html:
      if (!open_.inScope(body, defaultScope)) return Step::Done;
      mode_ = Mode::afterBody;
      return tokenId_ == html ? Step::Reprocess : Step::Done;
    case form:
      if (!open_.contains(template_)) {
        Node* element = formElement_;
        formElement_ = nullptr;
        OpenElement* entry = element ? open_.find(element) : nullptr;
        if (!entry || !open_.inScope(entry, defaultScope)) return Step::Done;
        generateImpliedEndTags();
        removeFromStack(entry);
        return Step::Done;
      }
      if (!open_.inScope(form, defaultScope)) return Step::Done;
      generateImpliedEndTags();
      popUntil(form);
      return Step::Done;
    case p:
      if (!open_.inScope(p, buttonScope)) insertElement("p", p);
      closePElement();
      return Step::Done;
    case li:
      if (!open_.inScope(li, listItemScope)) return Step::Done;
      generateImpliedEndTags(li);
      popUntil(li);
      return Step::Done;
    case dd:
    case dt:
      if (!open_.inScope(tokenId_, defaultScope)) return Step::Done;
      generateImpliedEndTags(tokenId_);
      popUntil(tokenId_);
      return Step::Done;
    case applet:
    case marquee:
    case object:
      if (!open_.inScope(tokenId_, defaultScope)) return Step::Done;
      generateImpliedEndTags();
      popUntil(tokenId_);
      formatting_.clearToLastMarker();
      return Step::Done;
    case br:
      token.kind = TokenKind::StartTag;
      token.attributes = {};
      token.selfClosing = false;
      return inBodyStartTag(token);
    default:
      break;
  }
  // The rules for whole groups of names.
  const uint32_t groups = groupsOf(tokenId_);
  if (groups & group::blockEnd) {
    if (!open_.inScope(tokenId_, defaultScope)) return Step::Done;
    generateImpliedEndTags();
    popUntil(tokenId_);
  } else if (groups & group::heading) {
    if (!headingInScope()) return Step::Done;
    generateImpliedEndTags();
    popUntilIn(group::heading);
  } else if (groups & group::formatting) {
    if (adoptionAgency(tokenId_)) anyOtherEndTag(tokenId_);
  } else {
    anyOtherEndTag(tokenId_);
  }
  return Step::Done;
}

}  // namespace html::tree
