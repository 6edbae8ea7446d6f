// Seasons: a game is played in spring (1), autumn (2) or winter (3); 0 is
// the invalid season. The season picks the seasonal variants of entities
// and interface images, whose names carry the marker "%season%".
#pragma once

#include <cstdint>
#include <string>

// "invalid", "spring", "autumn", "winter" ("invalid" outside 0..3).
const char* SeasonName(int32_t season);
// 1, 2, 3 for texts whose first three characters are "spr", "aut", "win"
// (any case), else 0 (also for a null or shorter text).
int32_t ParseSeasonPrefix(const char* text);
// Writes `text` into *out with every "%season%" (any case, occurrences never
// overlapping) replaced by the season's name in lower case, and returns
// out->c_str(). A null text gives null. A season outside 1..3 is logged
// ("Invalid Season Used in TranslateSeason") and gives null; *out is then
// left as it was.
const char* TranslateSeason(const char* text, int32_t season, std::string* out);
