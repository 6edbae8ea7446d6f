// The records a settings object carries besides its own fields: the set-up
// of one player slot, the game folder's description and the random-map
// parameters.
//
// Stand-in: the player set-up records (with their XML files), the game and
// map description files and the random map generator's parameters are built
// by their own issues; these classes hold the fields the shell and the
// settings read and persist them plainly, and are replaced by the full
// classes (same names) when those land.
#pragma once

#include <cstdint>
#include <string>

#include "persist/persistent.h"

class CZNPersistStream;

class CZNPlayerData : public virtual CZNPersistent {
 public:
  CZNPlayerData() = default;
  CZNPlayerData(const CZNPlayerData& other) = default;
  CZNPlayerData& operator=(const CZNPlayerData& other) = default;
  // Defaults of slot `index`: race 2, control 1, start (0, 0), allied 0,
  // relations 0 except 53 towards itself, id = index, difficulty 3.
  void Reset(int32_t index);
  void Persist(CZNPersistStream* stream) override;
  bool operator==(const CZNPlayerData& o) const;

  int32_t race = 2;
  int32_t control = 1;  // 0 human, 1 computer, 2 both, 3 rescue, 4 disabled
  int32_t real = 0;
  std::string AI;
  int32_t difficulty = 3;
  int32_t startx = 0;
  int32_t starty = 0;
  int32_t bonus = -1;
  std::string name;
  int32_t color = 0;  // 5-5-5
  int32_t allied = 0;
  int32_t relations[16] = {};
  int32_t id = -1;
};

class CZNGameData : public virtual CZNPersistent {
 public:
  CZNGameData() = default;
  CZNGameData(const CZNGameData& other) = default;
  CZNGameData& operator=(const CZNGameData& other) = default;
  void Persist(CZNPersistStream* stream) override;
  bool operator==(const CZNGameData& o) const;

  std::string name;
  int32_t adventure = 0;
  int32_t single_only = 0;
  int32_t start_player = 0;
  std::string start_map;
};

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
