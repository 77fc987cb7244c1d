// The insertion modes of tables: in table, in table text, in caption, in column group, in
// table body, in row and in cell.
#include "base/ascii.h"
#include "html/tree_builder.h"

namespace html::tree {
bool TreeBuilder::tableAnythingElse(Token& token) {
  fosterParenting_ = true;
  const bool again = inBodyMode(token);
  fosterParenting_ = false;
  return again;
}

void TreeBuilder::closeTable() {
  popUntil(table);
  resetInsertionMode();
}

bool TreeBuilder::inTableMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      if (currentIn(group::fosterTarget) || currentIs(template_)) {
        pendingTableText_.clear();
        pendingTableTextIsSpace_ = true;
        originalMode_ = mode_;
        mode_ = Mode::inTableText;
        return true;
      }
      return tableAnythingElse(token);
    case TokenKind::Comment:
      insertComment(token);
      return false;
    case TokenKind::Doctype:
      return false;
    case TokenKind::EndOfFile:
      return inBodyMode(token);
    case TokenKind::StartTag:
      switch (tokenId_) {
        case caption:
          clearStackBackTo(group::tableContext);
          formatting_.pushMarker();
          insertElement(token);
          mode_ = Mode::inCaption;
          return false;
        case colgroup:
          clearStackBackTo(group::tableContext);
          insertElement(token);
          mode_ = Mode::inColumnGroup;
          return false;
        case col:
          clearStackBackTo(group::tableContext);
          insertElement("colgroup", colgroup);
          mode_ = Mode::inColumnGroup;
          return true;
        case tbody:
        case tfoot:
        case thead:
          clearStackBackTo(group::tableContext);
          insertElement(token);
          mode_ = Mode::inTableBody;
          return false;
        case td:
        case th:
        case tr:
          clearStackBackTo(group::tableContext);
          insertElement("tbody", tbody);
          mode_ = Mode::inTableBody;
          return true;
        case table:
          if (!open_.inScope(table, tableScope)) return false;
          closeTable();
          return true;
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
          return false;
        }
        case form:
          if (open_.contains(template_) || formElement_) return false;
          formElement_ = insertVoid(token);
          return false;
        default:
          return tableAnythingElse(token);
      }
    case TokenKind::EndTag:
      switch (tokenId_) {
        case table:
          if (open_.inScope(table, tableScope)) closeTable();
          return false;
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
          return false;
        case template_:
          return inHeadMode(token);
        default:
          return tableAnythingElse(token);
      }
  }
  return false;
}

bool TreeBuilder::inTableTextMode(Token& token) {
  if (token.kind == TokenKind::Characters) {
    if (token.data[0] == '\0') return false;
    HTML_COUNT_WORK(treeBuilder, token.data.size());
    pendingTableText_.append(token.data);
    if (pendingTableTextIsSpace_ && !isAllSpace(token.data)) pendingTableTextIsSpace_ = false;
    return false;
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
  return true;
}

void TreeBuilder::closeCaption() {
  generateImpliedEndTags();
  popUntil(caption);
  formatting_.clearToLastMarker();
  mode_ = Mode::inTable;
}

bool TreeBuilder::inCaptionMode(Token& token) {
  if (token.kind == TokenKind::EndTag && tokenId_ == caption) {
    if (open_.inScope(caption, tableScope)) closeCaption();
    return false;
  }
  if ((token.kind == TokenKind::StartTag && inGroup(tokenId_, group::tableStructure)) ||
      (token.kind == TokenKind::EndTag && tokenId_ == table)) {
    if (!open_.inScope(caption, tableScope)) return false;
    closeCaption();
    return true;
  }
  // The caption's own end tag was handled above.
  if (token.kind == TokenKind::EndTag &&
      (tokenId_ == body || tokenId_ == html || inGroup(tokenId_, group::tableStructure))) {
    return false;
  }
  return inBodyMode(token);
}

bool TreeBuilder::inColumnGroupMode(Token& token) {
  switch (token.kind) {
    case TokenKind::Characters:
      if (insertLeadingSpace(token)) return false;
      if (!currentIs(colgroup)) {
        // Then each other character is ignored on its own, and the whitespace among them kept.
        insertSpaceRuns(token.data);
        return false;
      }
      break;
    case TokenKind::Comment:
      insertComment(token);
      return false;
    case TokenKind::Doctype:
      return false;
    case TokenKind::StartTag:
      if (tokenId_ == html) return inBodyMode(token);
      if (tokenId_ == col) {
        insertVoid(token);
        return false;
      }
      if (tokenId_ == template_) return inHeadMode(token);
      break;
    case TokenKind::EndTag:
      if (tokenId_ == colgroup) {
        if (!currentIs(colgroup)) return false;
        pop();
        mode_ = Mode::inTable;
        return false;
      }
      if (tokenId_ == col) return false;
      if (tokenId_ == template_) return inHeadMode(token);
      break;
    case TokenKind::EndOfFile:
      return inBodyMode(token);
  }
  if (!currentIs(colgroup)) return false;
  pop();
  mode_ = Mode::inTable;
  return true;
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

bool TreeBuilder::inTableBodyMode(Token& token) {
  if (token.kind == TokenKind::StartTag) {
    switch (tokenId_) {
      case tr:
        clearStackBackTo(group::tableBodyContext);
        insertElement(token);
        mode_ = Mode::inRow;
        return false;
      case th:
      case td:
        clearStackBackTo(group::tableBodyContext);
        insertElement("tr", tr);
        mode_ = Mode::inRow;
        return true;
      case caption:
      case col:
      case colgroup:
      case tbody:
      case tfoot:
      case thead:
        if (!tableSectionInScope()) return false;
        closeTableSection();
        return true;
      default:
        break;
    }
  } else if (token.kind == TokenKind::EndTag) {
    switch (tokenId_) {
      case tbody:
      case tfoot:
      case thead:
        if (!open_.inScope(tokenId_, tableScope)) return false;
        closeTableSection();
        return false;
      case table:
        if (!tableSectionInScope()) return false;
        closeTableSection();
        return true;
      case body:
      case caption:
      case col:
      case colgroup:
      case html:
      case td:
      case th:
      case tr:
        return false;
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

bool TreeBuilder::inRowMode(Token& token) {
  if (token.kind == TokenKind::StartTag) {
    switch (tokenId_) {
      case th:
      case td:
        clearStackBackTo(group::rowContext);
        insertElement(token);
        mode_ = Mode::inCell;
        formatting_.pushMarker();
        return false;
      case caption:
      case col:
      case colgroup:
      case tbody:
      case tfoot:
      case thead:
      case tr:
        if (!open_.inScope(tr, tableScope)) return false;
        closeRow();
        return true;
      default:
        break;
    }
  } else if (token.kind == TokenKind::EndTag) {
    switch (tokenId_) {
      case tr:
        if (open_.inScope(tr, tableScope)) closeRow();
        return false;
      case table:
        if (!open_.inScope(tr, tableScope)) return false;
        closeRow();
        return true;
      case tbody:
      case tfoot:
      case thead:
        if (!open_.inScope(tokenId_, tableScope) || !open_.inScope(tr, tableScope)) return false;
        closeRow();
        return true;
      case body:
      case caption:
      case col:
      case colgroup:
      case html:
      case td:
      case th:
        return false;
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

bool TreeBuilder::inCellMode(Token& token) {
  if (token.kind == TokenKind::EndTag) {
    switch (tokenId_) {
      case td:
      case th:
        if (!open_.inScope(tokenId_, tableScope)) return false;
        generateImpliedEndTags();
        popUntil(tokenId_);
        formatting_.clearToLastMarker();
        mode_ = Mode::inRow;
        return false;
      case body:
      case caption:
      case col:
      case colgroup:
      case html:
        return false;
      case table:
      case tbody:
      case tfoot:
      case thead:
      case tr:
        if (!open_.inScope(tokenId_, tableScope)) return false;
        closeCell();
        return true;
      default:
        break;
    }
  } else if (token.kind == TokenKind::StartTag && inGroup(tokenId_, group::tableStructure)) {
    if (!open_.inScope(td, tableScope) && !open_.inScope(th, tableScope)) return false;
    closeCell();
    return true;
  }
  return inBodyMode(token);
}

}  // namespace html::tree
