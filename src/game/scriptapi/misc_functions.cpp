// The late-registered script functions (see misc_functions.h): one table in
// registration order, most handlers living with their objects.
#include "game/scriptapi/misc_functions.h"

#include <initializer_list>
#include <iterator>
#include <string>

#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/pathfinder.h"
#include "game/objects/hero.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_api_table.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// The computer opponent's script types (registered by its own routine).
constexpr uint16_t kSquadType = 41;

int32_t MiscFunctionsLocalPlayerIndex(CZNBasicGame* game) {
  if (!game || !game->GetLocalPlayer()) return -1;
  for (int32_t n = 0; n < 16; ++n)
    if (game->GetPlayer(n) == game->GetLocalPlayer()) return n;
  return -1;
}

// --- Zones and squads of the computer opponent ---

int32_t SetControlFlag(ScriptStack* s, const uint8_t*) {
  const bool value = s->PopBool();
  const int32_t player = s->PopInt();
  const int32_t zone = s->PopInt();
  if (auto fn = GetAIHooks().setZoneControlFlag) fn(zone, player, value);
  return 0;
}

int32_t GetControlFlag(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t zone = s->PopInt();
  auto fn = GetAIHooks().getZoneControlFlag;
  s->PushBool(fn && fn(zone, player));
  return 0;
}

int32_t ControlledNeighbors(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t zone = s->PopInt();
  auto fn = GetAIHooks().controlledNeighbors;
  s->PushInt(fn ? fn(zone, player) : 0);
  return 0;
}

int32_t GetLastAttacker(ScriptStack* s, const uint8_t*) {
  const int32_t squad = s->PopInt();
  auto fn = GetAIHooks().squadLastAttacker;
  s->PushRef(ScriptRef{fn ? fn(squad) : kScriptNullHandle, 0});
  return 0;
}

// --- Game ---

int32_t EndGameWithText(ScriptStack* s, const uint8_t*) {
  const ScriptStringId id = s->PopStr();
  const char* text = ScriptStringText(id);
  const bool lose = s->PopBool();
  const int32_t player = s->PopInt();
  EndGameForPlayer(player, lose, text ? text : "", "EndGame");
  ReleaseScriptString(id);
  return 0;
}

int32_t RandomPathCastFn(ScriptStack*, const uint8_t*) {
  RandomPathCast();
  return 0;
}

void RegisterDiplAreAlliedRow(ScriptHost* host) { RegisterDiplAreAllied(host); }

// --- The table ---

// The type letters and the table keep a namespace of this file's own, so
// that they stay apart from other files' tables in a unity batch.
namespace misc_rows {

constexpr uint16_t V = kScriptVoid, I = kScriptInt, B = kScriptBool, S = kScriptStr, U = kScriptTypeUnit,
                   H = kScriptTypeHero, O = kScriptTypeObj;


using namespace script_api_rows;

const ScriptApiRow kRows[] = {
    Sig(SetControlFlag, "GAIKA::SetControlFlag", "void, GAIKA g, int player, bool value"),
    Sig(GetControlFlag, "GAIKA::GetControlFlag", "bool, GAIKA g, int player"),
    Sig(ControlledNeighbors, "GAIKA::ControlledNeighbors", "int, GAIKA g, int player"),
    Fn(SetFreedom, "Unit::SetFreedom", V, {U, B}),
    Fn(EndGameWithText, "EndGame", V, {I, B, S}),
    Fn(HeroIsArmyOutsideNative, "Hero::IsArmyOutside", B, {H}),
    Fn(RandomPathCastFn, "RandomPathCast", V, {}),
    Call(RegisterDiplAreAlliedRow, "DiplAreAllied"),
    Fn(GetLastAttacker, "Squad::GetLastAttacker", O, {kSquadType}),
};

}  // namespace misc_rows

}  // namespace

int32_t RegisterMiscScriptFunctions(ScriptHost* host) {
  static const ScriptHandler kNoStandIn[1] = {};
  for (const ScriptApiRow& row : misc_rows::kRows) {
    // A row on a type of the computer opponent ("GAIKA::...", "Squad::...")
    // needs that type: a program without the opponent leaves it out.
    const std::string name = row.name;
    const size_t colons = name.find("::");
    const std::string owner = colons == std::string::npos ? std::string() : name.substr(0, colons);
    if ((owner == "GAIKA" || owner == "Squad") && !host->FindType(owner.c_str())) continue;
    RegisterScriptApiRows(host, &row, 1, kNoStandIn);
  }
  return 0;
}

const ScriptApiRow* GetMiscFunctionRows(size_t* count) {
  *count = std::size(misc_rows::kRows);
  return misc_rows::kRows;
}

bool EndGameForPlayer(int32_t player, bool lose, const char* text, const char* function) {
  if (player < 1 || player > 16) {
    ReportScriptError((std::string(function) + ": player should be between 1 and 16").c_str());
    return false;
  }
  CZNBasicGame* game = GetGame();
  if (!text) {
    SetEndGameText(std::string());
  } else if (MiscFunctionsLocalPlayerIndex(game) == player - 1) {
    SetEndGameText(text);
  }
  if (game) game->PlayerDefeated(player - 1, lose ? 1 : 0);
  return true;
}

void RandomPathCast() {
  const CZNMap* map = GetCurrentMap();
  CZNBasicGame* game = GetGame();
  if (!map || !g_pathfinder || !game) return;
  const int32_t w = map->rect.right - map->rect.left + 1;
  if (w <= 0) return;
  // The local generator: route requests that differ between machines
  // change nothing of the game.
  CRandom& random = game->GetLocalRandom();
  const int32_t r1 = random.Next(), r2 = random.Next(), r3 = random.Next(), r4 = random.Next();
  const TPoint start{r2 % w, r1 % w}, dest{r4 % w, r3 % w};
  g_localTileMap.SetupCircle(dest.x, dest.y, 0, nullptr);
  g_localTileMap.AddSample(dest.x, dest.y);
  CZNSPath path;
  PathRequest request;
  request.startX = start.x;
  request.startY = start.y;
  request.path = &path;
  g_pathfinder->FindPath(request);
}
