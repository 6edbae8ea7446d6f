// The time-sliced build of the smart pathfinder: while the tile pathfinder
// routes the game's units, the map's script slot 10 runs
// "data/pathfinderinit.vs", which calls the SPF functions below one small
// step at a time (one area, one row of cells, ten shortcut links) and
// finally installs the finished smart pathfinder as the global one. The
// build runs in game time, so every machine switches at the same moment,
// and its state is saved with the game.
//
// The script's sequence: SPFFindAreas_Quant until false; SPFInitData;
// SPFInitDirectionData; SPFInitPointToAreaData; SPFInitConnectData;
// SPFCalcConnectHighRes_Quant until false; SPFIncreaseConnect;
// SPFIncreaseConnect_Quant until false; SPFDone. Without a build in
// progress every function does nothing and the bool ones answer false.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class CZNPersistStream;
class CZNSmartPathfinder;
class TAreaBuilder;
class ScriptHost;
struct ScriptStack;

struct TSmartPathfinderInit {
  CZNSmartPathfinder* pf = nullptr;  // owned until installed
  TAreaBuilder* builder = nullptr;   // owned
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  int32_t ly = 0;
  std::vector<std::pair<int32_t, int32_t>> newLinks;
  uint32_t dwIdx = 0;
};

// The build in progress, or null.
TSmartPathfinderInit* GetPathfinderInit();
// Starts a build unless one runs: compiles "data/pathfinderinit.vs"
// (a script that does not compile keeps the current pathfinder) and starts
// it in the map's script slot 10 every 100 ms of game time.
void RunPathfinderInit();
// The build without its script (RunPathfinderInit's third step; the
// steps are then called directly): the build in progress or a new one.
TSmartPathfinderInit* BeginPathfinderInit();
// Ends a build in progress without installing it.
void DiscardPathfinderInit();
// The bool "delayed" and, when a build runs, section "spfdelayed". Loaded
// values must name existing records ("INVALIDFORMAT").
void PersistPathfinderInit(CZNPersistStream* stream);

// The steps (the script functions' work).
bool SPFFindAreasQuant();
void SPFInitData();
void SPFInitDirectionData();
void SPFInitPointToAreaData();
void SPFInitConnectData();
bool SPFCalcConnectHighResQuant();
void SPFIncreaseConnect();
bool SPFIncreaseConnectQuant();
void SPFDone();

// The console command "BuildSPF" ("void"): RunPathfinderInit. The debug
// console commands register it among theirs.
int32_t BuildSPFCommand(ScriptStack* stack, const uint8_t* code);

// Registers the nine SPF script functions in the order above.
int32_t RegisterSmartPathfinderFunctions(ScriptHost* host);
