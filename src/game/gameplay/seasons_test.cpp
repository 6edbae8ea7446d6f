/*
 * Checks the marker replacement and the reading of season prefixes on tables of texts, with the
 * refused inputs beside the accepted ones.
 */
#include "game/gameplay/seasons.h"

#include <gtest/gtest.h>

// In "%%season%" the first percent sign starts no marker, since another follows it, and is copied;
// the scan then finds the marker one character later. Cut-off markers stay as they are.
TEST(Seasons, TranslateSeasonTable) {
  struct Case {
    const char* text;
    int32_t season;
    const char* expected;  // null: no result
  } cases[] = {
      {"terrain/%SEASON%/a.bmp", 3, "terrain/winter/a.bmp"},
      {"%%season%", 1, "%spring"},
      {"plain/path.bmp", 2, "plain/path.bmp"},
      {"%season%%Season%", 2, "autumnautumn"},
      {"%seaso", 1, "%seaso"},
      {"%season", 1, "%season"},
      {"", 3, ""},
      {"a%season%", 0, nullptr},
      {"a%season%", 4, nullptr},
      {"a%season%", -1, nullptr},
  };
  for (const Case& c : cases) {
    // The preset text shows that a refused season leaves the output alone.
    std::string out = "untouched";
    const char* r = TranslateSeason(c.text, c.season, &out);
    if (!c.expected) {
      EXPECT_EQ(r, nullptr) << c.text << " " << c.season;
      EXPECT_EQ(out, "untouched");
    } else {
      ASSERT_NE(r, nullptr) << c.text;
      EXPECT_EQ(out, c.expected) << c.text;
    }
  }
  std::string out;
  EXPECT_EQ(TranslateSeason(nullptr, 1, &out), nullptr);
}

// Three letters decide, so "winterland" counts as winter while "wi" is too short.
TEST(Seasons, PrefixesAndNames) {
  struct Case {
    const char* text;
    int32_t season;
  } cases[] = {{"Winter", 3}, {"WIN", 3}, {"winterland", 3}, {"summer", 0}, {"wi", 0},
               {"", 0},       {"Spr", 1}, {"autumn", 2},     {"AUTx", 2},   {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseSeasonPrefix(c.text), c.season) << (c.text ? c.text : "null");
  EXPECT_STREQ(SeasonName(0), "invalid");
  EXPECT_STREQ(SeasonName(1), "spring");
  EXPECT_STREQ(SeasonName(2), "autumn");
  EXPECT_STREQ(SeasonName(3), "winter");
  EXPECT_STREQ(SeasonName(7), "invalid");
}
