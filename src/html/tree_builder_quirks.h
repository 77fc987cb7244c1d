// The document mode a DOCTYPE token sets.
#pragma once

#include "html/dom.h"
#include "html/tokenizer.h"

namespace html::tree {

QuirksMode quirksModeOf(const Token& doctype);

}  // namespace html::tree
