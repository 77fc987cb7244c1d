// The HTML Standard's tree construction: insertion modes, the stack of open elements, the
// list of active formatting elements and foreign content, fed token by token by the tokenizer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/dom.h"
#include "html/parse_options.h"
#include "html/tokenizer.h"
#include "html/tree_builder_formatting.h"
#include "html/tree_builder_modes.h"
#include "html/tree_builder_names.h"
#include "html/tree_builder_stack.h"
#include "html/work_count.h"

namespace html::tree {

enum class Mode : uint8_t {
#define HTML_MODE_ENUM(mode, function, anchor) mode,
  HTML_INSERTION_MODES(HTML_MODE_ENUM)
#undef HTML_MODE_ENUM
};

// What a mode did with a token: done with it, or the token goes again to the mode now current
// (the HTML Standard's "reprocess the token").
enum class Step : uint8_t { Done, Reprocess };

class TreeBuilder {
 public:
  // Parses `input`, which the tree points into: it must outlive the document.
  TreeBuilder(Document& document, std::string_view input, ParseOptions options);
  // Sets up the fragment case; call before run().
  void setContext(std::string_view name, Namespace ns);
  void run();
  // Fragment case: moves the nodes under the html element up to the document node.
  void liftFragment();

 private:
  // Where a node goes: before `before` in `parent`, or at its end when `before` is null.
  struct Place {
    Node* parent = nullptr;
    Node* before = nullptr;
  };
  struct Current {
    Node* node = nullptr;
    uint32_t id = 0;
  };

  // Dispatch. (always_inline: with clang, bench/parser_instructions, search_page, 3.4 % more
  // instructions without.)
  [[gnu::always_inline]] inline void process(Token& token, bool foreign);
  Step dispatch(Token& token);
  Step runMode(Mode mode, Token& token);
  bool useForeignRules(const Token& token) const;
  void stopParsing();
  void endAtNodeLimit();
  void countNode() {
    if (--nodesLeft_ == 0) [[unlikely]]
      atNodeLimit_ = stopped_ = true;
  }

#define HTML_MODE_DECLARATION(mode, function, anchor) Step function(Token& token);
  HTML_INSERTION_MODES(HTML_MODE_DECLARATION)
#undef HTML_MODE_DECLARATION
  // "in body", split by the kind of tag, so that process() reaches each without the switch.
  Step inBodyStartTag(Token& token);
  Step inBodyEndTag(Token& token);
  // The start tags "in body", a handler for each rule of the HTML Standard, named for the
  // rule's group of tags (tree_builder_body_mode.cpp), in the Standard's order.
  Step inBodyStartByGroup(Token& token);  // the rules of whole groups of names
  Step inBodyStartHtml(Token& token);
  Step inBodyStartBody(Token& token);
  Step inBodyStartFrameset(Token& token);
  Step inBodyStartBlock(Token& token);
  Step inBodyStartHeading(Token& token);
  Step inBodyStartPre(Token& token);
  Step inBodyStartForm(Token& token);
  Step inBodyStartListItem(Token& token);
  Step inBodyStartPlaintext(Token& token);
  Step inBodyStartButton(Token& token);
  Step inBodyStartAnchor(Token& token);
  Step inBodyStartFormatting(Token& token);
  Step inBodyStartNobr(Token& token);
  Step inBodyStartObject(Token& token);
  Step inBodyStartTable(Token& token);
  Step inBodyStartVoid(Token& token);
  Step inBodyStartInput(Token& token);
  Step inBodyStartMedia(Token& token);
  Step inBodyStartHr(Token& token);
  Step inBodyStartImage(Token& token);
  Step inBodyStartTextarea(Token& token);
  Step inBodyStartXmp(Token& token);
  Step inBodyStartIframe(Token& token);
  Step inBodyStartNoembed(Token& token);
  Step inBodyStartSelect(Token& token);
  Step inBodyStartOption(Token& token);
  Step inBodyStartRubyBase(Token& token);
  Step inBodyStartRubyText(Token& token);
  Step inBodyStartForeign(Token& token);
  Step inBodyStartOther(Token& token);
  Step foreignContent(Token& token);  // the rules for parsing tokens in foreign content
  Step foreignEndTag(Token& token);

  // Shared steps of several modes.
  Step tableAnythingElse(Token& token);
  // Inserts the leading whitespace of a character token and takes it off; true if that was all.
  bool insertLeadingSpace(Token& token);
  bool tableSectionInScope() const;
  bool headingInScope() const;
  // Inserts every run of whitespace of `text`: the rule of modes that insert a character
  // token's whitespace characters and ignore its others, one character at a time.
  void insertSpaceRuns(std::string_view text);
  void startRawText(Token& token, Tokenizer::State state);
  void startTemplate(Token& token);
  Step endTemplate();
  void closeTable();
  void closeCaption();
  void closeCell();
  void closeTableSection();
  void closeRow();
  void closePElement();
  void closePInButtonScope();  // closes a p element, if there is one in button scope
  void anyOtherEndTag(uint32_t id);
  bool adoptionAgency(uint32_t id);
  // The fragment case with a select element as its context.
  bool inSelectFragment() const {
    return context_ && context_->ns == Namespace::Html && contextId_ == select;
  }

  // The stack of open elements and the list of active formatting elements.
  Current current() const;
  Current adjustedCurrent() const;
  bool currentIs(uint32_t id) const {
    return open_.top() && open_.top()->is(id);
  }
  // The current node is an HTML element of one of the groups.
  bool currentIn(uint32_t groups) const {
    return open_.top() && open_.top()->isHtml() && inGroup(open_.top()->nameId(), groups);
  }
  void pop();
  void popUntil(uint32_t id);
  void popUntilIn(uint32_t groups);
  void removeFromStack(OpenElement* entry);
  void generateImpliedEndTags(uint32_t except = unknownName);
  void generateAllImpliedEndTags();
  void clearStackBackTo(uint32_t context);  // a group::...Context
  void resetInsertionMode();
  // Inline for the usual answer: nothing to reconstruct, as the list is empty or its last
  // entry is a marker or open.
  void reconstructFormatting() {
    const FormattingEntry* entry = formatting_.last();
    if (!entry || !entry->element || open_.find(entry->element)) return;
    reconstructClosedFormatting();
  }
  void reconstructClosedFormatting();

  // Nodes.
  inline Node* newNode(NodeKind kind);  // a text or a comment
  inline Element* newElement();
  ParentNode* newDocument();
  Node* newTemplate();  // an HTML template element with its contents
  Node* createElement(const Token& token, Namespace ns, uint32_t id);
  Node* createElement(std::string_view name, uint32_t id);
  // A copy of a node of any kind, without its parent, siblings or children; a copied element
  // is a new one, with a serial of its own. Every copy of a node is made here.
  Node* copyNode(const Node& original);
  Place appropriatePlace(Node* overrideTarget = nullptr) const;
  void insertAt(Place place, Node* node);  // moves `node` if it already has a parent
  Node* insertElement(const Token& token, Namespace ns = Namespace::Html);
  Node* insertElement(std::string_view name, uint32_t id);
  Node* insertVoid(const Token& token);
  void insertText(std::string_view text);
  void insertText(Place place, std::string_view text);
  // Out of line, so that making a new text node, the usual case, needs fewer registers
  // (noinline: with clang, bench/parser_instructions, search_page, 0.9 % more instructions).
  [[gnu::noinline]] void appendText(Node* previous, std::string_view text);
  void insertComment(const Token& token, Place place);
  void insertComment(const Token& token) {
    insertComment(token, appropriatePlace());
  }
  void insertProcessingInstruction(const Token& token, Place place);
  void insertProcessingInstruction(const Token& token) {
    insertProcessingInstruction(token, appropriatePlace());
  }
  void addMissingAttributes(Node* element, const Token& token);

  // The html and body elements take the attributes they lack from later html and body start
  // tags. Their arrays grow geometrically and, once they are long, their names are looked up
  // in a set, so a page of such tags costs in proportion to its length.
  struct GrowingAttributes {
    const Node* element = nullptr;
    Attribute* storage = nullptr;  // the element's array once it grew here
    uint32_t capacity = 0;
    std::unordered_set<std::string_view> names;  // filled only for long arrays
  };
  bool hasAttribute(GrowingAttributes& growing, std::string_view name) const;
  std::vector<GrowingAttributes> growingAttributes_;

  // A select's selectedcontent mirrors its selected option (tree_builder_select.cpp).
  struct SelectState {
    Node* selectedContent = nullptr;
    const Node* firstOption = nullptr;
    const Node* lastSelected = nullptr;
  };
  struct SelectAncestry {
    Node* select = nullptr;  // the nearest select ancestor when the element was inserted
    bool inOption = false;
  };
  void noteInserted(Node* element);
  void optionClosed(Node* option);

  Document& document_;
  Arena& arena_;
  Tokenizer tokenizer_;
  bool scripting_;
  // Clones that reconstructing the active formatting elements may still make. The algorithm
  // can clone every open formatting element for every token, which grows with the square of
  // the page; a page only gets as many clones as it has bytes (and a margin), far above what
  // any real page needs.
  size_t reconstructionBudget_;
  NameTable names_;
  uint32_t tokenId_ = 0;  // the name id of the tag token being processed
  uint32_t nextSerial_ = 1;
  std::size_t nodesLeft_;  // to make before the node limit; SIZE_MAX without one
  bool atNodeLimit_ = false;

  Mode mode_ = Mode::initial;
  Mode originalMode_ = Mode::initial;
  std::vector<Mode> templateModes_;
  OpenElements open_;
  FormattingList formatting_;
  Node* headElement_ = nullptr;
  Node* formElement_ = nullptr;
  bool framesetOk_ = true;
  bool fosterParenting_ = false;
  bool skipNewline_ = false;
  bool stopped_ = false;
  bool sawSelect_ = false;  // until then no element can be inside a select
  bool sawSelectedContent_ = false;
  std::vector<SelectAncestry> ancestry_;  // by element serial
  std::unordered_map<const Node*, SelectState> selects_;

  Node* context_ = nullptr;
  uint32_t contextId_ = 0;

  std::string pendingTableText_;
  bool pendingTableTextIsSpace_ = true;
};

// The leading run of ASCII whitespace of `text`.
std::string_view leadingSpace(std::string_view text);
// Takes `rest` past its next run of ASCII whitespace and the bytes before it; returns the run,
// empty when no whitespace is left.
std::string_view takeSpaceRun(std::string_view& rest);
inline bool isAllSpace(std::string_view text) {
  return leadingSpace(text).size() == text.size();
}
bool isHtmlIntegrationPoint(const Node& element, uint32_t id);
void detach(Node* node);  // takes a node out of its parent
// Takes every child out of `parent`, a document or an element, so that none is left pointing at
// it: a child still open or in the formatting list may be inserted elsewhere later.
void detachChildren(Node* parent);
// The children of `node`, a document or an element.
inline ChildList& childrenOf(Node* node) {
  return static_cast<ParentNode*>(node)->children;
}
bool isMathMlTextIntegrationPoint(const Node& element, uint32_t id);

// Inline, so that the compiler drops the stores of the defaults that the caller's own
// assignments replace.
inline Node* TreeBuilder::newNode(NodeKind kind) {
  countNode();
  return arena_.make<Node>(kind);
}

inline ParentNode* TreeBuilder::newDocument() {
  countNode();
  return arena_.make<ParentNode>(NodeKind::Document);
}

inline Element* TreeBuilder::newElement() {
  countNode();
  return arena_.make<Element>();
}

}  // namespace html::tree
