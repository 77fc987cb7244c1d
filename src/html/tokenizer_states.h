// The tokenizer's states, one row each: the state, the member function of Tokenizer::Impl
// that runs it, and how the dispatch loop reaches it. The enum, the functions' declarations and
// the dispatch switch are all made from this one list.
//   loop: compiled into the dispatch loop (text and tags, where almost all bytes go)
//   call: an ordinary call
#pragma once

// clang-format off
#define HTML_TOKENIZER_STATES(X)                                                        \
  X(Data, dataState, loop)                                                              \
  X(Rcdata, rcdataState, call)                                                          \
  X(Rawtext, rawtextState, call)                                                        \
  X(ScriptData, scriptDataState, call)                                                  \
  X(Plaintext, plaintextState, call)                                                    \
  X(TagOpen, tagOpenState, loop)                                                        \
  X(EndTagOpen, endTagOpenState, loop)                                                  \
  X(TagName, tagNameState, loop)                                                        \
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
  X(ScriptDataDoubleEscapeEnd, scriptDataDoubleEscapeEndState, call)                    \
  X(BeforeAttributeName, beforeAttributeNameState, loop)                                \
  X(AttributeName, attributeNameState, loop)                                            \
  X(AfterAttributeName, afterAttributeNameState, loop)                                  \
  X(BeforeAttributeValue, beforeAttributeValueState, loop)                              \
  X(AttributeValueDoubleQuoted, attributeValueDoubleQuotedState, loop)                  \
  X(AttributeValueSingleQuoted, attributeValueSingleQuotedState, loop)                  \
  X(AttributeValueUnquoted, attributeValueUnquotedState, loop)                          \
  X(AfterAttributeValueQuoted, afterAttributeValueQuotedState, loop)                    \
  X(SelfClosingStartTag, selfClosingStartTagState, loop)                                \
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
  X(BogusDoctype, bogusDoctypeState, call)                                              \
  X(CdataSection, cdataSectionState, call)                                              \
  X(CdataSectionBracket, cdataSectionBracketState, call)                                \
  X(CdataSectionEnd, cdataSectionEndState, call)                                        \
  X(ProcessingInstructionOpen, processingInstructionOpenState, call)                    \
  X(ProcessingInstructionTarget, processingInstructionTargetState, call)                \
  X(AfterProcessingInstructionTarget, afterProcessingInstructionTargetState, call)      \
  X(ProcessingInstructionData, processingInstructionDataState, call)                    \
  X(ProcessingInstructionQuestionable, processingInstructionQuestionableState, call)    \
  X(CharacterReference, characterReferenceState, call)                                  \
  X(NamedCharacterReference, namedCharacterReferenceState, call)                        \
  X(AmbiguousAmpersand, ambiguousAmpersandState, call)                                  \
  X(NumericCharacterReference, numericCharacterReferenceState, call)                    \
  X(HexadecimalCharacterReferenceStart, hexadecimalCharacterReferenceStartState, call)  \
  X(DecimalCharacterReferenceStart, decimalCharacterReferenceStartState, call)          \
  X(HexadecimalCharacterReference, hexadecimalCharacterReferenceState, call)            \
  X(DecimalCharacterReference, decimalCharacterReferenceState, call)                    \
  X(NumericCharacterReferenceEnd, numericCharacterReferenceEndState, call)
// clang-format on

// The specifier of a state function's declaration, by how the dispatch loop reaches it.
#define HTML_TOKENIZER_STATE_SPECIFIER_loop inline
#define HTML_TOKENIZER_STATE_SPECIFIER_call
