/*
 * Converts between season numbers and names and fills the season marker in texts. All three
 * functions read one name table indexed by the season number, so its order is fixed.
 */
#include "game/gameplay/seasons.h"

#include "foundation/log.h"

namespace {

const char* const kSeasonNames[4] = {"invalid", "spring", "autumn", "winter"};
// Must stay in lower case: only the text's side of the comparison is lowered.
const char kMarker[] = "%season%";
constexpr size_t kMarkerLength = 8;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Stops at the text's terminator, so a marker cut off at the end is never read past.
bool MarkerAt(const char* p) {
  for (size_t i = 0; i < kMarkerLength; ++i)
    if (!p[i] || Lower(p[i]) != kMarker[i]) return false;
  return true;
}

}  // namespace

const char* SeasonName(int32_t season) { return season >= 0 && season <= 3 ? kSeasonNames[season] : kSeasonNames[0]; }

int32_t ParseSeasonPrefix(const char* text) {
  if (!text) return 0;
  // A shorter text leaves zeros here, which match no letter of a name.
  char p[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3 && text[i]; ++i) p[i] = Lower(text[i]);
  for (int32_t s = 1; s <= 3; ++s)
    if (p[0] == kSeasonNames[s][0] && p[1] == kSeasonNames[s][1] && p[2] == kSeasonNames[s][2]) return s;
  return 0;
}

const char* TranslateSeason(const char* text, int32_t season, std::string* out) {
  if (!text || !out) return nullptr;
  // Seasons come from settings, profiles and peers: anything but 1..3 is
  // refused rather than read past the name table.
  if (season < 1 || season > 3) {
    GetLog()->Error("Invalid Season Used in TranslateSeason");
    return nullptr;
  }
  // Built apart from *out, so the text may point into *out itself.
  std::string result;
  for (const char* p = text; *p;) {
    if (*p == '%' && MarkerAt(p)) {
      result += kSeasonNames[season];
      p += kMarkerLength;
    } else {
      result += *p++;
    }
  }
  *out = std::move(result);
  return out->c_str();
}
