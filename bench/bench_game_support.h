// The set-up the game benchmarks share: a temporary game folder made the
// current folder and the file layer's mount, with the script host up
// (BenchFolder); on it a basic game with the object classes (BenchGame), or a
// single player game with the command registry (BenchOrdersGame); or the
// bundled skirmish of the game folder built in the tree, started as the
// program starts it (Skirmish). All of it happens outside the measured loops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/geometry.h"
#include "game/scriptapi/sc_registry.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"

class CZNBasicGame;
class CZNCmdBase;
class CZNGameSingle;
class CZNMap;
class CZNScriptObj;

namespace bench {

// Writes `text` into root/rel, making the folders on the way.
void WriteFile(const std::filesystem::path& root, const std::string& rel, const std::string& text);

// A folder `name` under the temporary folder, emptied when made and removed
// at the end. Enter makes it the current folder and the file layer's only
// mount (errors not logged, object handles fresh) and brings the script host
// up with `routines` and the runner signatures; the end unmounts it and goes
// back to the folder that was current before.
class BenchFolder {
 public:
  explicit BenchFolder(const std::string& name);
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::filesystem::path& Path() const { return m_dir; }
  void Write(const std::string& rel, const std::string& text) const { WriteFile(m_dir, rel, text); }
  void Enter(const ScriptRegistration* routines, uint32_t count);

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_previous;
  bool m_entered = false;
};

// A basic game in a BenchFolder: the compiled script registry, the
// persistent and map object classes, a CZNBasicGame, a square map and the
// classes of the folder's "classes". The caller writes the folder's files,
// then calls Start; `error` tells why the classes did not load. The end
// takes it all down and frees the script host.
class BenchGame {
 public:
  explicit BenchGame(const std::string& folderName) : folder(folderName) {}
  ~BenchGame();
  BenchGame(const BenchGame&) = delete;
  BenchGame& operator=(const BenchGame&) = delete;

  void Write(const std::string& rel, const std::string& text) const { folder.Write(rel, text); }
  void Start(const ScriptRegistration* routines, uint32_t count, int32_t mapSize);

  BenchFolder folder;
  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
  const char* error = nullptr;
};

// A single player game in a BenchFolder for the order benchmarks. The folder
// holds the method scripts "s/idle.vs", "s/move.vs" (void, point),
// "s/near.vs" (its verify script: true for any point on the map) and
// "s/attack.vs" (void, Obj) for the caller's classes; the caller writes
// "data/commands.xml" and its classes, then calls Start: the constants
// (game speed 1000), the command registry, the classes resolved against it,
// a CZNGameSingle and a square map.
class BenchOrdersGame {
 public:
  explicit BenchOrdersGame(const std::string& folderName);
  ~BenchOrdersGame();
  BenchOrdersGame(const BenchOrdersGame&) = delete;
  BenchOrdersGame& operator=(const BenchOrdersGame&) = delete;

  void Write(const std::string& rel, const std::string& text) const { folder.Write(rel, text); }
  void Start(int32_t mapSize);
  // A unit of player 0 of the class `id` (its scripts started) at (x, y).
  CZNScriptObj* Unit(const char* id, int32_t x, int32_t y);

  CompiledScriptRegistry scripts;
  CZNSCRegistry classes;
  CZNGameSingle* game = nullptr;
  CZNMap* map = nullptr;
  BenchFolder folder;  // last: unmounted first at the end
};

// The skirmish of the game folder's data/settings.xml as `dmtool game run`
// runs it: the folder made the current folder, its packs mounted, the
// program's class table and a stepped clock (50 ms a frame). One at a time;
// the end takes the game and the folder's set-up down again.
class Skirmish {
 public:
  Skirmish() = default;
  ~Skirmish();
  Skirmish(const Skirmish&) = delete;
  Skirmish& operator=(const Skirmish&) = delete;

  // Null, or the error name of the step that failed. Without
  // `computerSeats` every seat of the settings is made a human one without
  // an AI script (control 0, AI empty), so no computer player plays while
  // the squads still form.
  const char* Start(const char* gameDir, bool computerSeats = true);
  // Runs frames until `ticks` more game ticks have started; null or the
  // frame's error.
  const char* RunTicks(uint32_t ticks);
  // One frame of the game after the clock moved on by `ms`; null or the
  // frame's error.
  const char* Frame(uint32_t ms);
  // Queues a command of the class named for a player (executed at the next
  // tick); null when there is no such class.
  CZNCmdBase* Command(const char* className, int32_t player);
  // Summons `perSide` GaulSoldiers for player 0 in rows of `columns` from
  // `gauls` and as many RomanSoldiers for player 1 from `romans`, 40 units
  // apart, runs ticks until they stand on the map and reads their handles
  // (in handle order, the map's own soldiers left out) into gauls and
  // romans. False when not all of them appeared within 10 ticks.
  bool SummonArmies(int32_t perSide, int32_t columns, TPoint gaulsAt, TPoint romansAt);
  // Several such fights summoned at once (so that none stands longer than
  // another before its orders): for each pair of `at`, a Gaulish block from
  // its first point and a Roman one from its second; the handles of each
  // fight's soldiers (in handle order) in (*gaulsOf)[i] and (*romansOf)[i].
  // gauls and romans are left as they were.
  bool SummonFights(int32_t perSide, int32_t columns, const std::vector<std::pair<TPoint, TPoint>>& at,
                    std::vector<std::vector<uint16_t>>* gaulsOf, std::vector<std::vector<uint16_t>>* romansOf);
  // The orders of a skirmish fight: each soldier of even index attacks the
  // foe of the same index, each odd one walks to `gaulsTo` (Gauls) or
  // `romansTo` (Romans), x shifted by its column; each through its own
  // player's selection (select, order, deselect), as a player orders.
  void OrderFight(int32_t columns, TPoint gaulsTo, TPoint romansTo);
  // Soldiers of either side on the map now.
  int32_t SoldiersLeft() const;

  CZNGameSingle* game = nullptr;
  std::vector<uint16_t> gauls, romans;

 private:
  bool m_folder = false;
  bool m_data = false;
};

}  // namespace bench
