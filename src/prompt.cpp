#include "prompt.h"

#include <string>

AlfredItem promptRow(const Category& category) {
  return {
      .Type = "default",
      .Title = "Search " + std::string(category.Noun) + " on the review site",
      .Subtitle = "Type the words to look for",
      .Arg = {},
      .Icon = {std::string(category.IconPath)},
      .Valid = false,
  };
}
