// The set-up the game benchmarks share: a temporary game folder made the
// current folder and the file layer's mount, with the script host up
// (BenchFolder); on it a basic game with the object classes (BenchGame), or a
// single player game with the command registry (BenchOrdersGame). All of it
// happens outside the measured loops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "game/scriptapi/sc_registry.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"

class CZNBasicGame;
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

}  // namespace bench
