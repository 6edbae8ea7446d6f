// The AI's life in a game (see ai_lifecycle.h): compiling at Start, the
// build of a new game's AI, player AIs started and stopped during play, the
// teardown and the saved state.
#include "ai/ai_lifecycle.h"

#include <algorithm>

#include "ai/ai.h"
#include "ai/ai_profiles.h"
#include "ai/execution_ai.h"
#include "ai/global_ai.h"
#include "ai/object_hooks.h"
#include "ai/squad_list.h"
#include "game/gameplay/player.h"
#include "game/objects/unit.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_stack.h"
#include "script/script_string.h"

int32_t AIInitted = 0;

namespace {

std::vector<uint16_t> g_pendingObjects;

// A running player AI that goes releases its orders first, so that its
// squads are bound to their own destinations again.
void ReleasePlayerAI(int32_t p) {
  CZNAI* ai = GetPlayerAI(p);
  if (ai && AIInitted == 1 && ai->GetExecution()) ai->GetExecution()->ReleaseAll();
  SetPlayerAI(p, nullptr);
}

ThreadManager* SyncThreads() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetSyncThreadManager() : nullptr;
}

// A new AI for player p over the global AI's zones, stored in the player's
// record and started.
void CreateAndStartAI(int32_t p, const char* profile, int32_t difficulty) {
  ThreadManager* sync = SyncThreads();
  if (!sync || !g_globalAI) return;
  CZNAI* ai = new CZNAI(sync, p, g_globalAI->GAIKACount());
  if (profile) ai->profile = AIUpperCase(profile);
  if (difficulty != 0) ai->difficulty = static_cast<uint16_t>(difficulty);
  SetPlayerAI(p, ai);
  if (GetPlayerAI(p) == ai) ai->Start();
}

void DeleteAllAIs() {
  for (int32_t p = 0; p < 16; ++p) SetPlayerAI(p, nullptr);
  delete g_globalAI;
  g_globalAI = nullptr;
}

}  // namespace

void StartAIOnGameStart() {
  if (g_config.aiEnabled) CompileAIOnGameStart();
}

void InitGlobalAI(TZNBasicGameSettings* settings) {
  if (g_shell.editor || g_config.aiEnabled == 0) {
    AIInitted = 0;
    return;
  }
  AIInitted = 1;
  delete g_globalAI;
  g_globalAI = new CZNGlobalAI();
  g_globalAI->BuildLSAs();
  for (int32_t p = 0; p < 16 && settings; ++p) {
    const CZNPlayerData& data = settings->playerdata[p];
    if (data.control == 1 && !data.AI.empty()) CreateAndStartAI(p, nullptr, 0);
  }
  // The units made before the global AI, in the order they asked.
  const std::vector<uint16_t> pending = std::move(g_pendingObjects);
  g_pendingObjects.clear();
  for (uint16_t handle : pending)
    if (auto* unit = KindOf<CZNUnit>(GetObjectByHandle(handle))) AIRegisterObject(unit);
  g_globalAI->RefreshAllGAIKAs();
}

void AddPendingAIObject(uint16_t handle) { g_pendingObjects.push_back(handle); }

const std::vector<uint16_t>& PendingAIObjects() { return g_pendingObjects; }

void StartPlayerAI(int32_t player, const char* profile, int32_t difficulty) {
  // Without a global AI there is nothing a player AI could be sized by.
  if (player < 0 || player > 15 || !g_globalAI) return;
  ReleasePlayerAI(player);
  CreateAndStartAI(player, profile, difficulty);
}

void StopPlayerAI(int32_t player) {
  if (player >= 0 && player <= 15) ReleasePlayerAI(player);
}

void ShutdownAI() {
  AIInitted = 0;
  // A pending list that no global AI consumed names objects of this game.
  g_pendingObjects.clear();
  DeleteAllAIs();
  // Script values of finished games no longer own their lists.
  FreeAllSquadLists();
}

void ZNAIPersist(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  int32_t enabled = g_config.aiEnabled;
  // A game without a global AI has no AI state to store.
  if (!loading && !g_globalAI) enabled = 0;
  int32_t initted = AIInitted;
  stream->PersistInt(&initted, "AIInitted");
  stream->PersistInt(&enabled, "AIEnabled");
  if (loading) {
    g_config.aiEnabled = enabled;
    AIInitted = 0;
    DeleteAllAIs();
    AIInitted = initted;
    if (enabled == 0) return;
    g_globalAI = new CZNGlobalAI();
  } else if (enabled == 0) {
    return;
  }
  g_globalAI->Persist(stream);
  for (int32_t p = 0; p < 16; ++p) {
    CZNPersistent* object = stream->PersistObject(GetPlayerAI(p), "AI");
    if (!loading) continue;
    CZNAI* ai = KindOf<CZNAI>(object);
    // The load stream destroys what it created when the load fails.
    if (object && (!ai || ai->player != p)) throw CZNPersistException(ERR_INVALIDFORMAT);
    SetPlayerAI(p, ai);
    if (ai && ai->GetExecution()) ai->GetExecution()->CheckSquadOrders();
  }
}

namespace {

const char kAIStartPlayer[] = "Function \"AIStart\": Player number should be between 1 and 16";

bool IsListedProfile(const std::string& upper) {
  const std::vector<std::string>& list = AIProfileList();
  return std::binary_search(list.begin(), list.end(), upper);
}

}  // namespace

// "void, int player"
int32_t AIStartPlayer(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  if (!IsScriptPlayerNumber(player)) {
    ReportScriptError(kAIStartPlayer);
    return 0;
  }
  StartPlayerAI(player - 1, nullptr, 0);
  return 0;
}

// "void, int player, str profile"
int32_t AIStartProfile(ScriptStack* s, const uint8_t*) {
  PoppedText profile(s);
  const int32_t player = s->PopInt();
  if (!IsScriptPlayerNumber(player)) {
    ReportScriptError(kAIStartPlayer);
    return 0;
  }
  const std::string upper = AIUpperCase(profile.Text());
  if (!IsListedProfile(upper)) {
    ReportScriptError("AIStart: invalid AI profile");
    return 0;
  }
  StartPlayerAI(player - 1, upper.c_str(), 0);
  return 0;
}

// "void, int player, str profile, int difficulty"
int32_t AIStartDifficulty(ScriptStack* s, const uint8_t*) {
  const int32_t difficulty = s->PopInt();
  PoppedText profile(s);
  const int32_t player = s->PopInt();
  if (!IsScriptPlayerNumber(player)) {
    ReportScriptError(kAIStartPlayer);
    return 0;
  }
  const std::string upper = AIUpperCase(profile.Text());
  if (!IsListedProfile(upper)) {
    ReportScriptError("AIStart: invalid AI profile");
    return 0;
  }
  if (difficulty < 1 || difficulty > 3) {
    ReportScriptError("AIStart: invalid diffivulty");
    return 0;
  }
  StartPlayerAI(player - 1, upper.c_str(), difficulty);
  return 0;
}

// "void, int player"
int32_t AIStopScript(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  if (!IsScriptPlayerNumber(player)) {
    ReportScriptError("Function \"AIStop\": Player number should be between 1 and 16");
    return 0;
  }
  StopPlayerAI(player - 1);
  return 0;
}

// "void"
int32_t AIAssistScript(ScriptStack*, const uint8_t*) {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (local) StartPlayerAI(local->ID(), "Default", 3);
  return 0;
}
