// CZNAI: one computer player's AI, a script-running object on the game's
// synchronised thread manager (no object handle) that runs the player's AI
// profile.
//
// The scripts decide; the object keeps what they need between calls:
// - the player's view of every zone of the global AI (LAIKA records), the
//   placeholder zone 0 at position 0 and the others ordered by priority,
//   highest first, with `GAIKAMap` giving each zone's position;
// - the variables of its difficulty (`Vars`, one per AI variable name);
// - the strategy script state of each zone (slot 32 + z) and the economy
//   script state of each settlement (`SettlementES`, slot 32 + zones + s);
// - its order queue (CExecutionAI), stepped by thread 1 every 500 ms.
// Slots 3..31 run scripts started by name ("Main.vs" among them); slot 2
// runs the order scripts; slots 0 and 1 are never used.
//
// Every script it starts carries the player index ("%d") as its context
// text: GetRunningScriptPlayer reads it back for the AI natives that act
// for the running script's player. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/map/scriptable.h"

class CExecutionAI;
struct ScriptArg;

// One zone as one computer player sees it.
struct LAIKA {
  enum : uint16_t {
    kPrioritized = 1,
    kExplored = 2,
    kRevealed = 4,
    kNoRecruit = 8,
    kNoAttack = 0x10,
    kControl = 0x20,
  };
  uint16_t GAIKA = 0;  // the zone index
  uint16_t flags = 0;
  uint16_t strat = 0;  // AI state of the zone's strategy script, 0 none
  int32_t enemies = 0;
  int32_t LastSeen = 0;
  int32_t priority = 0;

  // During replay playback with settings "exploration" 0, or once the map
  // is completely explored, every zone; otherwise flag 2.
  static bool IsExplored(const LAIKA& record);
  // With fog of war on, flag 4; otherwise IsExplored.
  static bool IsRevealed(const LAIKA& record);
};

class CZNAI : public CZNScriptable {
  DM_DECLARE_CLASS(CZNAI, CZNScriptable)

 public:
  // First slot of the scripts started by name, and the slot count before
  // the zones' strategy slots.
  static constexpr int32_t kFirstNamedSlot = 3;
  static constexpr int32_t kZoneSlotBase = 32;
  static constexpr int32_t kOrderSlot = 2;
  static constexpr uint32_t kExecutionThread = 1;
  static constexpr uint32_t kExecutionInterval = 500;

  // The loading form (the class registry's); Persist fills it.
  CZNAI();
  // Player p's AI over n zone records (placeholder included): LAIKA list in
  // zone order, priorities 0; profile and difficulty from player p's data
  // in the current settings (a difficulty other than 1..3 becomes 3);
  // variables all 0; a new order queue.
  CZNAI(ThreadManager* manager, int32_t player, uint32_t zoneCount);
  // Stops every script and thread and deletes the order queue; the army and
  // squads are not touched.
  ~CZNAI() override;

  // Sizes the slots (32 + zones + settlements), schedules the execution
  // tick, loads the variables, runs "Main.vs" and sizes SettlementES.
  void Start();
  // Starts the script resolved for this player (ResolveAIScriptPath) in the
  // slot (-1: the first free of 3..31) with delay 0 and interval 100, and
  // sets its context to the player index. The slot, or -1 (not compiled, no
  // free slot, or the slot refused the start).
  int32_t RunScript(const char* name, const char* signature, int32_t slot, const ScriptArg* args,
                    uint32_t count);
  // Sets the context text of the script in the slot to the player index.
  void SetScriptContext(int32_t slot);

  // Zone z's strategy state (0 for zone 0 and for a zone beyond GAIKAMap);
  // a state whose slot runs nothing any more reads as 0 from then on.
  uint16_t StratRunning(uint32_t zone);
  // Stops the zone's strategy script and starts the one of `state` ("<state
  // name>.vs", "void, GAIKA gaika"). Nothing for zone 0 or beyond GAIKAMap.
  void RunStrat(uint32_t zone, uint16_t state);
  // Settlement s's economy state (0 beyond SettlementES).
  uint16_t EconomyScriptRunning(uint32_t settlement);
  // Stops the settlement's economy script and starts the one of `state`
  // ("<state name>.vs", "void, Settlement set"). Nothing beyond
  // SettlementES.
  void RunEconomyScript(uint32_t settlement, uint16_t state);

  // Sets the priority of the record at position k (nothing for k 0, k past
  // the list or an unchanged value), sets its flag 1 and moves it to keep
  // the order: ties keep their order.
  void SetLAIKAPriority(uint32_t position, int32_t priority);

  // Loads the variables of player p's AI for its difficulty from the
  // profile's "ai.ini", else "data/ai/ai.ini" (0 when neither has it).
  static void LoadVars(int32_t player);
  // Sets the variables from index `from` to the end of `Vars` to their
  // values for this AI's difficulty, read as LoadVars reads them.
  void ReadVarsFrom(size_t from);

  // Loading checks every count against the bytes left and that LAIKAs,
  // GAIKAMap (a permutation) and SettlementES agree ("INVALIDFORMAT").
  // A save with fewer variables than the ini files now name was made before
  // variables were added; added names sort after every older one, so the
  // saved values keep their indices and the added ones take their values
  // for the difficulty.
  void Persist(CZNPersistStream* stream) override;
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  void OnScriptFinished(int32_t slot, bool killed) override;
  void OnScriptSliceStart(int32_t slot) override;
  int32_t OnScriptSliceEnd(int32_t slot, uint32_t executed) override;

  // Deletes the AI now, or, when one of its own scripts is running a slice
  // (a script that stops or replaces its own player's AI), as soon as that
  // slice has ended.
  void Delete();

  uint32_t ZoneCount() const { return static_cast<uint32_t>(LAIKAs.size()); }
  CExecutionAI* GetExecution() const { return m_execution; }

  int32_t player = 0;
  std::vector<LAIKA> LAIKAs;
  std::vector<uint16_t> GAIKAMap;
  std::string profile;
  uint16_t difficulty = 3;
  std::vector<uint16_t> SettlementES;
  std::vector<int32_t> Vars;
  // Script runs of this AI cut off by the instruction limit since it was
  // made or loaded (a thread slice that used its whole budget, a runner
  // that ended with INSTR_LIMITS); not saved.
  int32_t limitHits = 0;

 private:
  // The record position of a zone, or -1 for zone 0 and zones beyond
  // GAIKAMap.
  int32_t ZonePosition(uint32_t zone) const;
  void PersistCounts(CZNPersistStream* stream);
  void CheckLoaded() const;

  CExecutionAI* m_execution = nullptr;
  bool m_deleteAfterSlice = false;
};

// The player index (0..15) of the running script: its context text read as
// a decimal 0..15; -1 when no script runs or the text is anything else.
int32_t GetRunningScriptPlayer();
// That player's AI, or null.
CZNAI* GetRunningScriptAI();
// Player p's AI (0..15), or null.
CZNAI* GetPlayerAI(int32_t player);
// Replaces player p's AI (deleting the old one); nothing outside 0..15.
void SetPlayerAI(int32_t player, CZNAI* ai);

// Registers the factory of class 62.
void RegisterAIClass();
