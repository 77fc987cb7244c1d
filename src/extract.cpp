#include "extract.h"

std::vector<SearchResultItem> extractItems(std::string_view, std::string_view) {
  return {};
}
