// Player bonus scripts: one script per player, chosen in the game set-up,
// that runs once at the start of a new game and gives that player something
// extra, typically at its main settlement.
//
// The choices are the ".vs" files of "Data/BonusScripts" in the order of
// ListBonusScripts; a set-up's "bonus" value indexes that list (-1: none).
// CZNPlayerBonus compiles each chosen script once with the signature
// "void, Settlement set, int playerid" and runs it in script slot n for
// player n.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/map/scriptable.h"

class CZNSettlement;
class TZNBasicGameSettings;
class ThreadManager;

// One choice: the shown name and the script's path.
struct BonusScriptEntry {
  char name[256] = {};
  char path[256] = {};
};

constexpr const char* kBonusScriptFolder = "Data/BonusScripts";
constexpr const char* kBonusScriptSignature = "void, Settlement set, int playerid";

// Fills the list from "Data/BonusScripts" (folders and files whose text
// after the first point is not "vs", any case, are skipped): sorted byte by
// byte on the capitalised file name, then a leading word up to the first
// space dropped and the name passed through the translation table. A
// missing folder gives an empty list.
void ListBonusScripts(std::vector<BonusScriptEntry>* list);

class CZNPlayerBonus : public CZNScriptable {
  DM_DECLARE_CLASS(CZNPlayerBonus, CZNScriptable)

 public:
  static constexpr int32_t kSlots = 8;

  // The loading form.
  CZNPlayerBonus() = default;
  // On the game's synchronised manager, with 8 script slots.
  explicit CZNPlayerBonus(ThreadManager* manager);

  // Compiles the script (once per path), notes its path and starts it in
  // slot i with (settlement or none, i + 1). A script that does not compile
  // is logged ("Error compiling bonus script %s") and skipped.
  void RunBonusScript(int32_t i, const char* path, CZNSettlement* settlement);
  const std::vector<std::string>& GetCompiled() const { return m_compiled; }

  // Section "compiledscripts" ("properties"/"count", then per name
  // "object"/"bonusscript"), every name compiled again on load, then the
  // scriptable part. A name outside "Data/BonusScripts/" or one that does
  // not compile is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;

 private:
  std::vector<std::string> m_compiled;
};

// The game's one object; null outside a game.
extern CZNPlayerBonus* g_playerBonus;

// At the start of a new game: each player 0..7 with a bonus runs it once,
// with its first settlement (map order) whose main building is a
// "BaseTownhall", or with none when it has no such settlement but takes
// part.
void StartBonusScripts(TZNBasicGameSettings* settings);

void RegisterPlayerBonusClasses();
