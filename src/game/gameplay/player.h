// The game's player records as the shell, the commands and the map objects
// use them: sixteen records, one per player number, owned by the game object.
//
// Stand-in: the player state (CZNPlayer with its selection, statistics,
// diplomacy and interface state) is built by issue 29; this record holds
// only what the game object, the commands and the objects call: Init, ID,
// flag, status, race, control, name, relations, allied, see, view and
// enemy flags, start point and
// the selection's refresh and copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZNPlayerData;

// Player status values: 0 not playing, 1 playing, 2 lost, 3 won.
enum : int32_t { kPlayerNotPlaying = 0, kPlayerPlaying = 1, kPlayerLost = 2, kPlayerWon = 3 };

// Stand-in: the counters of the game statistics record that unit life and
// combat add to, until the player state of issue 29 keeps the whole record.
struct CZNPlayerStats {
  uint32_t units_killed = 0;
  uint32_t kill_healths = 0;
  uint32_t units_lost = 0;
  uint32_t units_prod = 0;
  uint32_t units_max = 0;
  uint32_t level_max = 0;
  std::string level_max_unit;
  uint32_t priests = 0;
  uint32_t damage_inflicted = 0;
  uint32_t damage_taken = 0;
  uint32_t die_healths = 0;
};

class CZNPlayer {
 public:
  CZNPlayer() = default;
  CZNPlayer(const CZNPlayer&) = delete;
  CZNPlayer& operator=(const CZNPlayer&) = delete;

  // Resets the record for player number `index` (0..15).
  void Init(int32_t index);
  int32_t ID() const { return m_id; }

  // Drops handles of the selection that no longer name an object.
  void RefreshSelection();
  // The selection's object handles, in selection order.
  std::vector<uint16_t> CopySelectionHandles() const { return selection; }

  int32_t flag = 0;
  int32_t status = kPlayerNotPlaying;
  int32_t race = 0;
  int32_t control = 1;
  std::string name;
  int32_t relations[16] = {};
  int32_t allied = 0;
  // The players whose hidden objects this one sees, whose sight explores
  // for it, and that it fights (bit n: player n); Init sets its own bit.
  uint32_t seeflags = 0;
  uint32_t viewflags = 0;
  uint32_t enemyflags = 0;
  int32_t startx = 0;
  int32_t starty = 0;
  std::vector<uint16_t> selection;
  // Percent chance of a doubled (above 0) or lost (below 0) kill reward.
  int32_t expmodifier = 0;
  CZNPlayerStats stats;
  // Control groups 0..9 (the selection commands).
  std::vector<uint16_t> groups[10];
  // Selects control group `number` (add: keep the current selection);
  // numbers outside 0..9 change nothing.
  void SelectGroup(uint32_t number, bool add);

 private:
  int32_t m_id = -1;
};
