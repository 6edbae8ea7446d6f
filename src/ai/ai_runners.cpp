// The AI script runners (see ai_runners.h).
#include "ai/ai_runners.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_profiles.h"
#include "ai/ai_script_site.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "foundation/log.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/object_types.h"
#include "persist/object_handles.h"
#include "persist/persistent.h"
#include "persist/persist_stream.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"
#include "script/script_interpreter.h"
#include "script/script_string.h"

namespace {

uint32_t g_cellsInUse = 0;

}  // namespace

class AIResultCell : public CHandleObject {
  DM_DECLARE_CLASS(AIResultCell, CHandleObject)

 public:
  AIResultCell() {
    handle = AllocAsyncHandle(this);
    if (handle != kNoHandle) ++g_cellsInUse;
  }
  ~AIResultCell() override {
    if (handle != kNoHandle) --g_cellsInUse;
  }
  AIResultCell(const AIResultCell&) = delete;
  AIResultCell& operator=(const AIResultCell&) = delete;
  // Never saved: it lives only during one run.
  void Persist(CZNPersistStream*) override { throw CZNPersistException(ERR_WHATAMESS); }
  ScriptArg Arg() const { return ScriptArg::Ref(ScriptRef{handle, 0}); }

  int32_t value = 0;
};
DM_DEFINE_CLASS(AIResultCell)

namespace {

uint8_t* ResolveCell(CObject* object, int32_t field, uint32_t size) {
  AIResultCell* cell = KindOf<AIResultCell>(object);
  return cell && field == 0 && size == 4 ? reinterpret_cast<uint8_t*>(&cell->value) : nullptr;
}

void RegisterCellResolver() {
  static const bool registered = (RegisterScriptFieldResolver(AIResultCell::s_className, ResolveCell), true);
  (void)registered;
}

// Runs a compiled block to its end for a player's AI; true when it
// finished without error. A run cut off by the instruction limit counts
// against the player's AI.
// The run has its player's AI context, as the AI's own threads do, so the
// functions that act for the running AI (AIGetPlayer, AIO_Train, AIRun ...)
// find that player inside a decision script too.
// With `result`, the block's return slot takes the run's own int cell
// (RunScriptToCompletion), whose value lands in *result.
const char* PlayerContext(int32_t player) {
  static constexpr const char* kPlayerText[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                                  "8", "9", "10", "11", "12", "13", "14", "15"};
  return player >= 0 && player <= 15 ? kPlayerText[player] : nullptr;
}

// A run's outcome for the player's AI (see RunBlock).
bool RunEnded(const ScriptCompletion& run, int32_t player) {
  if (!run.started) return false;
  if (run.error == ERR_INSTR_LIMITS)
    if (CZNAI* ai = GetPlayerAI(player)) ++ai->limitHits;
  return run.status == kScriptFinished && !run.error;
}

bool RunBlock(const uint8_t* block, const ScriptArg* args, uint32_t count, int32_t player,
              int32_t* result = nullptr) {
  const char* context = PlayerContext(player);
  return RunEnded(result ? RunScriptToCompletion(block, args, count, context, result)
                         : RunScriptToCompletion(block, args, count, context),
                  player);
}

// The entry of a name as the player's AI resolves it; *pathOut receives
// the resolved path (the resolver's buffer, valid until its next call).
const CompiledScriptEntry* FindResolved(int32_t player, const char* name, const char** pathOut) {
  return FindAIScript(player, name, pathOut);
}

// A block's arguments with the result cells first, on the caller's stack:
// a compiled function takes at most 16 parameters and its return slot, so
// a longer list could never fit one (RunBlock then reports it).
struct CellArgs {
  static constexpr uint32_t kMax = 17;
  ScriptArg all[kMax] = {ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0),
                         ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0),
                         ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0),
                         ScriptArg::Int(0), ScriptArg::Int(0)};
  uint32_t count = 0;
  bool Fill(AIResultCell* const* cells, uint32_t cellCount, const ScriptArg* args, uint32_t argCount) {
    if (cellCount + argCount > kMax) return false;
    for (uint32_t i = 0; i < cellCount; ++i) {
      if (cells[i]->handle == kNoHandle) return false;
      all[count++] = cells[i]->Arg();
    }
    for (uint32_t i = 0; i < argCount; ++i) all[count++] = args[i];
    return true;
  }
};

// Runs with `first` cells first, then the arguments.
bool RunWithCells(int32_t player, AIScriptSite& site, AIResultCell* const* cells, uint32_t cellCount,
                  const ScriptArg* args, uint32_t count) {
  RegisterCellResolver();
  const CompiledScriptEntry* entry = site.Find(player);
  if (!entry) return false;
  CellArgs all;
  if (!all.Fill(cells, cellCount, args, count)) return false;
  return RunBlock(entry->block, all.all, all.count, player);
}

// Each runner's script, looked up through its own kept answers.
AIScriptSite g_armyNeedSite("GetArmyNeed.vs");
AIScriptSite g_evalRecruitSite("EvalRecruit.vs");
AIScriptSite g_sendSquadSite("SendSquad.vs");
AIScriptSite g_calcMaxTakeSite("CalcMaxTake.vs");
AIScriptSite g_strategySite("GetGAIKAStrat.vs");
AIScriptSite g_checkMAIKASite("CheckMAIKA.vs");
AIScriptSite g_economyScriptSite("GetEconomyScript.vs");
AIScriptSite g_zonePrioritySite("CalcGAIKAPriority.vs");

// Runs the site's script with `result` first and then the arguments. True
// when it ran to its end without a script error; `*result` holds what the
// script wrote (0 before the run).
bool RunAIRunner(int32_t player, AIScriptSite& site, const ScriptArg* args, uint32_t count, int32_t* result) {
  *result = 0;
  const CompiledScriptEntry* entry = site.Find(player);
  return entry && RunBlock(entry->block, args, count, player, result);
}

// RunAIRunner for arguments that are all ints (zones are ints too).
bool RunAIRunner(int32_t player, AIScriptSite& site, const int32_t* ints, uint32_t count, int32_t* result) {
  *result = 0;
  const CompiledScriptEntry* entry = site.Find(player);
  return entry && RunEnded(RunIntScriptToCompletion(entry->block, ints, count, PlayerContext(player), result), player);
}

int32_t NotNegative(int32_t v) { return v < 0 ? 0 : v; }
uint16_t Low16NotNegative(int32_t v) { return v < 0 ? 0 : static_cast<uint16_t>(v & 0xFFFF); }
ScriptArg ZoneArg(uint16_t zone) { return ScriptArg::Int(zone); }

}  // namespace


int32_t AIGetArmyNeed(uint16_t zone, int32_t player, int32_t flag, int32_t own, int32_t ally, int32_t enemy) {
  const int32_t args[6] = {zone, player + 1, flag, own, ally, enemy};
  int32_t r = 0;
  return RunAIRunner(player, g_armyNeedSite, args, 6, &r) ? r : 0;
}

int32_t AIEvalRecruit(int32_t player, uint32_t squad, uint16_t zone, uint16_t* outZone) {
  const TZNSquad* sq = GetAISquad(player, static_cast<int32_t>(squad));
  if (!sq || sq->eval == 0) return 0;
  AIResultCell r, v;
  AIResultCell* cells[1] = {&r};
  const ScriptArg args[3] = {ScriptArg::Int(static_cast<int32_t>((squad << 4) + static_cast<uint32_t>(player))),
                             ZoneArg(zone), v.Arg()};
  const bool ok = v.handle != kNoHandle && RunWithCells(player, g_evalRecruitSite, cells, 1, args, 3);
  if (ok) {
    uint16_t o = static_cast<uint16_t>(v.value & 0xFFFF);
    if (!g_globalAI || o >= g_globalAI->GAIKACount()) o = 0;
    *outZone = o;
  }
  return ok ? r.value : 0;
}

bool AISendSquad(int32_t player, uint32_t squad, uint16_t zone) {
  const int32_t args[2] = {static_cast<int32_t>((squad << 4) + static_cast<uint32_t>(player)), zone};
  int32_t r = 0;
  return RunAIRunner(player, g_sendSquadSite, args, 2, &r) && r != 0;
}

int32_t AICalcMaxTake(int32_t player, uint16_t zone) {
  const int32_t args[2] = {player + 1, zone};
  int32_t r = 0;
  return RunAIRunner(player, g_calcMaxTakeSite, args, 2, &r) ? NotNegative(r) : 0;
}

uint16_t AIGetGAIKAStrat(uint16_t zone, int32_t player) {
  const int32_t args[2] = {zone, player + 1};
  int32_t r = 0;
  return RunAIRunner(player, g_strategySite, args, 2, &r) ? Low16NotNegative(r) : 0;
}

int32_t AICheckMAIKA(int32_t player, uint16_t src, uint16_t dst, uint16_t maika) {
  const int32_t args[4] = {player + 1, src, dst, maika};
  int32_t r = 0;
  return RunAIRunner(player, g_checkMAIKASite, args, 4, &r) ? r : 1;
}

uint16_t AISearchMAIKAs(int32_t player, uint16_t src, uint16_t dst) {
  if (!g_globalAI) return 0;
  // A copy: the scripts run may change the route memory.
  const std::deque<TMAIKA> routes = g_globalAI->MAIKAs;
  for (const TMAIKA& m : routes) {
    if ((src != 0 && m.src != src) || (dst != 0 && m.dst != dst)) continue;
    const int32_t args[4] = {player + 1, m.src, m.dst, m.maika};
    int32_t r = 0;
    if (RunAIRunner(player, g_checkMAIKASite, args, 4, &r) && r == 0 && m.maika != 0) return m.maika;
  }
  return 0;
}

uint16_t AIGetEconomyScript(uint16_t settlementHandle, int32_t player) {
  const ScriptArg args[2] = {ScriptArg::Ref(ScriptRef{settlementHandle, 0}), ScriptArg::Int(player + 1)};
  int32_t r = 0;
  return RunAIRunner(player, g_economyScriptSite, args, 2, &r) ? Low16NotNegative(r) : 0;
}

int32_t AICalcGAIKAPriority(int32_t player, uint16_t zone) {
  const int32_t args[2] = {player + 1, zone};
  int32_t r = 0;
  return RunAIRunner(player, g_zonePrioritySite, args, 2, &r) ? NotNegative(r) : 0;
}

uint32_t AIRunnerCellsInUse() { return g_cellsInUse; }

namespace {

// The player index of a script player number; -1 (the shared folder) for
// any number outside 1..16.
int32_t AiRunnersPlayerIndexOf(int32_t idPlayer) { return idPlayer >= 1 && idPlayer <= 16 ? idPlayer - 1 : -1; }

// A generic run: logs an unknown script, otherwise runs it (its script
// errors are ignored). With `result` the script's result reference comes
// first and *result receives what it wrote.
void GenericRun(int32_t player, ScriptStringId script, const ScriptArg* args, uint32_t count, int32_t* result) {
  const char* text = ScriptStringText(script);
  const char* path = nullptr;
  const CompiledScriptEntry* entry = FindResolved(player, text ? text : "", &path);
  ReleaseScriptString(script);
  if (!entry) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Unknown script: %s", path);
    return;
  }
  if (!result) {
    RunBlock(entry->block, args, count, player);
    return;
  }
  RegisterCellResolver();
  AIResultCell r;
  if (r.handle == kNoHandle) return;
  AIResultCell* cells[1] = {&r};
  CellArgs all;
  if (all.Fill(cells, 1, args, count)) RunBlock(entry->block, all.all, all.count, player);
  *result = r.value;
}

// N int arguments on the native's own stack (one more, so that none is an
// empty array), without an allocation per run.
template <size_t... I>
std::array<ScriptArg, sizeof...(I)> IntArgs(std::index_sequence<I...>) {
  return {((void)I, ScriptArg::Int(0))...};
}

template <uint32_t N, bool Int>
int32_t RunInts(ScriptStack* s, const uint8_t*) {
  std::array<ScriptArg, N + 1> args = IntArgs(std::make_index_sequence<N + 1>());
  for (uint32_t i = N; i-- > 0;) args[i] = ScriptArg::Int(s->PopInt());
  const ScriptStringId script = s->PopStr();
  const int32_t player = AiRunnersPlayerIndexOf(s->PopInt());
  int32_t result = 0;
  GenericRun(player, script, args.data(), N, Int ? &result : nullptr);
  if (Int) s->PushInt(result);
  return 0;
}

}  // namespace

const ScriptHandler kAIRunHandlers[6] = {RunInts<0, false>, RunInts<1, false>, RunInts<2, false>,
                                         RunInts<3, false>, RunInts<4, false>, RunInts<5, false>};
const ScriptHandler kAIIRunHandlers[6] = {RunInts<0, true>, RunInts<1, true>, RunInts<2, true>,
                                          RunInts<3, true>, RunInts<4, true>, RunInts<5, true>};

// "void, Settlement set, str script"
int32_t SettlementAIRun(ScriptStack* s, const uint8_t*) {
  const ScriptStringId script = s->PopStr();
  const ScriptRef set = s->PopRef();
  // The owner's profile folder first; a settlement of no player (or no
  // settlement) runs the shared folder's script.
  const CZNSettlement* st = KindOf<CZNSettlement>(ResolveScriptObject(set));
  const ScriptArg arg = ScriptArg::Ref(set);
  GenericRun(st ? st->GetPlayerNumber() : -1, script, &arg, 1, nullptr);
  return 0;
}

// "void, GAIKA g, str script, int idPlayer"
int32_t GAIKAAIRun(ScriptStack* s, const uint8_t*) {
  const int32_t idPlayer = s->PopInt();
  const ScriptStringId script = s->PopStr();
  const int32_t zone = s->PopInt();
  const ScriptArg args[2] = {ScriptArg::Int(zone), ScriptArg::Int(idPlayer)};
  GenericRun(AiRunnersPlayerIndexOf(idPlayer), script, args, 2, nullptr);
  return 0;
}

// "void, Squad sq, str script"
int32_t SquadAIRun(ScriptStack* s, const uint8_t*) {
  const ScriptStringId script = s->PopStr();
  const int32_t squad = s->PopInt();
  const ScriptArg arg = ScriptArg::Int(squad);
  GenericRun(squad & 15, script, &arg, 1, nullptr);
  return 0;
}
