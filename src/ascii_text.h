// Byte-wise text helpers for protocol text, where only ASCII letters have a case.
#pragma once

#include <string>
#include <string_view>

// `text` without leading and trailing spaces, tabs, line ends, vertical tabs and form feeds.
std::string_view trimAsciiSpace(std::string_view text);

// `text` with A-Z turned into a-z.
std::string asciiLowerCase(std::string_view text);

// Whether `text` equals `lowerCase` (which is all lower case) once A-Z are lowered.
bool equalsAsciiLowerCase(std::string_view text, std::string_view lowerCase);
