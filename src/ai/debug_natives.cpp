// The AI debugging functions (see debug_natives.h).
#include "ai/debug_natives.h"

#include <deque>
#include <string>

#include "ai/ai.h"
#include "ai/ai_constants.h"
#include "ai/ai_runners.h"
#include "ai/area_route.h"
#include "ai/army.h"
#include "ai/execution_ai.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_list.h"
#include "ai/unit_type_natives.h"
#include "foundation/format.h"
#include "game/gameplay/notifications.h"
#include "game/gameplay/player.h"
#include "game/hud/console.h"
#include "game/hud/user_input.h"
#include "game/map/projection.h"
#include "game/objects/building.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/view.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Handle value that stands for no object. DebugNativesObjectAt tests for it before asking the
// handle table.
constexpr uint16_t kDebugNativesNoObject = 0xFFFF;

// Scripts number players from 1 while GetPlayerAI counts from 0, so script player 3 reads AI 2. A
// number outside the script range gives null, which callers must test for.
CZNAI* PlayerAI(int32_t idPlayer) { return IsScriptPlayerNumber(idPlayer) ? GetPlayerAI(idPlayer - 1) : nullptr; }

// Zones are looked up from 1 upwards here. The sign test comes before the cast because -1 would
// otherwise turn into 4294967295. Null also covers the time when no global AI exists.
TGAIKA* Zone(int32_t g) { return g_globalAI && g > 0 ? g_globalAI->GetGAIKA(static_cast<uint32_t>(g)) : nullptr; }

CZNScriptObj* DebugNativesObjectAt(uint16_t handle) {
  return handle == kDebugNativesNoObject ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(handle));
}

// This machine's input controller, or null.
UserInput* LocalInput() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetInput() : nullptr;
}

// The local player's id, or -1.
int32_t LocalPlayerId() {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  return local ? local->id : -1;
}

// Folds only a to z and leaves every other byte unchanged, so the result does not depend on the
// locale.
char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares without regard to ASCII case. A text shorter than the prefix fails at its terminating
// zero, so the loop never reads beyond it. An empty prefix matches any text.
bool StartsWithFolded(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (FoldAscii(*text) != FoldAscii(*prefix)) return false;
  return true;
}

// The first selected object; the selection is cleared whatever it held.
CZNScriptObj* TakeFirstSelected(UserInput* input) {
  // The object has to be fetched before the clear, since afterwards the selection no longer holds
  // it.
  CZNScriptObj* first = KindOf<CZNScriptObj>(input->GetFirstSelected());
  input->ClearSelection(true);
  return first;
}

// Adds the squad's members to whatever is already selected, so callers clear the selection first.
// Handles that no longer lead to an object are skipped, and the selection is updated once, after
// the loop.
void SelectMembers(UserInput* input, const TZNSquad& squad) {
  for (uint16_t h : squad.Units.handles)
    if (CZNScriptObj* o = DebugNativesObjectAt(h)) input->Select(o, false);
  input->UpdateSelection(true);
}

TZNSquad* SquadOfObject(CZNScriptObj* o) { return GetUnitSquad(KindOf<CZNUnit>(o)); }

// The zone under the view's centre; 0 without a view or global AI.
uint16_t ZoneAtViewCentre() {
  if (!g_view || !g_globalAI) return 0;
  const TRect& v = g_view->GetViewport();
  // The viewport is in screen coordinates, so its midpoint has to be converted to a map point
  // before the zone lookup. Edges 0 and 800 give 400 on that axis.
  const TPoint map = ScreenToMap(TPoint{(v.left + v.right) / 2, (v.top + v.bottom) / 2});
  return g_globalAI->GetGAIKAAt(map.x, map.y);
}

void PrintSquadLine(uint32_t ref) {
  // Reference 0 means no squad and is never looked up; an unknown reference prints nothing either.
  // The line is passed as an argument to "%s", so a percent sign in it is not read as a format.
  if (const TZNSquad* squad = ref ? GetSquadByRef(ref) : nullptr) ConsolePrintf("%s", SquadDumpLine(*squad).c_str());
}

// The special units the army listing adds after the unit types' classes.
constexpr const char* kSpecialArmyClasses[] = {"GVikingLord", "RLiberatus", "TeutonWolf"};

}  // namespace

// --- Native forms ---

const char* SquadStateName(int32_t state) { return state < 1 ? "SS_IDLE" : GetAIStateName(static_cast<uint32_t>(state)); }

// Strategies take their names from the same table as squad states. Only the text for values below
// 1 differs, which is why there are two functions.
const char* StrategyName(int32_t strat) { return strat < 1 ? "GS_NONE" : GetAIStateName(static_cast<uint32_t>(strat)); }

std::string SquadDumpLine(const TZNSquad& squad) {
  // A squad id packs the owner, counted from 0, into its low four bits and the squad's number into
  // the rest. Id 83 is 5 * 16 + 3, so it prints as "5(4)": squad 5 of script player 4.
  const int32_t player = squad.id & 15;
  const uint16_t target = squad.GetAIDest();
  CZNAI* ai = GetPlayerAI(player);
  const uint16_t strat = ai ? ai->StratRunning(target) : 0;
  char line[512];
  Format(line, sizeof line,
         "Squad %d(%d)[%d/%d], SrcGAIKA: %d, GAIKAIn %d, DestGAIKA %d, AIOrderDest %d, State %s, Flags: %04x, "
         "Strat: %s",
         squad.id >> 4, player + 1, squad.eval, static_cast<int32_t>(squad.Units.handles.size()), squad.SrcGAIKA,
         squad.GAIKAIn, squad.DestGAIKA, squad.GetOrderDest(), SquadStateName(squad.state), squad.flags,
         strat ? GetAIStateName(strat) : "<none>");
  // The return type copies the text into a std::string, so nothing refers to the local buffer once
  // the function ends.
  return line;
}

void DumpZone(int32_t g) {
  const TGAIKA* z = Zone(g);
  if (!z) return;
  // Settlement id 0 is valid; a negative id marks a zone without one. A settlement whose first
  // building class is blank is reported as unknown, not as empty.
  const CZNSettlement* st = z->settlement >= 0 ? GetSettlementById(z->settlement) : nullptr;
  const char* type = !st ? "<empty>"
                     : st->classoffirstbuilding.empty() ? "<unknown settlement type>"
                                                        : st->classoffirstbuilding.c_str();
  ConsolePrintf("%s GAIKA %d at (%d,%d): squads: %d", type, g, z->ptm.x, z->ptm.y,
                z->squads ? static_cast<int32_t>(z->squads->size()) : 0);
  // Goes through all sixteen player slots, counted from 0, and prints them from 1. Players with no
  // AI or no strategy on this zone get no line.
  for (int32_t p = 0; p < 16; ++p) {
    CZNAI* ai = GetPlayerAI(p);
    const uint16_t strat = ai ? ai->StratRunning(static_cast<uint32_t>(g)) : 0;
    if (strat) ConsolePrintf("  Player %d: %s", p + 1, GetAIStateName(strat));
  }
}

// Lists the AI variables whose names start with the prefix, ignoring case; an empty prefix lists
// them all. The prefix must not be null, since its first character is read directly.
void DumpAIVars(int32_t idPlayer, const char* prefix) {
  const CZNAI* ai = PlayerAI(idPlayer);
  if (!ai) {
    ConsolePrintf("No AI for player %d", idPlayer);
    return;
  }
  ConsolePrintf("AIVars for player %d (%s*):", idPlayer, prefix);
  const int32_t count = GetAIVarCount();
  for (int32_t i = 0; i < count; ++i) {
    const char* name = GetAIVarName(static_cast<uint32_t>(i));
    if (prefix[0] && !StartsWithFolded(name, prefix)) continue;
    // The names set the length of the list, and an AI may hold fewer values than there are names.
    // Those beyond its end are shown as 0.
    const int32_t v = static_cast<size_t>(i) < ai->Vars.size() ? ai->Vars[static_cast<size_t>(i)] : 0;
    // Names starting with AIMV_ are shown as bit sets: the value 5 prints as "0005 (0, 2)". Zero
    // has no bits to list, so it takes the plain form.
    if (v == 0 || !StartsWithFolded(name, "AIMV_")) {
      ConsolePrintf("  %s = %d", name, v);
      continue;
    }
    std::string bits;
    for (int32_t b = 0; b < 32; ++b) {
      if (!((static_cast<uint32_t>(v) >> b) & 1)) continue;
      if (!bits.empty()) bits += ", ";
      bits += std::to_string(b);
    }
    ConsolePrintf("  %s = %04X (%s)", name, v, bits.c_str());
  }
}

void DumpAIPlayer(int32_t idPlayer) {
  if (const CZNAI* ai = PlayerAI(idPlayer))
    ConsolePrintf("Player %d AI: \"%s\", difficulty: %d", idPlayer, ai->profile.c_str(),
                  static_cast<int32_t>(ai->difficulty));
  else
    ConsolePrintf("No AI for player %d", idPlayer);
}

bool IsAIShow() {
  const int32_t local = LocalPlayerId();
  // The script AI must be running at this moment and on behalf of the local player. The test for a
  // negative id keeps the "no local player" value out of the comparison.
  return local >= 0 && GetRunningScriptAI() && GetRunningScriptPlayer() == local;
}

// --- Script functions ---

int32_t AISelSquadNative(ScriptStack*, const uint8_t*) {
  UserInput* input = LocalInput();
  if (!input) return 0;
  // The old selection is gone even when the object belongs to no squad, which leaves nothing
  // selected.
  if (const TZNSquad* squad = SquadOfObject(TakeFirstSelected(input))) SelectMembers(input, *squad);
  return 0;
}

int32_t AISelSquadOfNative(ScriptStack* s, const uint8_t*) {
  // The squad index lies on top of the stack, above the player. Both are popped before any early
  // return, so the stack stays balanced on failure too.
  const int32_t index = s->PopInt();
  const int32_t player = s->PopInt();
  UserInput* input = LocalInput();
  const TZNSquad* squad = IsScriptPlayerNumber(player) ? GetAISquad(player - 1, index) : nullptr;
  // Checked before the clear, so a wrong player or index leaves the current selection alone.
  if (!input || !squad) return 0;
  input->ClearSelection(true);
  SelectMembers(input, *squad);
  return 0;
}

int32_t AISelSquadLeaderNative(ScriptStack*, const uint8_t*) {
  UserInput* input = LocalInput();
  if (!input) return 0;
  const TZNSquad* squad = SquadOfObject(TakeFirstSelected(input));
  if (CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr) input->Select(leader, true);
  return 0;
}

int32_t AIZoneDumpNative(ScriptStack* s, const uint8_t*) {
  DumpZone(s->PopInt());
  return 0;
}

int32_t AISquadDumpNative(ScriptStack* s, const uint8_t*) {
  // Squad references are 16 bits wide, so the higher bits of the script integer are dropped: 65541
  // becomes 5.
  PrintSquadLine(static_cast<uint32_t>(s->PopInt()) & 0xFFFF);
  return 0;
}

int32_t AISquadListDumpNative(ScriptStack* s, const uint8_t*) {
  TZNSquadListSlot* slot = GetSquadList(s->PopInt());
  if (!slot || !slot->inUse || !slot->list) return 0;
  // Walks with the list's own cursor, not a local index. The dump starts where the cursor stands
  // and leaves it at the end, so a script iterating over the same list is affected.
  for (; slot->cursor < slot->list->size(); ++slot->cursor) PrintSquadLine((*slot->list)[slot->cursor]);
  return 0;
}

int32_t AIBreakpointNative(ScriptStack*, const uint8_t*) { return 0; }

int32_t AIPrGAIKAStratNative(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  // An invalid player gives strategy 0, which prints as GS_NONE.
  const uint16_t strat = IsScriptPlayerNumber(player) ? AIGetGAIKAStrat(static_cast<uint16_t>(g), player - 1) : 0;
  ConsolePrintf("GetGAIKAStrat for GAIKA %d is %s", g, StrategyName(strat));
  return 0;
}

int32_t AIViewGAIKANative(ScriptStack* s, const uint8_t*) {
  s->PushInt(ZoneAtViewCentre());
  return 0;
}

int32_t AIvgNative(ScriptStack* s, const uint8_t*) {
  const int32_t g = s->PopInt();
  const TGAIKA* z = Zone(g);
  // An unknown zone neither moves the view nor prints. Without a view the dump still appears.
  if (!z) return 0;
  // The lock flag stays as it is: only this machine's view moves.
  if (g_view) CenterViewOn(z->ptm.x, z->ptm.y, IsGameViewLocked());
  DumpZone(g);
  return 0;
}

int32_t AISSStrNative(ScriptStack* s, const uint8_t*) {
  PushScriptText(s, SquadStateName(s->PopInt()));
  return 0;
}

int32_t AIGSStrNative(ScriptStack* s, const uint8_t*) {
  PushScriptText(s, StrategyName(s->PopInt()));
  return 0;
}

int32_t AISettlementIsTeutonTentNative(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopObjectOf<CZNSettlement>(s);
  const CZNBuilding* central = st ? st->GetCentralBuilding() : nullptr;
  const CZNScriptClass* c = central ? central->GetScriptClass() : nullptr;
  // A class counts as a tent if either its id or its alternative id matches. A missing settlement,
  // central building or class pushes false, so the script always gets a result.
  s->PushBool(c && (c->GetId() == "TTent" || c->GetAltId() == "TTent"));
  return 0;
}

int32_t AIVNative(ScriptStack* s, const uint8_t*) {
  DumpAIVars(s->PopInt(), "");
  return 0;
}

int32_t AIVPrefixNative(ScriptStack* s, const uint8_t*) {
  // The prefix is on top of the stack, so it is popped before the player. The local string keeps
  // the text alive while DumpAIVars uses its pointer.
  const std::string prefix = PopScriptText(s);
  DumpAIVars(s->PopInt(), prefix.c_str());
  return 0;
}

int32_t AIDbgAINative(ScriptStack* s, const uint8_t*) {
  DumpAIPlayer(s->PopInt());
  return 0;
}

int32_t AIDbgArmyNative(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  if (!IsScriptPlayerNumber(player)) return 0;
  ConsolePrintf("Player %d Army: ", player);
  const CZNArmy* army = GetPlayerArmy(player - 1);
  // The heading is already printed by now, so a valid player without an army shows the heading
  // alone.
  if (!army) return 0;
  // Per unit type the Roman class, then the Gaul one, then the specials.
  auto print = [army](const char* name) {
    // Classes with a count of 0 are left out of the listing.
    if (const int32_t n = army->GetClassCount(name)) ConsolePrintf("  %s: %d\n", name, n);
  };
  for (int32_t type = 0; type < kUnitTypeCount; ++type) {
    print(UnitTypeClass(type, true));
    print(UnitTypeClass(type, false));
  }
  for (const char* name : kSpecialArmyClasses) print(name);
  return 0;
}

int32_t AIdpNative(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  int32_t local = LocalPlayerId();
  if (local < 0 || n < 1 || !g_globalAI) return 0;
  // Local player id 15 is given the AI of player 0; every other id uses its own.
  const CZNAI* ai = GetPlayerAI(local == 15 ? 0 : local);
  if (!ai) return 0;
  // Entry 0 is skipped, so n = 3 covers entries 1 to 3, or only 1 and 2 if the list holds three.
  // An entry whose zone cannot be found shows nothing but still counts towards n.
  for (int32_t i = 1; i <= n && static_cast<size_t>(i) < ai->LAIKAs.size(); ++i)
    if (const TGAIKA* z = Zone(ai->LAIKAs[static_cast<size_t>(i)].GAIKA))
      ShowUserNotification("building attacked", "GAIKA Priority", z->ptm.x, z->ptm.y);
  return 0;
}

int32_t AILsaStrNative(ScriptStack* s, const uint8_t*) {
  const int32_t lsa = s->PopInt();
  const TLSA* area = g_globalAI && lsa > 0 ? g_globalAI->GetLSA(static_cast<uint32_t>(lsa)) : nullptr;
  // Only area type 1 is water. A missing area or an invalid number also gives "ground".
  PushScriptText(s, area && area->type == 1 ? "water" : "ground");
  return 0;
}

int32_t AIIsAIShowNative(ScriptStack* s, const uint8_t*) {
  s->PushBool(IsAIShow());
  return 0;
}

int32_t AICheckLPNative(ScriptStack*, const uint8_t*) {
  FindAreaRoute(3, 1, 1, TBoardFilter{}, nullptr);
  return 0;
}

int32_t AISendSquadToLsaXNative(ScriptStack*, const uint8_t*) {
  // Zone 0 is fetched directly because Zone() refuses 0.
  const TGAIKA* zone0 = g_globalAI ? g_globalAI->GetGAIKA(0) : nullptr;
  UserInput* input = LocalInput();
  if (!zone0 || zone0->LSA == 1 || !input) return 0;
  // Reads the selection without clearing it, unlike TakeFirstSelected, so the squad's unit stays
  // selected.
  const TZNSquad* squad = SquadOfObject(KindOf<CZNScriptObj>(input->GetFirstSelected()));
  CZNAI* ai = squad ? GetPlayerAI(squad->id & 15) : nullptr;
  // The low four bits of the id have already picked the owner's AI, so the order carries only the
  // squad number above them. An AI without an execution part gets no order.
  if (ai && ai->GetExecution()) ai->GetExecution()->AddOrder(2, kOrderSendSquad, squad->id >> 4, 3);
  return 0;
}

int32_t AIGetMouseXYNative(ScriptStack*, const uint8_t*) {
  const UserInput* input = LocalInput();
  // Without an input controller the position is printed as 0 : 0. The result goes to the console
  // only; nothing is pushed for the script.
  const TPoint p = input ? input->GetMouseMap() : TPoint{0, 0};
  ConsolePrintf("Mouse at %d : %d", p.x, p.y);
  return 0;
}
