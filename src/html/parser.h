// Parsing a document or a fragment from bytes with the HTML Standard's algorithm.
#pragma once

#include <string>
#include <string_view>

#include "html/dom.h"
#include "html/parse_options.h"

namespace html {

// Never fails: any bytes, the empty input included, give a document. A leading UTF-8 byte
// order mark is dropped, as the HTML Standard's decoding drops it; no other byte is decoded or
// changed. The texts, names and attribute values of the tree point into `bytes` wherever they
// appear there unchanged, so the input must outlive the Document; a temporary string is
// copied into the document's arena instead.
Document parseDocument(std::string_view bytes, ParseOptions options = {});
Document parseDocument(const char* bytes, ParseOptions options = {});
Document parseDocument(std::string&& bytes, ParseOptions options = {});

// Fragment parsing with a context element; the fragment's nodes are the children of the
// returned document's root. The input is borrowed or copied as by parseDocument.
Document parseFragment(std::string_view bytes, std::string_view contextName,
                       Namespace contextNamespace = Namespace::Html, ParseOptions options = {});
Document parseFragment(const char* bytes, std::string_view contextName,
                       Namespace contextNamespace = Namespace::Html, ParseOptions options = {});
Document parseFragment(std::string&& bytes, std::string_view contextName,
                       Namespace contextNamespace = Namespace::Html, ParseOptions options = {});

}  // namespace html
