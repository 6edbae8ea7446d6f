// The game object as the loop over games drives it.
//
// Stand-in: the game classes (CZNBasicGame and its single-player, adventure,
// multiplayer and editor kinds, with game time, players, map and commands)
// are built by the game-object issues; this header holds only the operations
// the loop calls, with neutral defaults, and is extended in place by them.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class TZNBasicGameSettings;

class CZNBasicGame : public CObject {
  DM_DECLARE_CLASS(CZNBasicGame, CObject)
 public:
  CZNBasicGame() = default;
  ~CZNBasicGame() override = default;
  CZNBasicGame(const CZNBasicGame&) = delete;
  CZNBasicGame& operator=(const CZNBasicGame&) = delete;

  // Each answers an error name or null.
  virtual const char* InitGame() { return nullptr; }
  virtual const char* Start(TZNBasicGameSettings* settings) { return settings ? nullptr : ERR_UNKNOWN; }
  virtual const char* Resume(int32_t) { return nullptr; }
  virtual const char* Pause(int32_t) { return nullptr; }
  // One frame; an error ends the game.
  virtual const char* Frame() = 0;
  virtual const char* End() { return nullptr; }
  virtual const char* DoneGame() { return nullptr; }
  // The editor game's own scenario files.
  virtual const char* Save(const char*) { return ERR_NOTIMPL; }
  virtual const char* Load(const char*) { return ERR_NOTIMPL; }
  virtual const char* ChangeMap(const char*) { return ERR_NOTIMPL; }
  virtual void Quit() {}
  // The game data's adventure flag.
  virtual bool IsAdventure() const { return false; }
};
