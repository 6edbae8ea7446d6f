// The run-time record of one player of a running game. The game object
// holds sixteen of them, record n for player n (script functions count
// players from 1).
//
// Diplomacy is one relation word per ordered pair of players (bits below).
// Every change goes through CZNPlayer::SetDiplomacy, which keeps the six
// masks in step: enemyflags (no cease fire towards j), viewflags (this one
// shares its view with j), seeflags (j shares its view with this one),
// supportflags and controlflags (this one supports / gives control to j).
// Only the low 16 bits are used. The masks are a stored cache of the
// relations: saved and loaded as they are, never recomputed on load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "game/gameplay/selection.h"
#include "persist/persistent.h"

class CZNAI;
class ScriptHost;

// Relation word bits (of player A towards player B).
enum : int32_t {
  kRelCeaseFire = 0x01,     // A is not B's enemy
  kRelShareSupport = 0x04,  // A supports B
  kRelShareView = 0x10,     // A shares its view with B
  kRelShareControl = 0x20,  // B may command A's objects
  kRelSelf = 0x35,          // a player's relation to itself
};

// Status: 0 absent (no object yet), 1 playing, 2 defeated, 3 victorious.
enum : int32_t { kPlayerNotPlaying = 0, kPlayerPlaying = 1, kPlayerLost = 2, kPlayerWon = 3 };

class CZNPlayer : public virtual CZNPersistent {
 public:
  // Relations 0, start (0, 0), no ai or army, empty name, status 0, empty
  // groups and selection; ID -1 until SetID.
  CZNPlayer();
  ~CZNPlayer() override;
  CZNPlayer(const CZNPlayer&) = delete;
  CZNPlayer& operator=(const CZNPlayer&) = delete;

  // Back to the constructed state (a new game on the same game object).
  void Reset();
  // ID, playerflag = 1 << id, enemy of every other player, own bit in the
  // four other masks, relations[id] = 53; owns its selection and groups.
  void SetID(int32_t id);
  int32_t ID() const { return id; }

  // Stores this player's relation towards `other` and keeps the masks in
  // step; shows "diplomacy changed" (outside the editor and adventures) on
  // every call, and refreshes the interface's selections when the local
  // player's control mask changed while the game's data are in place.
  void SetDiplomacy(CZNPlayer* other, int32_t word);
  // Clears the selection unless `add`, then adds group n & 0xFF when it is
  // commandable.
  void SelectGroup(int32_t n, bool add);
  // Deletes the army object.
  void ReleaseArmy();
  // Sets the 15-bit colour and rebuilds the shade ramp.
  void SetColor(uint32_t color555);

  // Section "Player", then "army", the selection and the ten groups.
  // Loading checks the id (0..15) and the name length against the bytes
  // left ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream) override;

  int32_t id = -1;
  uint32_t playerflag = 0;
  uint32_t enemyflags = 0;
  uint32_t viewflags = 0;
  uint32_t seeflags = 0;
  uint32_t supportflags = 0;
  uint32_t controlflags = 0;
  int32_t relations[16] = {};
  int32_t allied = 0;
  TPoint startpoint{0, 0};
  int32_t race = 0;
  int32_t control = 1;
  int32_t expmodifier = 0;
  // The player's computer AI, or null; the computer opponent creates,
  // replaces and deletes it (the record only carries it).
  CZNAI* ai = nullptr;
  // The player's army record (the computer opponent's class 61, made
  // through its hooks; owned here), or null in the editor and in programs
  // without the opponent. Saved as object pointer "army".
  CZNPersistent* army = nullptr;
  std::string playername;
  CZNSelection groups[10];
  CZNSelection selection;
  int32_t status = kPlayerNotPlaying;
  uint16_t shades[64] = {};
  uint32_t color = 0;
};

// Removes the object from every player's selection, control groups (unless
// `groups` is false: a unit that keeps its groups) and the local
// controller's selections (an object being deleted or taken off the map).
void RemoveObjectFromSelections(uint16_t handle, bool groups = true);
// Every ordered pair (i outer, j inner): SetDiplomacy(i, j, 53 or 0).
void ClearDiplomacy();
// True for fewer than two records; else every record but player 14's must
// be allied, and no record may be an enemy of any non-14 member.
bool IsTeamValid(const std::vector<CZNPlayer*>& team);
// Marks as explored for player t every sight circle of the objects owned by
// a player of mask | (1 << t).
void ExploreForSharedView(int32_t t, uint32_t mask);
// A new exploration of the map, re-explored for every player from the
// sight of the objects of the players it sees.
void RecreateExploration();
// The diplomacy script functions (DiplCeaseFire ... RecreateExploration).
int32_t RegisterDiplomacyFunctions(ScriptHost* host);
// DiplAreAllied: true for p1 = p2, else when both are allied and each has a
// cease fire towards the other; out-of-range numbers report and give false.
bool DiplAreAllied(int32_t p1, int32_t p2);
// Registers DiplAreAllied; run by the miscellaneous functions' routine.
int32_t RegisterDiplAreAllied(ScriptHost* host);
// Times the local player's control mask changed while the game's data were
// in place (each asks the interface to refresh its selections).
uint32_t GetSelectionRefreshRequests();
