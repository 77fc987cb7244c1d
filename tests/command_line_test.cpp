/*
 * Checks that joinQuery puts one space between neighbouring words and leaves their own bytes
 * alone, spaces and invalid UTF-8 included.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

TEST(JoinQuery, JoinsWordsWithSingleSpacesByteForByte) {
  const struct {
    // An empty word still counts, so "a", "" and "b" give two spaces.
    std::vector<const char*> words;
    std::string query;
  } cases[] = {
      {{}, ""},
      {{"dune"}, "dune"},
      {{"the", "three", "body"}, "the three body"},
      {{"the three body"}, "the three body"},
      {{"a", "", "b"}, "a  b"},
      {{""}, ""},
      {{"", ""}, " "},
      {{" lead", "trail "}, " lead trail "},
      {{"book", "movie"}, "book movie"},
      {{"\xE4\xB8\xAD", "\xFF"}, "\xE4\xB8\xAD \xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinQuery(c.words), c.query);
  }
}
