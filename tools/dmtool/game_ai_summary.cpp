// The "[AI]" part of `dmtool game run`'s summary: what the computer opponent
// holds at the end of a run, in a stable text form that tests compare.
//
//   [AI]
//   initted I enabled E zones Z armies A helper H
//   ai P profile "NAME" difficulty D vars N=V ...
//   ai P slot S "SCRIPT"                      (each busy script slot)
//   army P mil UNITS/EVAL civ UNITS/EVAL squads N
//   army P class NAME COUNT                   (byte order)
//   army P squad I eval E state S flags F src A in B dest C order O members H ...
#include "game_ai_summary.h"

#include <cstdio>
#include <string>

#include "ai/ai.h"
#include "ai/ai_constants.h"
#include "ai/ai_helper.h"
#include "ai/ai_lifecycle.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "foundation/hash_ini.h"
#include "game/gameplay/player.h"
#include "game/shell/config_ini.h"
#include "game/shell/game.h"

namespace {

// A script thread's name as started (a loaded one carries a marker byte and
// a load count before the text).
std::string ScriptName(const ScriptThreadRecord& st) {
  if (!st.hasScriptId) return "(code)";
  const std::string& id = st.scriptId;
  if (id.size() >= 2 && id[0] == '\x01') return id.substr(2);
  return id;
}

void PrintAI(int32_t p, CZNAI* ai) {
  std::printf("ai %d profile \"%s\" difficulty %u vars", p, ai->profile.c_str(), unsigned(ai->difficulty));
  for (size_t i = 0; i < ai->Vars.size(); ++i)
    std::printf(" %s=%d", GetAIVarName(static_cast<uint32_t>(i)), ai->Vars[i]);
  std::printf("\n");
  for (int32_t slot = 0; slot < ai->GetMaxScripts(); ++slot) {
    const ScriptThreadRecord* st = ai->IsScriptRunning(slot) ? ai->GetScriptThread(slot) : nullptr;
    if (st) std::printf("ai %d slot %d \"%s\"\n", p, slot, ScriptName(*st).c_str());
  }
}

void PrintArmy(int32_t p, const CZNArmy* army) {
  std::printf("army %d mil %d/%d civ %d/%d squads %d\n", p, army->MilUnits, army->MilEval, army->CivUnits,
              army->CivEval, army->SquadCount());
  for (const auto& [name, count] : army->ClassCount) std::printf("army %d class %s %d\n", p, name.c_str(), count);
  for (int32_t i = 1; i < army->SquadCount(); ++i) {
    const TZNSquad* sq = army->GetSquad(i);
    if (!sq || sq->Units.Count() == 0) continue;
    std::printf("army %d squad %d eval %d state %u flags %u src %u in %u dest %u order %d members", p, i, sq->eval,
                unsigned(sq->state), unsigned(sq->flags), unsigned(sq->SrcGAIKA), unsigned(sq->GAIKAIn),
                unsigned(sq->DestGAIKA), int(sq->order));
    for (uint16_t h : sq->Units.handles) std::printf(" %u", unsigned(h));
    std::printf("\n");
  }
}

}  // namespace

void PrintAISummary(CZNGame* game) {
  int32_t armies = 0;
  for (int32_t p = 0; p < 16; ++p) {
    CZNPlayer* player = game ? game->GetPlayer(p) : nullptr;
    if (player && KindOf<CZNArmy>(player->army)) ++armies;
  }
  std::printf("[AI]\ninitted %d enabled %d zones %u armies %d helper %d\n", AIInitted, g_config.aiEnabled,
              g_globalAI ? g_globalAI->GAIKACount() : 0u, armies, GetAIHelper() ? 1 : 0);
  for (int32_t p = 0; p < 16; ++p)
    if (CZNAI* ai = GetPlayerAI(p)) PrintAI(p, ai);
  for (int32_t p = 0; p < 16; ++p) {
    CZNPlayer* player = game ? game->GetPlayer(p) : nullptr;
    const CZNArmy* army = player ? KindOf<CZNArmy>(player->army) : nullptr;
    if (army && (army->SquadCount() > 1 || army->MilUnits || army->CivUnits)) PrintArmy(p, army);
  }
}

void ReadToolAIEnabled() {
  CHashIni config(16, 64, nullptr, false);
  g_config.aiEnabled = 0;
  if (!config.Load("Config.ini")) config.GetInt("system", "AIEnabled", &g_config.aiEnabled);
}
