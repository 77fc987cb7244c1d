#include "html/tree_builder.h"

#include <cstdint>

#include "base/ascii.h"

namespace html::tree {

std::string_view leadingSpace(std::string_view text) {
  size_t length = 0;
  while (length < text.size() && ascii::isSpace(text[length])) ++length;
  HTML_COUNT_WORK(treeBuilder, length);
  return text.substr(0, length);
}

std::string_view takeSpaceRun(std::string_view& rest) {
  size_t start = 0;
  while (start < rest.size() && !ascii::isSpace(rest[start])) ++start;
  HTML_COUNT_WORK(treeBuilder, start);
  rest.remove_prefix(start);
  const std::string_view run = leadingSpace(rest);
  rest.remove_prefix(run.size());
  return run;
}

TreeBuilder::TreeBuilder(Document& document, std::string_view input, ParseOptions options)
    : document_(document),
      arena_(document.arena),
      tokenizer_(input, document.arena),
      scripting_(options.scripting),
      reconstructionBudget_(input.size() + (size_t{1} << 16)),
      nodesLeft_(options.nodeLimit ? options.nodeLimit : SIZE_MAX) {
  document_.root = newDocument();
}

void TreeBuilder::setContext(std::string_view name, Namespace ns) {
  const std::string lowerName = ascii::lowerCase(name);
  contextId_ = names_.intern(arena_.copy(lowerName));
  context_ = newElement();
  context_->ns = ns;
  context_->name = arena_.copy(name);
  context_->serial = nextSerial_++;
  if (ns == Namespace::Html) {
    switch (contextId_) {
      case title:
      case textarea:
        tokenizer_.switchTo(Tokenizer::State::Rcdata);
        break;
      case style:
      case xmp:
      case iframe:
      case noembed:
      case noframes:
        tokenizer_.switchTo(Tokenizer::State::Rawtext);
        break;
      case noscript:
        if (scripting_) tokenizer_.switchTo(Tokenizer::State::Rawtext);
        break;
      case script:
        tokenizer_.switchTo(Tokenizer::State::ScriptData);
        break;
      case plaintext:
        tokenizer_.switchTo(Tokenizer::State::Plaintext);
        break;
      default:
        break;
    }
  }
  Node* root = createElement("html", html);
  insertAt({document_.root, nullptr}, root);
  open_.push(root, html);
  if (ns == Namespace::Html && contextId_ == template_) templateModes_.push_back(Mode::inTemplate);
  resetInsertionMode();
}

void TreeBuilder::liftFragment() {
  Node* root = document_.root->firstChild();
  if (!root) return;
  childrenOf(document_.root) = childrenOf(root);
  for (Node* child = root->firstChild(); child; child = child->nextSibling) {
    HTML_COUNT_WORK(treeBuilder, 1);
    child->parent = document_.root;
  }
}

// `foreign`: whether the adjusted current node is outside the HTML namespace. When it is not,
// the foreign content rules cannot apply, so the token's first pass goes to the mode directly.
inline void TreeBuilder::process(Token& token, bool foreign) {
  if (token.kind == TokenKind::StartTag || token.kind == TokenKind::EndTag) {
    tokenId_ = names_.intern(token.name);
  }
  if (token.kind == TokenKind::Characters && token.data.empty()) return;
  if (skipNewline_) {
    skipNewline_ = false;
    if (token.kind == TokenKind::Characters && !token.data.empty() && token.data[0] == '\n') {
      token.data.remove_prefix(1);
      if (token.data.empty()) return;
    }
  }
  HTML_COUNT_WORK(treeBuilder, 1);
  Step step;
  if (foreign) {
    step = dispatch(token);
  } else if (mode_ != Mode::inBody) {
    step = runMode(mode_, token);
  } else if (token.kind == TokenKind::StartTag) {  // what inBodyMode() would call
    step = inBodyStartTag(token);
  } else if (token.kind == TokenKind::EndTag) {
    step = inBodyEndTag(token);
  } else {
    step = inBodyMode(token);
  }
  if (step == Step::Done) return;
  do HTML_COUNT_WORK(treeBuilder, 1);
  while (!stopped_ && dispatch(token) == Step::Reprocess);
}

void TreeBuilder::run() {
  bool foreign = false;  // as the tokenizer was last told
  while (!stopped_) {
    const Current adjusted = adjustedCurrent();
    const bool nowForeign = adjusted.node && adjusted.node->ns != Namespace::Html;
    if (nowForeign != foreign) {
      foreign = nowForeign;
      tokenizer_.setForeignContent(foreign);
    }
    process(tokenizer_.next(), foreign);
  }
  if (atNodeLimit_) endAtNodeLimit();
}

// The node that reached the limit stopped the parse like the end of the input, as far as
// the token being processed went; the rest of the input is left unread, and the end-of-file
// rules close the tree as they would at the end of the input. The full dispatch sends the
// token to the mode, whatever the adjusted current node.
void TreeBuilder::endAtNodeLimit() {
  document_.nodeLimitReached = true;
  stopped_ = false;
  Token endOfFile;
  endOfFile.kind = TokenKind::EndOfFile;
  process(endOfFile, true);
}

Step TreeBuilder::dispatch(Token& token) {
  if (useForeignRules(token)) return foreignContent(token);
  return runMode(mode_, token);
}

Step TreeBuilder::runMode(Mode mode, Token& token) {
  switch (mode) {
#define HTML_MODE_CASE(mode, function, anchor) \
  case Mode::mode:                             \
    return function(token);
    HTML_INSERTION_MODES(HTML_MODE_CASE)
#undef HTML_MODE_CASE
  }
  return Step::Done;
}

bool isHtmlIntegrationPoint(const Node& node, uint32_t id) {
  if (node.ns == Namespace::Svg) return inGroup(id, group::svgIntegration);
  if (node.ns != Namespace::MathMl || id != annotationXml) return false;
  const Attribute* encoding = node.attribute("encoding");
  return encoding && (ascii::equalsLowerCase(encoding->value, "text/html") ||
                      ascii::equalsLowerCase(encoding->value, "application/xhtml+xml"));
}

bool isMathMlTextIntegrationPoint(const Node& node, uint32_t id) {
  return node.ns == Namespace::MathMl && inGroup(id, group::mathMlText);
}

bool TreeBuilder::useForeignRules(const Token& token) const {
  const Current adjusted = adjustedCurrent();
  if (!adjusted.node || adjusted.node->ns == Namespace::Html) return false;
  if (token.kind == TokenKind::EndOfFile) return false;
  const bool start = token.kind == TokenKind::StartTag;
  const bool characters = token.kind == TokenKind::Characters;
  if (isMathMlTextIntegrationPoint(*adjusted.node, adjusted.id)) {
    if (characters || (start && tokenId_ != mglyph && tokenId_ != malignmark)) return false;
  }
  if (adjusted.node->ns == Namespace::MathMl && adjusted.id == annotationXml && start &&
      tokenId_ == svg) {
    return false;
  }
  if (isHtmlIntegrationPoint(*adjusted.node, adjusted.id) && (start || characters)) return false;
  return true;
}

void TreeBuilder::stopParsing() {
  while (!open_.empty()) pop();
  stopped_ = true;
}

TreeBuilder::Current TreeBuilder::current() const {
  const OpenElement* top = open_.top();
  return top ? Current{top->node, top->nameId()} : Current{};
}

TreeBuilder::Current TreeBuilder::adjustedCurrent() const {
  if (context_ && open_.size() == 1) return {context_, contextId_};
  return current();
}

// Every loop that closes elements pops them one at a time here.
void TreeBuilder::pop() {
  HTML_COUNT_WORK(treeBuilder, 1);
  Node* node = open_.top()->node;
  const bool option = open_.top()->is(tree::option);
  open_.pop();
  if (option && sawSelectedContent_) optionClosed(node);
}

void TreeBuilder::popUntil(uint32_t id) {
  while (!open_.empty()) {
    const bool found = open_.top()->is(id);
    pop();
    if (found) return;
  }
}

void TreeBuilder::popUntilIn(uint32_t groups) {
  while (!open_.empty()) {
    const bool found = currentIn(groups);
    pop();
    if (found) return;
  }
}

void TreeBuilder::removeFromStack(OpenElement* entry) {
  if (entry == open_.top()) {
    pop();
    return;
  }
  Node* node = entry->node;
  const bool option = entry->is(tree::option);
  open_.remove(entry);
  if (option && sawSelectedContent_) optionClosed(node);
}

void TreeBuilder::generateImpliedEndTags(uint32_t except) {
  while (!currentIs(except) && currentIn(group::impliedEnd)) pop();
}

void TreeBuilder::generateAllImpliedEndTags() {
  while (currentIn(group::impliedEndAll)) pop();
}

void TreeBuilder::clearStackBackTo(uint32_t context) {
  while (open_.size() > 1 && !currentIn(context)) pop();
}

void TreeBuilder::resetInsertionMode() {
  const OpenElement* stop = open_.top() ? open_.top()->modeStop : nullptr;
  if (!stop) {
    mode_ = Mode::inBody;
    return;
  }
  const bool last = stop == open_.bottom();
  uint32_t id = stop->nameId();
  if (last && context_) {
    if (context_->ns != Namespace::Html) {
      mode_ = Mode::inBody;
      return;
    }
    id = contextId_;
  }
  switch (id) {
    case td:
    case th:
      mode_ = last ? Mode::inBody : Mode::inCell;
      return;
    case tr:
      mode_ = Mode::inRow;
      return;
    case tbody:
    case thead:
    case tfoot:
      mode_ = Mode::inTableBody;
      return;
    case caption:
      mode_ = Mode::inCaption;
      return;
    case colgroup:
      mode_ = Mode::inColumnGroup;
      return;
    case table:
      mode_ = Mode::inTable;
      return;
    case template_:
      mode_ = templateModes_.empty() ? Mode::inBody : templateModes_.back();
      return;
    case head:
      mode_ = last ? Mode::inBody : Mode::inHead;
      return;
    case body:
      mode_ = Mode::inBody;
      return;
    case frameset:
      mode_ = Mode::inFrameset;
      return;
    case html:
      mode_ = headElement_ ? Mode::afterHead : Mode::beforeHead;
      return;
    default:
      mode_ = Mode::inBody;
      return;
  }
}

void TreeBuilder::reconstructClosedFormatting() {
  FormattingEntry* entry = formatting_.last();
  if (reconstructionBudget_ == 0) return;
  while (entry->previous && entry->previous->element && !open_.find(entry->previous->element)) {
    HTML_COUNT_WORK(treeBuilder, 1);
    entry = entry->previous;
  }
  for (; entry && reconstructionBudget_ > 0; entry = entry->next, --reconstructionBudget_) {
    HTML_COUNT_WORK(treeBuilder, 1);
    Node* element = copyNode(*entry->element);
    insertAt(appropriatePlace(), element);
    open_.push(element, entry->nameId);
    formatting_.replace(entry, element);
  }
}

}  // namespace html::tree
