/*
 * Stores, compares and classifies the parameters of a random map. One Persist serves saving and
 * loading alike, and it takes the switch tags from a table indexed like the switches, so the enum,
 * the tags and the symbols must keep the same order.
 */
#include "game/shell/setup_records.h"

#include <cstring>

#include "persist/persist_stream.h"

const char* const TZNRandomMapSettings::kSwitchTags[kSwitchCount] = {
    "no_decorations", "no_itemholders", "no_outposts", "no_ruins",  "no_shipyards", "no_stonehenge",
    "no_strongholds", "no_teleports",   "no_teutontents", "no_trees", "no_villages", "no_wildlife"};
const char* const TZNRandomMapSettings::kSwitchSymbols[kSwitchCount] = {
    "decorations", "itemholders", "outposts", "ruins",  "shipyards", "stonehenge",
    "strongholds", "teleports",   "teutontents", "trees", "villages", "wildlife"};

void TZNRandomMapSettings::Persist(CZNPersistStream* s) {
  s->PersistString(&templ, "randommapXML");
  s->PersistInt(&mapsize, "mapsize");
  s->PersistMemory(teams, sizeof teams, "teams");
  s->PersistMemory(race, sizeof race, "race");
  for (int32_t i = 0; i < kSwitchCount; ++i) s->PersistInt(&switches[i], kSwitchTags[i]);
}

// The arrays are compared whole, so slots that take no part count too, and template names that
// differ only in case are unequal.
bool TZNRandomMapSettings::operator==(const TZNRandomMapSettings& o) const {
  return templ == o.templ && mapsize == o.mapsize && memcmp(teams, o.teams, sizeof teams) == 0 &&
         memcmp(race, o.race, sizeof race) == 0 && memcmp(switches, o.switches, sizeof switches) == 0;
}

bool TZNRandomMapSettings::IsEmptyTemplate() const {
  std::string lower = templ;
  // Folds ASCII letters only, on a copy; the search below then accepts a folder in front of the
  // name.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("empty.rm.xml") != std::string::npos;
}
