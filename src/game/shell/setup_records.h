// The records a settings object carries besides its own fields: the set-up
// of one player slot, the game folder's description and the random-map
// parameters.
//
// The player set-up records are player_data.h's and the game and map
// descriptions game_description.h's.
//
// Stand-in: until the random map generator exists, this class holds only
// the fields of its parameters that the settings persist; the generator's
// full class (same name) replaces it.
#pragma once

#include <cstdint>
#include <string>

#include "game/shell/game_description.h"
#include "game/shell/player_data.h"
#include "persist/persistent.h"

class CZNPersistStream;

class TZNRandomMapSettings : public virtual CZNPersistent {
 public:
  TZNRandomMapSettings() = default;
  TZNRandomMapSettings(const TZNRandomMapSettings& other) = default;
  TZNRandomMapSettings& operator=(const TZNRandomMapSettings& other) = default;
  void Persist(CZNPersistStream* stream) override;
  bool operator==(const TZNRandomMapSettings& o) const;

  std::string templ;
  int32_t seed = 0;
};
