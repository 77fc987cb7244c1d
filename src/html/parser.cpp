/*
 * Turns each accepted form of input into a string_view that outlives the call as needed, then runs
 * one TreeBuilder over it to fill a Document. Borrowed input starts from an empty Document; a
 * temporary string is first copied into the arena of the Document that is returned.
 */
#include "html/parser.h"

#include "html/tree_builder.h"

namespace html {

namespace {

// Decoding UTF-8 drops a leading byte order mark; every other byte goes through undecoded.
std::string_view withoutByteOrderMark(std::string_view bytes) {
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  // Removes one mark at most: of two in a row, the second stays in the input.
  if (bytes.starts_with(byteOrderMark)) bytes.remove_prefix(byteOrderMark.size());
  return bytes;
}

// `document` may already hold `bytes` in its arena.
Document parse(Document document, std::string_view bytes, ParseOptions options) {
  tree::TreeBuilder builder(document, withoutByteOrderMark(bytes), options);
  builder.run();
  return document;
}

// Unlike parse(), this keeps a leading byte order mark. The context must be set before run(), and
// liftFragment() needs the finished tree.
Document parseFragment(Document document, std::string_view bytes, std::string_view contextName,
                       Namespace contextNamespace, ParseOptions options) {
  tree::TreeBuilder builder(document, bytes, options);
  builder.setContext(contextName, contextNamespace);
  builder.run();
  builder.liftFragment();
  return document;
}

}  // namespace

Document parseDocument(std::string_view bytes, ParseOptions options) {
  return parse(Document{}, bytes, options);
}

// Without this overload a string literal would be ambiguous, converting equally well to
// string_view and to a temporary std::string.
Document parseDocument(const char* bytes, ParseOptions options) {
  return parse(Document{}, bytes, options);
}

Document parseDocument(std::string&& bytes, ParseOptions options) {
  Document document;
  // Copied before the move, while `document` still owns its arena; the view then travels with it.
  const std::string_view copy = document.arena.copy(bytes);
  return parse(std::move(document), copy, options);
}

Document parseFragment(std::string_view bytes, std::string_view contextName,
                       Namespace contextNamespace, ParseOptions options) {
  return parseFragment(Document{}, bytes, contextName, contextNamespace, options);
}

Document parseFragment(const char* bytes, std::string_view contextName, Namespace contextNamespace,
                       ParseOptions options) {
  return parseFragment(Document{}, bytes, contextName, contextNamespace, options);
}

Document parseFragment(std::string&& bytes, std::string_view contextName,
                       Namespace contextNamespace, ParseOptions options) {
  Document document;
  const std::string_view copy = document.arena.copy(bytes);
  return parseFragment(std::move(document), copy, contextName, contextNamespace, options);
}

}  // namespace html
