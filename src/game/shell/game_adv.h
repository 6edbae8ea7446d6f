// The adventure game: a game folder whose maps form one story, through
// which the hero party travels while every map keeps its state.
//
// How it fits together:
//  - the adventure store is the block file "currentadv.bfhp" mounted as
//    "AdvSave/" while the game folder is mounted; it holds one saved world
//    ("AdvSave/<map>.svg": "version", "sizex", "sizey", then PersistWorld)
//    for every map the party has left, ending with "check", the CRC-32 of
//    the bytes before it. A new adventure creates it empty; a loaded one
//    reopens the copy its save carried, once every stored world in it has
//    passed its check (CheckAdventureStore);
//  - the party is the game object's handle list (GetParty). ChangeMap
//    stores the party (each unit leaves the map and a placeholder clone
//    takes its old handle and name, kept in the store bin), saves the old
//    world, builds the new map from its files or its saved world and places
//    the party around the entry point, where a unit whose name matches a
//    placeholder of that map takes the placeholder's handle back;
//  - saves are the container's (type 1, with the store as a file blob) or
//    this class's Save: a block file holding the game state and a copy of
//    the store.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game/shell/game.h"

class CFileService;
class CZNPartyList;
class CZNScriptObj;

// The adventure store's file (in the program's folder) and mount prefixes.
extern const char kAdventureStoreFile[];
extern const char kAdventureStorePrefix[];     // "AdvSave/"
extern const char kAdventureSavePrefix[];      // "AdvSaveGame/"

// Checks every stored world in an adventure store's bytes (the block file
// a type 1 save carries): each must read whole and match its "check". A
// damaged one is "INVALIDFORMAT", with the map named in the log.
const char* CheckAdventureStore(const std::vector<uint8_t>& blob);
// Puts `bytes` in place as the adventure store file (the store a save
// carried, or a new empty one): written beside it, flushed and moved over it
// in one step, so a failed write (a full disk) returns its error, is logged
// and noted for the player, and leaves the old store as it was; never an
// empty or cut store.
const char* ReplaceAdventureStore(const std::vector<uint8_t>& bytes);

class CZNGameAdv : public CZNGame {
  DM_DECLARE_CLASS(CZNGameAdv, CZNGame)

 public:
  CZNGameAdv() = default;
  ~CZNGameAdv() override;

  // The start player's race follows the adventure's interface; centres the
  // view on the map's start point unless restoring.
  const char* Start(TZNBasicGameSettings* settings) override;
  // Deletes a party store left by a failed change of map, then the game's.
  const char* End() override;
  // Play, game time, a 150 ms tick with the pump (game over does not stop
  // it), the FPS line.
  const char* Frame() override;
  const char* Pause(int32_t) override;
  const char* Resume(int32_t) override;
  const char* TogglePause(int32_t) override;
  bool IsAdventure() const override { return true; }

  // The game's mount, then the adventure store: reopened while a saved game
  // loads (g_shell.loading), else created empty (block size 4096).
  const char* MountGameFolder(const char* path) override;
  const char* UnmountGameFolder() override;

  // Moves the party to the map (a folder of the game's map list) and places
  // it at the entry point. An unlisted map is refused with "Unknown error"
  // before the party leaves, and so is a visited map whose stored world is
  // missing or fails its check (its read error or "INVALIDFORMAT"). A
  // visited map whose stored world passes its check but cannot be restored
  // returns its error with the party back where it stood on the map it
  // left. Errors of saving the old world and DoneData are returned (the
  // party then waits in the party store); an InitData error of an
  // unvisited map after the party is placed. With no area registered under the entry point the party stands
  // within 500 of the map's start point.
  const char* ChangeMap(const char* mapName) override;
  // The entry point, then the loop's change-map request.
  void RequestMapChange(const char* mapName, const char* entryPoint);
  // Moves the party to another entry point of the current map.
  void MovePartyToEntry(const char* entryPoint);
  // The inn travel map's journeys: an inn is entered by its name (the town
  // hall's object name) as the entry point, on this map at once, on
  // another map through the loop's change-map request.
  void TravelToInn(const char* innName) { MovePartyToEntry(innName); }
  void TravelToMapInn(const char* mapFolder, const char* innName) { RequestMapChange(mapFolder, innName); }

  // A block file at path (block size 4096) holding the game state under the
  // path's file name and a copy of the adventure store. "ALLOCFAIL" when it
  // cannot be created; a failed save leaves the old file as it was.
  const char* Save(const char* path) override;
  // Restores the store from the block file, then loads the state. A file
  // that is no such block file, or lacks the state or the store, is refused
  // before the running game ends.
  const char* Load(const char* path) override;
  // Section "maps" (the visited maps' names), then the game's state.
  void PersistState(CZNPersistStream* stream) override;
  // Saving flushes the store and writes "currentadv.bfhp" as a file blob;
  // loading writes the blob back into it.
  void PersistAdventureStore(CZNPersistStream* stream);
  const char* FlushAdventureStore();

  // Party flag 0x80000 on the unit and its cell; the handle appended once.
  void AddPartyMember(CZNScriptObj* unit) override;
  void RemovePartyMember(CZNScriptObj* unit) override;

  const std::set<std::string>& GetVisitedMaps() const { return m_visitedMaps; }
  const std::string& GetEntryPoint() const { return m_entryPoint; }
  void SetEntryPoint(const std::string& name) { m_entryPoint = name; }

 private:
  bool IsListedMap(const std::string& name) const;
  // Units a map file marks as party members (flag 0x80000) join the party.
  void AdoptFlaggedUnits();
  // Writes "AdvSave/<current map>.svg" ending with its "check".
  const char* SaveCurrentWorld();
  // Reads a visited map's stored world and checks it (*body: the bytes
  // before the check); the damage is logged.
  const char* ReadStoredWorld(const std::string& mapName, std::vector<uint8_t>* body);
  // Builds a visited map from its stored world (ReadStoredWorld's bytes).
  const char* RestoreWorld(const std::string& mapName, std::vector<uint8_t>* body);
  // After a failed restore of the map the party went to: `mapName` (the
  // map it left) is restored from its stored world and the party stands
  // where it stood, with the game speed it had. When that fails too, the
  // party waits in the party store.
  void ReturnToMap(const std::string& mapName, int32_t speed);
  // Places the stored party at the entry point (or the start point) and
  // deletes the party store.
  void PlaceParty();
  void SelectParty(bool centre);
  // The adventure's own FPS line (no profiler and page counters).
  void UpdateFps(uint32_t now);

  std::string m_entryPoint;
  CZNPartyList* m_partyStore = nullptr;
  CFileService* m_advStore = nullptr;
  std::set<std::string> m_visitedMaps;
};
