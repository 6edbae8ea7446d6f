#include "game/shell/setup_records.h"

#include "persist/persist_stream.h"

void CZNPlayerData::Reset(int32_t index) {
  race = 2;
  control = 1;
  startx = starty = 0;
  allied = 0;
  for (int32_t& r : relations) r = 0;
  if (index >= 0 && index < 16) relations[index] = 53;
  id = index;
  difficulty = 3;
  name = "Player " + std::to_string(index + 1);
}

void CZNPlayerData::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "playerdata");
  s->PersistInt(&race, "race");
  s->PersistInt(&control, "control");
  s->PersistInt(&real, "real");
  s->PersistString(&AI, "AI");
  s->PersistInt(&difficulty, "difficulty");
  s->PersistLong(&startx, "startx");
  s->PersistLong(&starty, "starty");
  s->PersistInt(&bonus, "bonus");
  s->PersistString(&name, "name");
  s->PersistInt(&color, "color");
  s->PersistInt(&allied, "allied");
  for (int32_t& r : relations) s->PersistInt(&r, "relations");
  s->PersistInt(&id, "id");
}

bool CZNPlayerData::operator==(const CZNPlayerData& o) const {
  for (int i = 0; i < 16; ++i)
    if (relations[i] != o.relations[i]) return false;
  return race == o.race && control == o.control && real == o.real && AI == o.AI &&
         difficulty == o.difficulty && startx == o.startx && starty == o.starty &&
         bonus == o.bonus && name == o.name && color == o.color && allied == o.allied &&
         id == o.id;
}

void CZNGameData::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "gamedata");
  s->PersistString(&name, "name");
  s->PersistInt(&adventure, "adventure");
  s->PersistInt(&single_only, "single_only");
  s->PersistInt(&start_player, "start_player");
  s->PersistString(&start_map, "start_map");
}

bool CZNGameData::operator==(const CZNGameData& o) const {
  return name == o.name && adventure == o.adventure && single_only == o.single_only &&
         start_player == o.start_player && start_map == o.start_map;
}

void TZNRandomMapSettings::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "rmsettings");
  s->PersistString(&templ, "template");
  s->PersistInt(&seed, "seed");
}

bool TZNRandomMapSettings::operator==(const TZNRandomMapSettings& o) const {
  return templ == o.templ && seed == o.seed;
}
