// Parsing a document or a fragment from bytes with the HTML Standard's algorithm.
#pragma once

#include <string_view>

#include "html/dom.h"

namespace html {

struct ParseOptions {
  bool scripting = true;
};

// Never fails: any bytes, the empty input included, give a document. The document keeps its
// own copy of `bytes`, so the caller's buffer may go away while the tree is in use. A leading
// UTF-8 byte order mark is dropped, as the HTML Standard's decoding drops it; no other byte is
// decoded or changed.
Document parseDocument(std::string_view bytes, ParseOptions options = {});

// Fragment parsing with a context element; the fragment's nodes are the children of the
// returned document's root.
Document parseFragment(std::string_view bytes, std::string_view contextName,
                       Namespace contextNamespace = Namespace::Html, ParseOptions options = {});

}  // namespace html
