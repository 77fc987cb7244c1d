// The search text of a command line.
#pragma once

#include <span>
#include <string>

// The words joined with one space between neighbours, taken byte for byte.
std::string joinQuery(std::span<const char* const> words);
