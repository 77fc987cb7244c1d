// Element names as small integers: the names the tree construction tests for have fixed ids,
// every other name gets the next free id when it is first seen in a document. Each known name
// carries the groups of elements the HTML Standard's rules name it in, so every group is
// declared here once and the rules test membership.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace html::tree {

// The groups a name belongs to, a bit each. The namespace is the rule's to check: the SVG and
// MathML groups are of elements in those namespaces, all others of HTML elements.
namespace group {
enum : uint32_t {
  special = 1u << 0,            // the "special" category
  scoping = 1u << 1,            // bounds "in scope" (and list item and button scope); also select
  listScoping = 1u << 2,        // bounds "in list item scope" beyond the scoping ones
  buttonScoping = 1u << 3,      // bounds "in button scope" beyond the scoping ones
  tableScoping = 1u << 4,       // bounds "in table scope"
  modeReset = 1u << 5,          // where "reset the insertion mode appropriately" stops
  impliedEnd = 1u << 6,         // closed by "generate implied end tags"
  impliedEndAll = 1u << 7,      // closed by "generate all implied end tags thoroughly"
  headContent = 1u << 8,        // start tags that "in body" and others process by "in head" rules
  blockStart = 1u << 9,         // "in body" start tags that close a p in button scope, then insert
  blockEnd = 1u << 10,          // "in body" end tags that close their element when in scope
  formatting = 1u << 11,        // the formatting elements
  heading = 1u << 12,           // h1 to h6
  foreignBreakout = 1u << 13,   // start tags that end foreign content (font with attributes too)
  tableStructure = 1u << 14,    // the start tags that close a caption or a cell
  tableContext = 1u << 15,      // "clear the stack back to a table context" stops at these
  tableBodyContext = 1u << 16,  // ... a table body context
  rowContext = 1u << 17,        // ... a table row context
  fosterTarget = 1u << 18,      // a current node that foster parents what is inserted in it
  cell = 1u << 19,              // td, th
  mathMlText = 1u << 20,        // MathML text integration points
  mathMlScoping = 1u << 21,     // MathML elements that bound the scopes
  svgIntegration = 1u << 22,    // SVG HTML integration points, which bound the scopes too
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

// Interns lower-case tag names. The views it keeps must outlive it (they point into the
// input or the document's arena).
class NameTable {
 public:
  NameTable();
  uint32_t intern(std::string_view name);
  uint32_t count() const { return count_; }

 private:
  struct Slot {
    std::string_view name;
    uint32_t id = 0;
  };
  void grow();
  std::vector<Slot> slots_;
  uint32_t count_ = 0;
};

}  // namespace html::tree
