// The name fixes of foreign content: the HTML Standard's SVG tag names and attribute names in
// their mixed case, MathML's definitionURL, and the xlink, xml and xmlns attributes.
#pragma once

#include <string_view>

#include "html/dom.h"

namespace html::tree {

std::string_view adjustSvgTagName(std::string_view name);

// Rewrites the attributes of a new foreign element in place.
void adjustForeignAttributes(Attribute* attributes, uint32_t count, Namespace ns);

}  // namespace html::tree
