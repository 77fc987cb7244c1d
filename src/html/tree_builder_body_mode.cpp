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

// Needs a p in button scope, or popUntil has no proper target. Callers test for one first, and the
// p end tag inserts one if there is none. Elements with implied end tags above the p go first,
// with p itself exempt.
void TreeBuilder::closePElement() {
  generateImpliedEndTags(p);
  popUntil(p);
}

void TreeBuilder::closePInButtonScope() {
  if (open_.inScope(p, buttonScope)) closePElement();
}

// The "in body" insertion mode: a start tag, handed to the rule of its group of tags. A row
// for each rule of the HTML Standard that names its tags, in the Standard's order; the rules of
// whole groups of names follow in inBodyStartByGroup.
Step TreeBuilder::inBodyStartTag(Token& token) {
  // clang-format off
  switch (tokenId_) {
    case html:                                      return inBodyStartHtml(token);
    case body:                                      return inBodyStartBody(token);
    case frameset:                                  return inBodyStartFrameset(token);
    case pre: case listing:                         return inBodyStartPre(token);
    case form:                                      return inBodyStartForm(token);
    case li: case dd: case dt:                      return inBodyStartListItem(token);
    case plaintext:                                 return inBodyStartPlaintext(token);
    case button:                                    return inBodyStartButton(token);
    case a:                                         return inBodyStartAnchor(token);
    case nobr:                                      return inBodyStartNobr(token);
    case applet: case marquee: case object:         return inBodyStartObject(token);
    case table:                                     return inBodyStartTable(token);
    case area: case br: case embed: case img: case keygen: case wbr:
                                                    return inBodyStartVoid(token);
    case input:                                     return inBodyStartInput(token);
    case param: case source: case track:            return inBodyStartMedia(token);
    case hr:                                        return inBodyStartHr(token);
    case image:                                     return inBodyStartImage(token);
    case textarea:                                  return inBodyStartTextarea(token);
    case xmp:                                       return inBodyStartXmp(token);
    case iframe:                                    return inBodyStartIframe(token);
    case noembed:                                   return inBodyStartNoembed(token);
    // With scripting off, noscript is any other start tag.
    case noscript: return scripting_ ? inBodyStartNoembed(token) : inBodyStartOther(token);
    case select:                                    return inBodyStartSelect(token);
    case optgroup: case option:                     return inBodyStartOption(token);
    case rb: case rtc:                              return inBodyStartRubyBase(token);
    case rp: case rt:                               return inBodyStartRubyText(token);
    case math: case svg:                            return inBodyStartForeign(token);
    case frame: case head:                          return Step::Done;  // ignored
    default:                                        return inBodyStartByGroup(token);
  }
  // clang-format on
}

// The rules for whole groups of names: the head's content, the blocks, the headings, the
// formatting elements ("a" and "nobr" have rules of their own) and the table structure.
Step TreeBuilder::inBodyStartByGroup(Token& token) {
  constexpr uint32_t ruled = group::headContent | group::blockStart | group::heading |
                             group::formatting | group::tableStructure;
  const uint32_t groups = groupsOf(tokenId_) & ruled;
  if (groups == 0) return inBodyStartOther(token);
  if (groups & group::blockStart) return inBodyStartBlock(token);
  if (groups & group::heading) return inBodyStartHeading(token);
  if (groups & group::formatting) return inBodyStartFormatting(token);
  if (groups & group::headContent) return inHeadMode(token);
  return Step::Done;  // the table structure is ignored
}

// html: its attributes go to the html element, where it lacks them.
Step TreeBuilder::inBodyStartHtml(Token& token) {
  if (!open_.contains(template_)) addMissingAttributes(open_.bottom()->node, token);
  return Step::Done;
}

// body: its attributes go to the body element, where there is one and it lacks them.
Step TreeBuilder::inBodyStartBody(Token& token) {
  OpenElement* second = open_.bottom() ? open_.bottom()->above : nullptr;
  if (!second || !second->is(body) || open_.contains(template_)) return Step::Done;
  framesetOk_ = false;
  addMissingAttributes(second->node, token);
  return Step::Done;
}

// frameset: takes the body's place while the frameset-ok flag stands.
Step TreeBuilder::inBodyStartFrameset(Token& token) {
  OpenElement* second = open_.bottom() ? open_.bottom()->above : nullptr;
  if (!second || !second->is(body) || !framesetOk_) return Step::Done;
  detach(second->node);
  while (open_.size() > 1) pop();
  insertElement(token);
  mode_ = Mode::inFrameset;
  return Step::Done;
}

// address, article, aside, ... ul (group::blockStart): a p before them closes.
Step TreeBuilder::inBodyStartBlock(Token& token) {
  closePInButtonScope();
  insertElement(token);
  return Step::Done;
}

// h1 to h6: a p before them closes, and so does a heading that is the current node.
Step TreeBuilder::inBodyStartHeading(Token& token) {
  closePInButtonScope();
  if (currentIn(group::heading)) pop();
  insertElement(token);
  return Step::Done;
}

// pre, listing: a newline right after the start tag is dropped.
Step TreeBuilder::inBodyStartPre(Token& token) {
  closePInButtonScope();
  insertElement(token);
  skipNewline_ = true;
  framesetOk_ = false;
  return Step::Done;
}

// form: one form element at a time, outside templates.
Step TreeBuilder::inBodyStartForm(Token& token) {
  const bool inTemplate = open_.contains(template_);
  if (formElement_ && !inTemplate) return Step::Done;
  closePInButtonScope();
  Node* element = insertElement(token);
  if (!inTemplate) formElement_ = element;
  return Step::Done;
}

// li; dd, dt (two rules of one shape): an open item of the same kind closes first.
Step TreeBuilder::inBodyStartListItem(Token& token) {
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
  closePInButtonScope();
  insertElement(token);
  return Step::Done;
}

// plaintext: the rest of the page is its text.
Step TreeBuilder::inBodyStartPlaintext(Token& token) {
  closePInButtonScope();
  insertElement(token);
  tokenizer_.switchTo(Tokenizer::State::Plaintext);
  return Step::Done;
}

// button: an open button in scope closes first.
Step TreeBuilder::inBodyStartButton(Token& token) {
  if (open_.inScope(button, defaultScope)) {
    generateImpliedEndTags();
    popUntil(button);
  }
  reconstructFormatting();
  insertElement(token);
  framesetOk_ = false;
  return Step::Done;
}

// a: an a still in the list of active formatting elements ends first.
Step TreeBuilder::inBodyStartAnchor(Token& token) {
  if (FormattingEntry* entry = formatting_.lastNamed(a)) {
    Node* element = entry->element;
    adoptionAgency(a);
    if (FormattingEntry* left = formatting_.find(element)) formatting_.remove(left);
    if (OpenElement* open = open_.find(element)) removeFromStack(open);
  }
  return inBodyStartFormatting(token);
}

// b, big, code, em, font, i, s, small, strike, strong, tt, u (group::formatting).
Step TreeBuilder::inBodyStartFormatting(Token& token) {
  reconstructFormatting();
  Node* element = insertElement(token);
  formatting_.push(element, tokenId_);
  return Step::Done;
}

// nobr: an open nobr in scope ends first.
Step TreeBuilder::inBodyStartNobr(Token& token) {
  reconstructFormatting();
  if (open_.inScope(nobr, defaultScope)) {
    if (adoptionAgency(nobr)) anyOtherEndTag(nobr);
    reconstructFormatting();
  }
  formatting_.push(insertElement(token), nobr);
  return Step::Done;
}

// applet, marquee, object: a marker in the list of active formatting elements.
Step TreeBuilder::inBodyStartObject(Token& token) {
  reconstructFormatting();
  insertElement(token);
  formatting_.pushMarker();
  framesetOk_ = false;
  return Step::Done;
}

// table: a p before it closes, but in quirks mode.
Step TreeBuilder::inBodyStartTable(Token& token) {
  if (document_.quirksMode != QuirksMode::Quirks) closePInButtonScope();
  insertElement(token);
  framesetOk_ = false;
  mode_ = Mode::inTable;
  return Step::Done;
}

// area, br, embed, img, keygen, wbr.
Step TreeBuilder::inBodyStartVoid(Token& token) {
  reconstructFormatting();
  insertVoid(token);
  framesetOk_ = false;
  return Step::Done;
}

// input: ignored in a select fragment, closes an open select; a hidden input leaves the
// frameset-ok flag.
Step TreeBuilder::inBodyStartInput(Token& token) {
  if (inSelectFragment()) return Step::Done;
  if (open_.inScope(select, defaultScope)) popUntil(select);
  reconstructFormatting();
  const Node* element = insertVoid(token);
  const Attribute* type = element->attribute("type");
  if (!type || !ascii::equalsLowerCase(type->value, "hidden")) framesetOk_ = false;
  return Step::Done;
}

// param, source, track.
Step TreeBuilder::inBodyStartMedia(Token& token) {
  insertVoid(token);
  return Step::Done;
}

// hr: a p before it closes, and an open select's implied end tags.
Step TreeBuilder::inBodyStartHr(Token& token) {
  closePInButtonScope();
  if (open_.inScope(select, defaultScope)) generateImpliedEndTags();
  insertVoid(token);
  framesetOk_ = false;
  return Step::Done;
}

// image: read as img.
Step TreeBuilder::inBodyStartImage(Token& token) {
  token.name = "img";
  tokenId_ = img;
  return Step::Reprocess;
}

// textarea: RCDATA, a newline right after the start tag dropped.
Step TreeBuilder::inBodyStartTextarea(Token& token) {
  insertElement(token);
  skipNewline_ = true;
  tokenizer_.switchTo(Tokenizer::State::Rcdata);
  originalMode_ = mode_;
  framesetOk_ = false;
  mode_ = Mode::text;
  return Step::Done;
}

// xmp: raw text, after a p closes.
Step TreeBuilder::inBodyStartXmp(Token& token) {
  closePInButtonScope();
  reconstructFormatting();
  framesetOk_ = false;
  startRawText(token, Tokenizer::State::Rawtext);
  return Step::Done;
}

// iframe: raw text.
Step TreeBuilder::inBodyStartIframe(Token& token) {
  framesetOk_ = false;
  startRawText(token, Tokenizer::State::Rawtext);
  return Step::Done;
}

// noembed; noscript, with scripting on: raw text.
Step TreeBuilder::inBodyStartNoembed(Token& token) {
  startRawText(token, Tokenizer::State::Rawtext);
  return Step::Done;
}

// select: ignored in a select fragment; a second one closes the first instead.
Step TreeBuilder::inBodyStartSelect(Token& token) {
  if (inSelectFragment()) return Step::Done;
  if (open_.inScope(select, defaultScope)) {
    popUntil(select);
    return Step::Done;
  }
  reconstructFormatting();
  insertElement(token);
  framesetOk_ = false;
  return Step::Done;
}

// optgroup, option: an open option closes first.
Step TreeBuilder::inBodyStartOption(Token& token) {
  if (open_.inScope(select, defaultScope)) {
    generateImpliedEndTags(tokenId_ == optgroup ? unknownName : optgroup);
  } else if (currentIs(option)) {
    pop();
  }
  reconstructFormatting();
  insertElement(token);
  return Step::Done;
}

// rb, rtc: an open ruby's implied end tags.
Step TreeBuilder::inBodyStartRubyBase(Token& token) {
  if (open_.inScope(ruby, defaultScope)) generateImpliedEndTags();
  insertElement(token);
  return Step::Done;
}

// rp, rt: an open ruby's implied end tags, but an rtc's.
Step TreeBuilder::inBodyStartRubyText(Token& token) {
  if (open_.inScope(ruby, defaultScope)) generateImpliedEndTags(rtc);
  insertElement(token);
  return Step::Done;
}

// math; svg: an element of MathML or SVG.
Step TreeBuilder::inBodyStartForeign(Token& token) {
  reconstructFormatting();
  const Namespace ns = tokenId_ == math ? Namespace::MathMl : Namespace::Svg;
  insertElement(token, ns);
  if (token.selfClosing) pop();
  return Step::Done;
}

// Any other start tag.
Step TreeBuilder::inBodyStartOther(Token& token) {
  reconstructFormatting();
  insertElement(token);
  return Step::Done;
}

// Relies on the ids h1 to h6 being consecutive. The level doesn't matter to the caller: an h2 end
// tag closes an open h3.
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
  // A special element above the match blocks the end tag. With span, div open, a span end tag is
  // ignored.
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
      // The body stays on the stack and only the mode changes. An html end tag is then handled
      // again under the new mode.
      mode_ = Mode::afterBody;
      return tokenId_ == html ? Step::Reprocess : Step::Done;
    case form:
      if (!open_.contains(template_)) {
        Node* element = formElement_;
        // Cleared even if the form turns out to be off the stack or out of scope, so a new form
        // can start from here on.
        formElement_ = nullptr;
        OpenElement* entry = element ? open_.find(element) : nullptr;
        if (!entry || !open_.inScope(entry, defaultScope)) return Step::Done;
        generateImpliedEndTags();
        // Takes out the form alone. With form, div open, the div stays open and later content
        // still goes into it.
        removeFromStack(entry);
        return Step::Done;
      }
      if (!open_.inScope(form, defaultScope)) return Step::Done;
      generateImpliedEndTags();
      popUntil(form);
      return Step::Done;
    case p:
      // An end tag with no p to close yields an empty p element.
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
      // Drops the entries made inside this element together with the marker that its start tag
      // pushed.
      formatting_.clearToLastMarker();
      return Step::Done;
    case br:
      token.kind = TokenKind::StartTag;
      // The end tag is treated as a bare br start tag, so whatever attributes it carried are
      // thrown away. tokenId_ is already br and needs no change.
      token.attributes = {};
      token.selfClosing = false;
      return inBodyStartTag(token);
    default:
      break;
  }
  // The rules for whole groups of names.
  const uint32_t groups = groupsOf(tokenId_);
  if (groups & group::blockEnd) {
    // "address", "article", "aside", "blockquote", "button", "center", "details", "dialog",
    // "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup",
    // "listing", "main", "menu", "nav", "ol", "pre", "search", "section", "select", "summary",
    // "ul"
    if (!open_.inScope(tokenId_, defaultScope)) return Step::Done;
    generateImpliedEndTags();
    popUntil(tokenId_);
  } else if (groups & group::heading) {
    // "h1", "h2", "h3", "h4", "h5", "h6"
    if (!headingInScope()) return Step::Done;
    generateImpliedEndTags();
    // Pops through the nearest heading of whatever level, in keeping with the test above.
    popUntilIn(group::heading);
  } else if (groups & group::formatting) {
    // "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong",
    // "tt", "u"
    if (adoptionAgency(tokenId_)) anyOtherEndTag(tokenId_);
  } else {
    anyOtherEndTag(tokenId_);
  }
  return Step::Done;
}

}  // namespace html::tree
