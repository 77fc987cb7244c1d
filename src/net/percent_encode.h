// Percent-encoding of a URI query value.
#pragma once

#include <string>
#include <string_view>

// `text` with every byte but ASCII letters, digits and "-._~" written as %XX (upper-case hex).
std::string percentEncodeQueryValue(std::string_view text);
