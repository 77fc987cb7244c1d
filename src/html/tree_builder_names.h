// Element names as small integers: the names the tree construction tests for have fixed ids,
// every other name gets the next free id when it is first seen in a document. Each known name
// carries the groups of elements the HTML Standard's rules name it in, so every group is
// declared here once and the rules test membership.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "html/work_count.h"

namespace html::tree {

// The groups a name belongs to, a bit each. The namespace is the rule's to check: the SVG and
// MathML groups are of elements in those namespaces, all others of HTML elements.
namespace group {
enum : uint32_t {
  special = 1u << 0,        // the "special" category
  scoping = 1u << 1,        // bounds "in scope" (and list item and button scope); also select
  listScoping = 1u << 2,    // bounds "in list item scope" beyond the scoping ones
  buttonScoping = 1u << 3,  // bounds "in button scope" beyond the scoping ones
  tableScoping = 1u << 4,   // bounds "in table scope"
  modeReset = 1u << 5,      // where "reset the insertion mode appropriately" stops
  impliedEnd = 1u << 6,     // closed by "generate implied end tags"
  impliedEndAll = 1u << 7,  // closed by "generate all implied end tags thoroughly"
  headContent = 1u << 8,    // start tags that "in body" and others process by "in head" rules
  blockStart = 1u << 9,     // "in body" start tags that close a p in button scope, then insert
  blockEnd = 1u << 10,      // "in body" end tags that close their element when in scope
  formatting = 1u << 11,    // the formatting elements
  heading = 1u << 12,
  foreignBreakout = 1u << 13,   // start tags that end foreign content (font with attributes too)
  tableStructure = 1u << 14,    // the start tags that close a caption or a cell
  tableContext = 1u << 15,      // "clear the stack back to a table context" stops at these
  tableBodyContext = 1u << 16,  // ... a table body context
  rowContext = 1u << 17,        // ... a table row context
  fosterTarget = 1u << 18,      // a current node that foster parents what is inserted in it
  cell = 1u << 19,
  mathMlText = 1u << 20,      // MathML text integration points
  mathMlScoping = 1u << 21,   // MathML elements that bound the scopes
  svgIntegration = 1u << 22,  // SVG HTML integration points, which bound the scopes too
};
}  // namespace group

// clang-format off
#define HTML_KNOWN_NAMES(X)                                                                        \
  X(a, "a", formatting)                                                                            \
  X(address, "address", special | blockStart | blockEnd)                                           \
  X(annotationXml, "annotation-xml", mathMlScoping)                                                \
  X(applet, "applet", special | scoping)                                                           \
  X(area, "area", special)                                                                         \
  X(article, "article", special | blockStart | blockEnd)                                           \
  X(aside, "aside", special | blockStart | blockEnd)                                               \
  X(b, "b", formatting | foreignBreakout)                                                          \
  X(base, "base", special | headContent)                                                           \
  X(basefont, "basefont", special | headContent)                                                   \
  X(bgsound, "bgsound", special | headContent)                                                     \
  X(big, "big", formatting | foreignBreakout)                                                      \
  X(blockquote, "blockquote", special | blockStart | blockEnd | foreignBreakout)                   \
  X(body, "body", special | modeReset | foreignBreakout)                                           \
  X(br, "br", special | foreignBreakout)                                                           \
  X(button, "button", special | buttonScoping | blockEnd)                                          \
  X(caption, "caption", special | scoping | modeReset | impliedEndAll | tableStructure)            \
  X(center, "center", special | blockStart | blockEnd | foreignBreakout)                           \
  X(code, "code", formatting | foreignBreakout)                                                    \
  X(col, "col", special | tableStructure)                                                          \
  X(colgroup, "colgroup", special | modeReset | impliedEndAll | tableStructure)                    \
  X(dd, "dd", special | impliedEnd | impliedEndAll | foreignBreakout)                              \
  X(desc, "desc", svgIntegration)                                                                  \
  X(details, "details", special | blockStart | blockEnd)                                           \
  X(dialog, "dialog", blockStart | blockEnd)                                                       \
  X(dir, "dir", special | blockStart | blockEnd)                                                   \
  X(div, "div", special | blockStart | blockEnd | foreignBreakout)                                 \
  X(dl, "dl", special | blockStart | blockEnd | foreignBreakout)                                   \
  X(dt, "dt", special | impliedEnd | impliedEndAll | foreignBreakout)                              \
  X(em, "em", formatting | foreignBreakout)                                                        \
  X(embed, "embed", special | foreignBreakout)                                                     \
  X(fieldset, "fieldset", special | blockStart | blockEnd)                                         \
  X(figcaption, "figcaption", special | blockStart | blockEnd)                                     \
  X(figure, "figure", special | blockStart | blockEnd)                                             \
  X(font, "font", formatting)                                                                      \
  X(footer, "footer", special | blockStart | blockEnd)                                             \
  X(foreignObject, "foreignobject", svgIntegration)                                                \
  X(form, "form", special)                                                                         \
  X(frame, "frame", special)                                                                       \
  X(frameset, "frameset", special | modeReset)                                                     \
  X(h1, "h1", special | heading | foreignBreakout)                                                 \
  X(h2, "h2", special | heading | foreignBreakout)                                                 \
  X(h3, "h3", special | heading | foreignBreakout)                                                 \
  X(h4, "h4", special | heading | foreignBreakout)                                                 \
  X(h5, "h5", special | heading | foreignBreakout)                                                 \
  X(h6, "h6", special | heading | foreignBreakout)                                                 \
  X(head, "head", special | modeReset | foreignBreakout)                                           \
  X(header, "header", special | blockStart | blockEnd)                                             \
  X(hgroup, "hgroup", special | blockStart | blockEnd)                                             \
  X(hr, "hr", special | foreignBreakout)                                                           \
  X(html, "html", special | scoping | tableScoping | modeReset | tableContext |                    \
                  tableBodyContext | rowContext)                                                   \
  X(i, "i", formatting | foreignBreakout)                                                          \
  X(iframe, "iframe", special)                                                                     \
  X(image, "image", 0)                                                                             \
  X(img, "img", special | foreignBreakout)                                                         \
  X(input, "input", special)                                                                       \
  X(keygen, "keygen", special)                                                                     \
  X(li, "li", special | impliedEnd | impliedEndAll | foreignBreakout)                              \
  X(link, "link", special | headContent)                                                           \
  X(listing, "listing", special | blockEnd | foreignBreakout)                                      \
  X(main, "main", special | blockStart | blockEnd)                                                 \
  X(malignmark, "malignmark", 0)                                                                   \
  X(marquee, "marquee", special | scoping)                                                         \
  X(math, "math", 0)                                                                               \
  X(menu, "menu", special | blockStart | blockEnd | foreignBreakout)                               \
  X(meta, "meta", special | headContent | foreignBreakout)                                         \
  X(mglyph, "mglyph", 0)                                                                           \
  X(mi, "mi", mathMlText | mathMlScoping)                                                          \
  X(mn, "mn", mathMlText | mathMlScoping)                                                          \
  X(mo, "mo", mathMlText | mathMlScoping)                                                          \
  X(ms, "ms", mathMlText | mathMlScoping)                                                          \
  X(mtext, "mtext", mathMlText | mathMlScoping)                                                    \
  X(nav, "nav", special | blockStart | blockEnd)                                                   \
  X(nobr, "nobr", formatting | foreignBreakout)                                                    \
  X(noembed, "noembed", special)                                                                   \
  X(noframes, "noframes", special | headContent)                                                   \
  X(noscript, "noscript", special)                                                                 \
  X(object, "object", special | scoping)                                                           \
  X(ol, "ol", special | listScoping | blockStart | blockEnd | foreignBreakout)                     \
  X(optgroup, "optgroup", impliedEnd | impliedEndAll)                                              \
  X(option, "option", impliedEnd | impliedEndAll)                                                  \
  X(p, "p", special | impliedEnd | impliedEndAll | blockStart | foreignBreakout)                   \
  X(param, "param", special)                                                                       \
  X(plaintext, "plaintext", special)                                                               \
  X(pre, "pre", special | blockEnd | foreignBreakout)                                              \
  X(rb, "rb", impliedEnd | impliedEndAll)                                                          \
  X(rp, "rp", impliedEnd | impliedEndAll)                                                          \
  X(rt, "rt", impliedEnd | impliedEndAll)                                                          \
  X(rtc, "rtc", impliedEnd | impliedEndAll)                                                        \
  X(ruby, "ruby", foreignBreakout)                                                                 \
  X(s, "s", formatting | foreignBreakout)                                                          \
  X(script, "script", special | headContent)                                                       \
  X(search, "search", special | blockStart | blockEnd)                                             \
  X(section, "section", special | blockStart | blockEnd)                                           \
  X(select, "select", special | scoping | blockEnd)                                                \
  X(selectedcontent, "selectedcontent", 0)                                                         \
  X(small, "small", formatting | foreignBreakout)                                                  \
  X(source, "source", special)                                                                     \
  X(span, "span", foreignBreakout)                                                                 \
  X(strike, "strike", formatting | foreignBreakout)                                                \
  X(strong, "strong", formatting | foreignBreakout)                                                \
  X(style, "style", special | headContent)                                                         \
  X(sub, "sub", foreignBreakout)                                                                   \
  X(summary, "summary", special | blockStart | blockEnd)                                           \
  X(sup, "sup", foreignBreakout)                                                                   \
  X(svg, "svg", 0)                                                                                 \
  X(table, "table", special | scoping | tableScoping | modeReset | foreignBreakout |               \
                    tableContext | fosterTarget)                                                   \
  X(tbody, "tbody", special | modeReset | impliedEndAll | tableStructure | tableBodyContext |      \
                    fosterTarget)                                                                  \
  X(td, "td", special | scoping | modeReset | impliedEndAll | tableStructure | cell)               \
  X(tt, "tt", formatting | foreignBreakout)                                                        \
  X(template_, "template", special | scoping | tableScoping | modeReset | headContent |            \
                           tableContext | tableBodyContext | rowContext)                           \
  X(textarea, "textarea", special)                                                                 \
  X(tfoot, "tfoot", special | modeReset | impliedEndAll | tableStructure | tableBodyContext |      \
                    fosterTarget)                                                                  \
  X(th, "th", special | scoping | modeReset | impliedEndAll | tableStructure | cell)               \
  X(thead, "thead", special | modeReset | impliedEndAll | tableStructure | tableBodyContext |      \
                    fosterTarget)                                                                  \
  X(title, "title", special | headContent | svgIntegration)                                        \
  X(tr, "tr", special | modeReset | impliedEndAll | tableStructure | rowContext | fosterTarget)    \
  X(track, "track", special)                                                                       \
  X(u, "u", formatting | foreignBreakout)                                                          \
  X(ul, "ul", special | listScoping | blockStart | blockEnd | foreignBreakout)                     \
  X(var, "var", foreignBreakout)                                                                   \
  X(wbr, "wbr", special)                                                                           \
  X(xmp, "xmp", special)
// clang-format on

enum Name : uint32_t {
  unknownName = 0,
#define HTML_NAME_ENUM(id, text, groups) id,
  HTML_KNOWN_NAMES(HTML_NAME_ENUM)
#undef HTML_NAME_ENUM
      firstUnknownName
};

namespace group {
// The groups of each known name, by id.
inline constexpr uint32_t ofKnownName[] = {0,
#define HTML_NAME_GROUPS(id, text, groups) (groups),
                                           HTML_KNOWN_NAMES(HTML_NAME_GROUPS)
#undef HTML_NAME_GROUPS
};
}  // namespace group

// The groups of the name with that id; a name the table does not know is in none.
constexpr uint32_t groupsOf(uint32_t id) {
  return id < firstUnknownName ? group::ofKnownName[id] : 0;
}
constexpr bool inGroup(uint32_t id, uint32_t groups) {
  return (groupsOf(id) & groups) != 0;
}

// Interns lower-case tag names. The known names are found in a table made at compile time;
// the others get ids from firstUnknownName on, in a table of the document's own, which keeps
// their views: they must outlive it (they point into the input or the document's arena).
class NameTable {
 public:
  // Inline for most tags: a known name of up to eight bytes in its first slot, found with one
  // comparison; everything else goes on to the full look-up.
  uint32_t intern(std::string_view name);

  // A name's bytes as one word, with its length: for names of up to eight bytes the pair is the
  // name itself, so such names are compared without reading their bytes again; a longer name's
  // word is a hash of all its bytes.
  struct Key {
    uint64_t word = 0;
    size_t length = 0;
    bool operator==(const Key&) const = default;
  };
  static constexpr Key keyOf(std::string_view name);
  static constexpr uint64_t hashOf(Key key) {
    const uint64_t hash = (key.word ^ (uint64_t(key.length) << 56)) * 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 32);
  }

  struct Slot {
    Key key;
    const char* bytes = nullptr;  // the name's first byte, for names longer than eight bytes
    uint32_t id = 0;              // 0: an empty slot
  };
  static constexpr size_t knownSlots = 512;  // a power of two, over three times the known names
  static const std::array<Slot, knownSlots> known;  // by hash

 private:
  uint32_t internFurther(std::string_view name, Key key, uint64_t hash);
  uint32_t internUnknown(std::string_view name, Key key, uint64_t hash);
  void grow();
  std::vector<Slot> unknown_;
  uint32_t count_ = firstUnknownName - 1;
};

inline uint32_t NameTable::intern(std::string_view name) {
  const Key key = keyOf(name);
  const uint64_t hash = hashOf(key);
  const Slot& first = known[hash & (knownSlots - 1)];
  if (first.id != 0 && first.key == key && key.length <= 8) {
    HTML_COUNT_WORK(treeBuilder, 1);
    return first.id;
  }
  return internFurther(name, key, hash);
}

constexpr NameTable::Key NameTable::keyOf(std::string_view name) {
  const size_t n = name.size();
  const auto byte = [&](size_t i) { return uint64_t(static_cast<unsigned char>(name[i])); };
  // Four bytes from `i`, the first in the low bits.
  const auto word32 = [&](size_t i) -> uint64_t {
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
      uint32_t word;
      std::memcpy(&word, name.data() + i, 4);
      return word;
    }
    return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
  };
  if (n == 0) return {0, 0};
  if (n < 4) return {byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16, n};
  if (n <= 8) return {word32(0) | word32(n - 4) << 32, n};
  uint64_t hash = 0;
  for (size_t i = 0; i + 4 <= n; i += 4) hash = (hash ^ word32(i)) * 0x9E3779B97F4A7C15ull;
  return {(hash ^ word32(n - 4)) * 0xff51afd7ed558ccdull, n};
}

}  // namespace html::tree
