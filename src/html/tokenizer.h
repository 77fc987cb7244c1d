// The HTML Standard's tokenizer over bytes: the state machine acts on ASCII and copies every
// other byte through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "html/arena.h"
#include "html/tokenizer_states.h"

namespace html {

enum class TokenKind : uint8_t {
  Doctype,
  StartTag,
  EndTag,
  Comment,
  ProcessingInstruction,
  Characters,
  EndOfFile
};

struct TokenAttribute {
  std::string_view name;  // lower case
  std::string_view value;
};

// Every string_view of a token points into the input or into the arena, so it lives as long
// as the arena does; the `attributes` span itself is valid only until the next call to next().
struct Token {
  TokenKind kind = TokenKind::EndOfFile;
  std::string_view name;  // tag name in lower case; doctype name; processing instruction target
  // Characters: the text (never mixes U+0000 with other bytes); Comment; ProcessingInstruction
  std::string_view data;
  std::span<const TokenAttribute> attributes;  // start tags; later duplicates already dropped
  bool selfClosing = false;
  // Doctype tokens only: on other tokens these hold whatever an earlier doctype left there.
  bool forceQuirks = false;
  bool hasName = false;
  bool hasPublicId = false;
  bool hasSystemId = false;
  std::string_view publicId;
  std::string_view systemId;
};

class Tokenizer {
 public:
  // The states of the HTML Standard's tokenizer. The tree construction switches it to the
  // text states (Data, Rcdata, Rawtext, ScriptData, Plaintext); the conformance suite also
  // starts it in CdataSection.
  enum class State : uint8_t {
#define HTML_TOKENIZER_STATE_ENUM(name, function, dispatch) name,
    HTML_TOKENIZER_STATES(HTML_TOKENIZER_STATE_ENUM)
#undef HTML_TOKENIZER_STATE_ENUM
  };

  Tokenizer(std::string_view input, Arena& arena);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The next token; EndOfFile once the input is used up, and again on every later call. The
  // token stays in the tokenizer's queue, valid (and the caller's to change) until the next call.
  Token& next();

  void switchTo(State state);
  // The name an appropriate end tag must have, as set by the last start tag emitted.
  void setLastStartTagName(std::string_view name);
  // Whether the adjusted current node is outside the HTML namespace, which lets "<![CDATA["
  // open a CDATA section.
  void setForeignContent(bool inForeignContent);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace html
