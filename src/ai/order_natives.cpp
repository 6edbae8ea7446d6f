// The order-queueing script functions (see order_natives.h).
#include "ai/order_natives.h"

#include <string>

#include "ai/ai.h"
#include "ai/ai_script_table.h"
#include "ai/execution_ai.h"
#include "game/map/map.h"
#include "game/scriptapi/native_args.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

CExecutionAI* RunningQueue() {
  const CZNAI* ai = GetRunningScriptAI();
  return ai ? ai->GetExecution() : nullptr;
}

}  // namespace

int32_t AIOSendSquadScript(ScriptStack* s, const uint8_t*) {
  const int32_t weight = s->PopInt();
  const int32_t zone = s->PopInt();
  const int32_t squad = s->PopInt();
  // A squad the player's army does not hold queues nothing.
  if (CExecutionAI* queue = RunningQueue()) queue->AddOrder(weight, kOrderSendSquad, squad, zone & 0xFFFF);
  return 0;
}

int32_t AIOTrainScript(ScriptStack* s, const uint8_t*) {
  const int32_t weight = s->PopInt();
  const int32_t count = s->PopInt();
  const std::string name = PoppedText(s).Text();
  const int32_t settlement = s->PopInt();
  // A settlement index beyond the map's table queues nothing.
  const CZNMap* map = GetCurrentMap();
  if (!map || settlement < 0 || static_cast<size_t>(settlement) >= map->settlements.size()) return 0;
  if (CExecutionAI* queue = RunningQueue()) queue->AddOrder(weight, kOrderTrain, settlement, 0, count, name.c_str());
  return 0;
}

int32_t AIGetPlayerScript(ScriptStack* s, const uint8_t*) {
  // A context naming no player with an AI is no AI player: 0.
  s->PushInt(GetRunningScriptAI() ? GetRunningScriptPlayer() + 1 : 0);
  return 0;
}

void InstallOrderNatives() {
  SetAIScriptHandler("AIGetPlayer", "int", AIGetPlayerScript);
  SetAIScriptHandler("AIO_SendSquad", "void, int nSquad, int nGAIKA, int nWeight", AIOSendSquadScript);
  SetAIScriptHandler("AIO_Train", "void, int nSetIdx, str UnitType, int nCount, int nWeight", AIOTrainScript);
}
