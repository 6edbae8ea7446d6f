// The records a settings object carries besides its own fields: the set-up
// of one player slot, the game folder's description and the random-map
// parameters.
//
// The player set-up records are player_data.h's and the game and map
// descriptions game_description.h's.
#pragma once

#include <cstdint>
#include <string>

#include "game/shell/game_description.h"
#include "game/shell/player_data.h"
#include "persist/persistent.h"

class CZNPersistStream;

// Which random map to build: the template, the size, the player slots with
// their teams and races, and twelve switches that leave kinds of objects out
// (each switch at 0 defines its symbol for the generator's command file).
// Every settings object persists one, so saves, replays and peers carry the
// same random map.
class TZNRandomMapSettings : public virtual CZNPersistent {
 public:
  static constexpr int32_t kSwitchCount = 12;
  enum Switch : int32_t {
    kNoDecorations, kNoItemholders, kNoOutposts, kNoRuins, kNoShipyards, kNoStonehenge,
    kNoStrongholds, kNoTeleports, kNoTeutontents, kNoTrees, kNoVillages, kNoWildlife,
  };
  // The persist tag of each switch and the symbol it defines while 0.
  static const char* const kSwitchTags[kSwitchCount];
  static const char* const kSwitchSymbols[kSwitchCount];
  static constexpr uint8_t kRandomRace = 2;
  static constexpr uint8_t kNoPlayer = 0xFF;

  TZNRandomMapSettings() = default;
  TZNRandomMapSettings(const TZNRandomMapSettings& other) = default;
  TZNRandomMapSettings& operator=(const TZNRandomMapSettings& other) = default;
  void Persist(CZNPersistStream* stream) override;
  bool operator==(const TZNRandomMapSettings& o) const;

  // True when the template name asks for the flat empty map.
  bool IsEmptyTemplate() const;

  std::string templ;  // the ".rm.xml" template of the game folder
  int32_t mapsize = 0;
  int8_t teams[8] = {};  // -1: the slot takes no part
  uint8_t race[8] = {};  // 0 Gaul, 1 Rome, 2 random, 0xFF no player
  int32_t switches[kSwitchCount] = {};
};
