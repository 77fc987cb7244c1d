// The insertion modes of tables: in table, in table text, in caption, in column group, in
// table body, in row and in cell.
#include "base/ascii.h"
#include "html/tree_builder.h"

namespace html::tree {

// "Anything else" in the "in table" insertion mode: the "in body" rules, foster parenting.
Step TreeBuilder::tableAnythingElse(Token& token) {
  fosterParenting_ = true;
  const Step step = inBodyMode(token);
  fosterParenting_ = false;
  return step;
}

void TreeBuilder::closeTable() {
  popUntil(table);
  resetInsertionMode();
}

// The "in table" insertion mode
Step TreeBuilder::inTableMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      if (currentIn(group::fosterTarget) || currentIs(template_)) {
        pendingTableText_.clear();
        pendingTableTextIsSpace_ = true;
        originalMode_ = mode_;
        mode_ = Mode::inTableText;
        return Step::Reprocess;
      }
      return tableAnythingElse(token);
    case TokenKind::Comment:
      insertComment(token);
      return Step::Done;
    case TokenKind::ProcessingInstruction:
      insertProcessingInstruction(token);
      return Step::Done;
    case TokenKind::Doctype:
      return Step::Done;
    case TokenKind::EndOfFile:
      return inBodyMode(token);
    case TokenKind::StartTag:
      switch (tokenId_) {
        case caption:
          clearStackBackTo(group::tableContext);
          formatting_.pushMarker();
          insertElement(token);
          mode_ = Mode::inCaption;
          return Step::Done;
        case colgroup:
          clearStackBackTo(group::tableContext);
          insertElement(token);
          mode_ = Mode::inColumnGroup;
          return Step::Done;
        case col:
          clearStackBackTo(group::tableContext);
          insertElement("colgroup", colgroup);
          mode_ = Mode::inColumnGroup;
          return Step::Reprocess;
        case tbody:
        case tfoot:
        case thead:
          clearStackBackTo(group::tableContext);
          insertElement(token);
          mode_ = Mode::inTableBody;
          return Step::Done;
        case td:
        case th:
        case tr:
          clearStackBackTo(group::tableContext);
          insertElement("tbody", tbody);
          mode_ = Mode::inTableBody;
          return Step::Reprocess;
        case table:
          if (!open_.inScope(table, tableScope)) return Step::Done;
          closeTable();
          return Step::Reprocess;
        case style:
        case script:
        case template_:
          return inHeadMode(token);
        case input: {
          bool hidden = false;
          for (const TokenAttribute& attribute : token.attributes) {
            if (attribute.name == "type") {
              hidden = ascii::equalsLowerCase(attribute.value, "hidden");
              break;
            }
          }
          if (!hidden) return tableAnythingElse(token);
          insertVoid(token);
          return Step::Done;
        }
        case form:
          if (open_.contains(template_) || formElement_) return Step::Done;
          formElement_ = insertVoid(token);
          return Step::Done;
        default:
          return tableAnythingElse(token);
      }
    case TokenKind::EndTag:
      switch (tokenId_) {
        case table:
          if (open_.inScope(table, tableScope)) closeTable();
          return Step::Done;
        case body:
        case caption:
        case col:
        case colgroup:
        case html:
        case tbody:
        case td:
        case tfoot:
        case th:
        case thead:
        case tr:
          return Step::Done;
        case template_:
          return inHeadMode(token);
        default:
          return tableAnythingElse(token);
      }
  }
  return Step::Done;
}

// The "in table text" insertion mode
Step TreeBuilder::inTableTextMode(Token& token) {
  if (token.kind == TokenKind::Characters) {
    if (token.data[0] == '\0') return Step::Done;
    HTML_COUNT_WORK(treeBuilder, token.data.size());
    pendingTableText_.append(token.data);
    if (pendingTableTextIsSpace_ && !isAllSpace(token.data)) pendingTableTextIsSpace_ = false;
    return Step::Done;
  }
  if (!pendingTableText_.empty()) {
    const std::string_view text = arena_.copy(pendingTableText_);
    pendingTableText_.clear();
    if (pendingTableTextIsSpace_) {
      insertText(text);
    } else {
      Token characters;
      characters.kind = TokenKind::Characters;
      characters.data = text;
      tableAnythingElse(characters);
    }
  }
  mode_ = originalMode_;
  return Step::Reprocess;
}

void TreeBuilder::closeCaption() {
  generateImpliedEndTags();
  popUntil(caption);
  formatting_.clearToLastMarker();
  mode_ = Mode::inTable;
}

// The "in caption" insertion mode
Step TreeBuilder::inCaptionMode(Token& token) {
  if (token.kind == TokenKind::EndTag && tokenId_ == caption) {
    if (open_.inScope(caption, tableScope)) closeCaption();
    return Step::Done;
  }
  // Start tags "caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"; the
  // end tag "table"
  if ((token.kind == TokenKind::StartTag && inGroup(tokenId_, group::tableStructure)) ||
      (token.kind == TokenKind::EndTag && tokenId_ == table)) {
    if (!open_.inScope(caption, tableScope)) return Step::Done;
    closeCaption();
    return Step::Reprocess;
  }
  // End tags "body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"
  // (the caption's own end tag was handled above)
  if (token.kind == TokenKind::EndTag &&
      (tokenId_ == body || tokenId_ == html || inGroup(tokenId_, group::tableStructure))) {
    return Step::Done;
  }
  return inBodyMode(token);
}

// The "in column group" insertion mode
Step TreeBuilder::inColumnGroupMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      if (insertLeadingSpace(token)) return Step::Done;
      if (!currentIs(colgroup)) {
        // Then each other character is ignored on its own, and the whitespace among them kept.
        insertSpaceRuns(token.data);
        return Step::Done;
      }
      break;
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
      if (tokenId_ == col) {
        insertVoid(token);
        return Step::Done;
      }
      if (tokenId_ == template_) return inHeadMode(token);
      break;
    case TokenKind::EndTag:
      if (tokenId_ == colgroup) {
        if (!currentIs(colgroup)) return Step::Done;
        pop();
        mode_ = Mode::inTable;
        return Step::Done;
      }
      if (tokenId_ == col) return Step::Done;
      if (tokenId_ == template_) return inHeadMode(token);
      break;
    case TokenKind::EndOfFile:
      return inBodyMode(token);
  }
  if (!currentIs(colgroup)) return Step::Done;
  pop();
  mode_ = Mode::inTable;
  return Step::Reprocess;
}

bool TreeBuilder::tableSectionInScope() const {
  return open_.inScope(tbody, tableScope) || open_.inScope(thead, tableScope) ||
         open_.inScope(tfoot, tableScope);
}

void TreeBuilder::closeTableSection() {
  clearStackBackTo(group::tableBodyContext);
  pop();
  mode_ = Mode::inTable;
}

// The "in table body" insertion mode
Step TreeBuilder::inTableBodyMode(Token& token) {
  if (token.kind == TokenKind::StartTag) {
    switch (tokenId_) {
      case tr:
        clearStackBackTo(group::tableBodyContext);
        insertElement(token);
        mode_ = Mode::inRow;
        return Step::Done;
      case th:
      case td:
        clearStackBackTo(group::tableBodyContext);
        insertElement("tr", tr);
        mode_ = Mode::inRow;
        return Step::Reprocess;
      case caption:
      case col:
      case colgroup:
      case tbody:
      case tfoot:
      case thead:
        if (!tableSectionInScope()) return Step::Done;
        closeTableSection();
        return Step::Reprocess;
      default:
        break;
    }
  } else if (token.kind == TokenKind::EndTag) {
    switch (tokenId_) {
      case tbody:
      case tfoot:
      case thead:
        if (!open_.inScope(tokenId_, tableScope)) return Step::Done;
        closeTableSection();
        return Step::Done;
      case table:
        if (!tableSectionInScope()) return Step::Done;
        closeTableSection();
        return Step::Reprocess;
      case body:
      case caption:
      case col:
      case colgroup:
      case html:
      case td:
      case th:
      case tr:
        return Step::Done;
      default:
        break;
    }
  }
  return inTableMode(token);
}

void TreeBuilder::closeRow() {
  clearStackBackTo(group::rowContext);
  pop();
  mode_ = Mode::inTableBody;
}

// The "in row" insertion mode
Step TreeBuilder::inRowMode(Token& token) {
  if (token.kind == TokenKind::StartTag) {
    switch (tokenId_) {
      case th:
      case td:
        clearStackBackTo(group::rowContext);
        insertElement(token);
        mode_ = Mode::inCell;
        formatting_.pushMarker();
        return Step::Done;
      case caption:
      case col:
      case colgroup:
      case tbody:
      case tfoot:
      case thead:
      case tr:
        if (!open_.inScope(tr, tableScope)) return Step::Done;
        closeRow();
        return Step::Reprocess;
      default:
        break;
    }
  } else if (token.kind == TokenKind::EndTag) {
    switch (tokenId_) {
      case tr:
        if (open_.inScope(tr, tableScope)) closeRow();
        return Step::Done;
      case table:
        if (!open_.inScope(tr, tableScope)) return Step::Done;
        closeRow();
        return Step::Reprocess;
      case tbody:
      case tfoot:
      case thead:
        if (!open_.inScope(tokenId_, tableScope) || !open_.inScope(tr, tableScope))
          return Step::Done;
        closeRow();
        return Step::Reprocess;
      case body:
      case caption:
      case col:
      case colgroup:
      case html:
      case td:
      case th:
        return Step::Done;
      default:
        break;
    }
  }
  return inTableMode(token);
}

void TreeBuilder::closeCell() {
  generateImpliedEndTags();
  popUntilIn(group::cell);
  formatting_.clearToLastMarker();
  mode_ = Mode::inRow;
}

// The "in cell" insertion mode
Step TreeBuilder::inCellMode(Token& token) {
  if (token.kind == TokenKind::EndTag) {
    switch (tokenId_) {
      case td:
      case th:
        if (!open_.inScope(tokenId_, tableScope)) return Step::Done;
        generateImpliedEndTags();
        popUntil(tokenId_);
        formatting_.clearToLastMarker();
        mode_ = Mode::inRow;
        return Step::Done;
      case body:
      case caption:
      case col:
      case colgroup:
      case html:
        return Step::Done;
      case table:
      case tbody:
      case tfoot:
      case thead:
      case tr:
        if (!open_.inScope(tokenId_, tableScope)) return Step::Done;
        closeCell();
        return Step::Reprocess;
      default:
        break;
    }
  } else if (token.kind == TokenKind::StartTag && inGroup(tokenId_, group::tableStructure)) {
    if (!open_.inScope(td, tableScope) && !open_.inScope(th, tableScope)) return Step::Done;
    closeCell();
    return Step::Reprocess;
  }
  return inBodyMode(token);
}

}  // namespace html::tree
