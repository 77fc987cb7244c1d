#include "command_line.h"

#include <string_view>

std::string joinQuery(std::span<const char* const> words) {
  std::string query;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) query += ' ';
    query += std::string_view(words[i]);
  }
  return query;
}
