#include "html/parser.h"

#include "html/tree_builder.h"

namespace html {

Document parseDocument(std::string_view bytes, ParseOptions options) {
  // Decoding UTF-8 drops a leading byte order mark; every other byte goes through undecoded.
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(byteOrderMark)) bytes.remove_prefix(byteOrderMark.size());
  Document document;
  tree::TreeBuilder builder(document, bytes, options);
  builder.run();
  return document;
}

Document parseFragment(std::string_view bytes, std::string_view contextName,
                       Namespace contextNamespace, ParseOptions options) {
  Document document;
  tree::TreeBuilder builder(document, bytes, options);
  builder.setContext(contextName, contextNamespace);
  builder.run();
  builder.liftFragment();
  return document;
}

}  // namespace html
