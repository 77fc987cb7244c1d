// The tokenizer's states, one row each: the state, the member function of Tokenizer::Impl
// that runs it, and how the dispatch loop reaches it. The rows are grouped by the file that
// holds the states' functions, named above each group. The enum, the functions' declarations
// and the dispatch switch are all made from this one list.
//   loop: compiled into the dispatch loop (text and tags, where almost all bytes go)
//   call: an ordinary call
#pragma once

// clang-format off
// tokenizer.cpp: text, tags and their attributes, where almost all bytes go
#define HTML_TOKENIZER_TAG_STATES(X)                                                    \
  X(Data, dataState, loop)                                                              \
  X(Rcdata, rcdataState, call)                                                          \
  X(Rawtext, rawtextState, call)                                                        \
  X(ScriptData, scriptDataState, call)                                                  \
  X(Plaintext, plaintextState, call)                                                    \
  X(TagOpen, tagOpenState, loop)                                                        \
  X(EndTagOpen, endTagOpenState, loop)                                                  \
  X(TagName, tagNameState, loop)                                                        \
  X(BeforeAttributeName, beforeAttributeNameState, loop)                                \
  X(AttributeName, attributeNameState, loop)                                            \
  X(AfterAttributeName, afterAttributeNameState, loop)                                  \
  X(BeforeAttributeValue, beforeAttributeValueState, loop)                              \
  X(AttributeValueDoubleQuoted, attributeValueDoubleQuotedState, loop)                  \
  X(AttributeValueSingleQuoted, attributeValueSingleQuotedState, loop)                  \
  X(AttributeValueUnquoted, attributeValueUnquotedState, loop)                          \
  X(AfterAttributeValueQuoted, afterAttributeValueQuotedState, loop)                    \
  X(SelfClosingStartTag, selfClosingStartTagState, loop)

// tokenizer_script.cpp: the end tags of RCDATA, RAWTEXT and script data, and script
// data's escapes
#define HTML_TOKENIZER_SCRIPT_STATES(X)                                                 \
  X(RcdataLessThanSign, rcdataLessThanSignState, call)                                  \
  X(RcdataEndTagOpen, rcdataEndTagOpenState, call)                                      \
  X(RcdataEndTagName, rcdataEndTagNameState, call)                                      \
  X(RawtextLessThanSign, rawtextLessThanSignState, call)                                \
  X(RawtextEndTagOpen, rawtextEndTagOpenState, call)                                    \
  X(RawtextEndTagName, rawtextEndTagNameState, call)                                    \
  X(ScriptDataLessThanSign, scriptDataLessThanSignState, call)                          \
  X(ScriptDataEndTagOpen, scriptDataEndTagOpenState, call)                              \
  X(ScriptDataEndTagName, scriptDataEndTagNameState, call)                              \
  X(ScriptDataEscapeStart, scriptDataEscapeStartState, call)                            \
  X(ScriptDataEscapeStartDash, scriptDataEscapeStartDashState, call)                    \
  X(ScriptDataEscaped, scriptDataEscapedState, call)                                    \
  X(ScriptDataEscapedDash, scriptDataEscapedDashState, call)                            \
  X(ScriptDataEscapedDashDash, scriptDataEscapedDashDashState, call)                    \
  X(ScriptDataEscapedLessThanSign, scriptDataEscapedLessThanSignState, call)            \
  X(ScriptDataEscapedEndTagOpen, scriptDataEscapedEndTagOpenState, call)                \
  X(ScriptDataEscapedEndTagName, scriptDataEscapedEndTagNameState, call)                \
  X(ScriptDataDoubleEscapeStart, scriptDataDoubleEscapeStartState, call)                \
  X(ScriptDataDoubleEscaped, scriptDataDoubleEscapedState, call)                        \
  X(ScriptDataDoubleEscapedDash, scriptDataDoubleEscapedDashState, call)                \
  X(ScriptDataDoubleEscapedDashDash, scriptDataDoubleEscapedDashDashState, call)        \
  X(ScriptDataDoubleEscapedLessThanSign, scriptDataDoubleEscapedLessThanSignState, call)\
  X(ScriptDataDoubleEscapeEnd, scriptDataDoubleEscapeEndState, call)

// tokenizer_markup.cpp: what follows "<!" and "<?": comments, CDATA sections and
// processing instructions (the doctype's states are below)
#define HTML_TOKENIZER_MARKUP_STATES(X)                                                 \
  X(BogusComment, bogusCommentState, call)                                              \
  X(MarkupDeclarationOpen, markupDeclarationOpenState, call)                            \
  X(CommentStart, commentStartState, call)                                              \
  X(CommentStartDash, commentStartDashState, call)                                      \
  X(Comment, commentState, call)                                                        \
  X(CommentLessThanSign, commentLessThanSignState, call)                                \
  X(CommentLessThanSignBang, commentLessThanSignBangState, call)                        \
  X(CommentLessThanSignBangDash, commentLessThanSignBangDashState, call)                \
  X(CommentLessThanSignBangDashDash, commentLessThanSignBangDashDashState, call)        \
  X(CommentEndDash, commentEndDashState, call)                                          \
  X(CommentEnd, commentEndState, call)                                                  \
  X(CommentEndBang, commentEndBangState, call)                                          \
  X(CdataSection, cdataSectionState, call)                                              \
  X(CdataSectionBracket, cdataSectionBracketState, call)                                \
  X(CdataSectionEnd, cdataSectionEndState, call)                                        \
  X(ProcessingInstructionOpen, processingInstructionOpenState, call)                    \
  X(ProcessingInstructionTarget, processingInstructionTargetState, call)                \
  X(AfterProcessingInstructionTarget, afterProcessingInstructionTargetState, call)      \
  X(ProcessingInstructionData, processingInstructionDataState, call)                    \
  X(ProcessingInstructionQuestionable, processingInstructionQuestionableState, call)

// tokenizer_doctype.cpp: the doctype
#define HTML_TOKENIZER_DOCTYPE_STATES(X)                                                \
  X(Doctype, doctypeState, call)                                                        \
  X(BeforeDoctypeName, beforeDoctypeNameState, call)                                    \
  X(DoctypeName, doctypeNameState, call)                                                \
  X(AfterDoctypeName, afterDoctypeNameState, call)                                      \
  X(AfterDoctypePublicKeyword, afterDoctypePublicKeywordState, call)                    \
  X(BeforeDoctypePublicIdentifier, beforeDoctypePublicIdentifierState, call)            \
  X(DoctypePublicIdentifierDoubleQuoted, doctypePublicIdentifierDoubleQuotedState, call)\
  X(DoctypePublicIdentifierSingleQuoted, doctypePublicIdentifierSingleQuotedState, call)\
  X(AfterDoctypePublicIdentifier, afterDoctypePublicIdentifierState, call)              \
  X(BetweenDoctypePublicAndSystemIdentifiers,                                           \
    betweenDoctypePublicAndSystemIdentifiersState, call)                                \
  X(AfterDoctypeSystemKeyword, afterDoctypeSystemKeywordState, call)                    \
  X(BeforeDoctypeSystemIdentifier, beforeDoctypeSystemIdentifierState, call)            \
  X(DoctypeSystemIdentifierDoubleQuoted, doctypeSystemIdentifierDoubleQuotedState, call)\
  X(DoctypeSystemIdentifierSingleQuoted, doctypeSystemIdentifierSingleQuotedState, call)\
  X(AfterDoctypeSystemIdentifier, afterDoctypeSystemIdentifierState, call)              \
  X(BogusDoctype, bogusDoctypeState, call)

// tokenizer_char_refs.cpp: character references
#define HTML_TOKENIZER_CHAR_REF_STATES(X)                                               \
  X(CharacterReference, characterReferenceState, call)                                  \
  X(NamedCharacterReference, namedCharacterReferenceState, call)                        \
  X(AmbiguousAmpersand, ambiguousAmpersandState, call)                                  \
  X(NumericCharacterReference, numericCharacterReferenceState, call)                    \
  X(HexadecimalCharacterReferenceStart, hexadecimalCharacterReferenceStartState, call)  \
  X(DecimalCharacterReferenceStart, decimalCharacterReferenceStartState, call)          \
  X(HexadecimalCharacterReference, hexadecimalCharacterReferenceState, call)            \
  X(DecimalCharacterReference, decimalCharacterReferenceState, call)                    \
  X(NumericCharacterReferenceEnd, numericCharacterReferenceEndState, call)

// Every state, group by group.
#define HTML_TOKENIZER_STATES(X)                                                        \
  HTML_TOKENIZER_TAG_STATES(X)                                                          \
  HTML_TOKENIZER_SCRIPT_STATES(X)                                                       \
  HTML_TOKENIZER_MARKUP_STATES(X)                                                       \
  HTML_TOKENIZER_DOCTYPE_STATES(X)                                                      \
  HTML_TOKENIZER_CHAR_REF_STATES(X)
// clang-format on

// The specifier of a state function's declaration, by how the dispatch loop reaches it.
#define HTML_TOKENIZER_STATE_SPECIFIER_loop inline
#define HTML_TOKENIZER_STATE_SPECIFIER_call
