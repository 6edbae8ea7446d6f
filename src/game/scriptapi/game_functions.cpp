// The game-level script functions (see game_functions.h). The table at the
// end is the registration order; handlers come first, grouped as the table
// groups them.
#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/script_rules.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/area.h"
#include "game/objects/building.h"
#include "game/objects/hero.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/scriptapi/misc_functions.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_api_table.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game.h"
#include "game/shell/game_adv.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/shell_services.h"
#include "game/view/game_wnd.h"
#include "game/view/view.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "sound/sound_manager.h"
#include "text/language.h"
#include "foundation/determinism_guard.h"

namespace {

constexpr uint32_t kScriptStrSize = 8;  // a str value: its id and its link

// --- State kept for the whole program ---

std::string g_endGameText;
int32_t g_rememberedSpeed = 0;  // TogglePause's speed to go back to
// Filled by the first NoTents call and put back to -1 by ResetGameFunctionState.
int32_t g_noTents = -1;         // -1: not computed for the running map

// --- Helpers ---

// Texts from data are passed as arguments, never as the format.
void Report(const std::string& text) { ReportScriptError(text.c_str()); }

void LogLines(const std::string& text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", text.c_str());
}

// Null when no game runs or the running one is not a CZNGame, so callers have to check. The
// followed unit exists only on this kind of game.
CZNGame* PlayableGame() { return KindOf<CZNGame>(GetGame()); }

// Queues a speed command of the local player.
void QueueSpeed(CZNBasicGame* game, int32_t speed) {
  // The speed is not set here but travels as a command, so a script should not count on GetSpeed
  // returning the new value right after SetSpeed.
  auto* cmd = new CZNCmdSetSpeed();
  cmd->speed = speed;
  cmd->SetPlayer(game->GetLocalPlayer());
  game->QueueCommand(cmd);
}

// The local player's current selection (a copy), empty without one.
std::vector<uint16_t> LocalSelection() {
  std::vector<uint16_t> out;
  GetInputSelection(&out);
  return out;
}

// Rounds halves up for sums that are not negative: 7 over 2 gives (7 + 1) / 2 = 4, and 10 over 3
// gives (10 + 1) / 3 = 3. An empty set yields `none` instead of dividing by zero.
int32_t RoundedMean(int64_t sum, int64_t count, int32_t none) {
  if (count == 0) return none;
  return static_cast<int32_t>((sum + count / 2) / count);
}

// All four edges belong to the map, and without a map no point is inside.
bool InsideMap(const CZNMap* map, int32_t x, int32_t y) {
  return map && x >= map->rect.left && x <= map->rect.right && y >= map->rect.top && y <= map->rect.bottom;
}

bool PointPasses(int32_t x, int32_t y) {
  const CZNMap* map = GetCurrentMap();
  // This test must come before the lookup: a negative coordinate would turn into a huge index in
  // the unsigned casts below. A point off the map counts as blocked, and 0 in the pass grid means
  // free.
  if (!InsideMap(map, x, y)) return false;
  return map->pass.GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == 0;
}

// Explores a circle for player number 1..16 (others do nothing).
void ExploreFor(int32_t playerNumber, const TPoint& centre, int32_t radius) {
  if (playerNumber < 1 || playerNumber > 16) return;
  CZNMap* map = GetCurrentMap();
  // Scripts number players from 1, the game from 0, so player 1 is looked up as 0.
  CZNPlayer* player = GetGamePlayer(playerNumber - 1);
  if (!map || !map->exploration || !player) return;
  map->exploration->ExploreArea(centre.x, centre.y, radius, player->viewflags);
}

// --- View ---

int32_t ViewPos(ScriptStack* s, const uint8_t*) {
  // Without a view the script gets (0, 0); otherwise it gets the map point under the middle of the
  // viewport.
  TPoint p{0, 0};
  if (g_view) {
    const TRect& v = g_view->GetViewport();
    p = ScreenToMap(TPoint{(v.left + v.right) / 2, (v.top + v.bottom) / 2});
  }
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t View(ScriptStack* s, const uint8_t*) {
  // Arguments lie on the stack in the order of the signature, so handlers pop them from last to
  // first: here the flag, then the point. A different order would read the wrong bytes and leave
  // the stack misaligned for the caller.
  const bool lock = s->PopBool();
  const ScriptPoint p = s->PopPoint();
  CenterViewOn(p.x, p.y, lock);
  return 0;
}

int32_t LockView(ScriptStack*, const uint8_t*) {
  SetGameViewLocked(true);
  return 0;
}

int32_t UnlockView(ScriptStack*, const uint8_t*) {
  SetGameViewLocked(false);
  return 0;
}

int32_t IsViewLockedFn(ScriptStack* s, const uint8_t*) {
  s->PushBool(IsGameViewLocked());
  return 0;
}

int32_t StartViewFollowUnit(ScriptStack* s, const uint8_t*) {
  CZNUnit* unit = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  // A bad reference leaves both the lock and the followed unit as they were.
  if (!unit) {
    Report("Parameter #1 in function 'StartViewFollow' is uninitialized or invalid object.");
    return 0;
  }
  SetGameViewLocked(true);
  SetGameFollowedUnit(unit->handle);
  return 0;
}

int32_t StopViewFollow(ScriptStack*, const uint8_t*) {
  SetGameViewLocked(false);
  // 0xFFFF stands for no unit, the same value GetGameFollowedUnit returns without a playable game.
  SetGameFollowedUnit(0xFFFF);
  return 0;
}

int32_t StartViewFollowNamed(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = PopQueryValue(s);
  if (!q) {
    Report("The function 'StartViewFollow' called for an uninitialized or invalid object.");
    return 0;
  }
  // Only the first object of the query's result is considered. If it is missing, dead or not a
  // unit, following stops but the view lock is left alone; if it is a live unit, the view is
  // locked before the unit is set.
  const std::deque<uint16_t>& result = q->GetResult().handles;
  auto* first = result.empty() ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(result.front()));
  auto* unit = KindOf<CZNUnit>(first);
  if (!unit || IsDeadOrNull(unit)) {
    Report("StartViewFollow: Named object is dead");
    SetGameFollowedUnit(0xFFFF);
  } else {
    SetGameViewLocked(true);
    SetGameFollowedUnit(unit->handle);
  }
  // Both branches meet here so that the popped query is released exactly once; the early return
  // above has no query to release.
  ReleaseQuery(q);
  return 0;
}

// --- Sound ---

void PlayNamed(const std::string& name, uint16_t priority, uint16_t type) {
  // An empty name or a missing sound manager makes the call do nothing, without a report.
  if (g_soundManager && !name.empty()) g_soundManager->PlaySound(name.c_str(), priority, type, -1, -1, 0, 100);
}

int32_t PlayMusic(ScriptStack* s, const uint8_t*) {
  // The type 1 passed here is the one MusicPlaying counts, so the two have to change together.
  PlayNamed(PopScriptText(s), 500, 1);
  return 0;
}

int32_t PlaySoundFn(ScriptStack* s, const uint8_t*) {
  PlayNamed(PopScriptText(s), 300, 6);
  return 0;
}

int32_t MusicPlaying(ScriptStack* s, const uint8_t*) {
  s->PushBool(g_soundManager && g_soundManager->CountPlaying(1) > 0);
  return 0;
}

// --- Speed ---

int32_t SetSpeed(ScriptStack* s, const uint8_t*) {
  // The argument is popped before the game is looked at, so the stack stays balanced even when the
  // speed is fixed or no game runs.
  const int32_t speed = s->PopInt();
  CZNBasicGame* game = GetGame();
  if (game && !game->IsSpeedFixed()) QueueSpeed(game, speed);
  return 0;
}

int32_t GetSpeed(ScriptStack* s, const uint8_t*) {
  CZNBasicGame* game = GetGame();
  s->PushInt(game ? game->GetGameTime().GetSpeed() : 0);
  return 0;
}

int32_t TogglePause(ScriptStack*, const uint8_t*) {
  CZNBasicGame* game = GetGame();
  if (!game) return 0;
  // Speed 1 serves as the paused state. At speed 1000 the first call remembers 1000 and queues 1;
  // once the game reports 1, the next call queues 1000 again. The remembered value is not touched
  // on the way back.
  const int32_t current = game->GetGameTime().GetSpeed();
  if (current == 1) {
    QueueSpeed(game, g_rememberedSpeed);
  } else {
    g_rememberedSpeed = current;
    QueueSpeed(game, 1);
  }
  return 0;
}

int32_t ToggleFPS(ScriptStack*, const uint8_t*) {
  SetFpsDisplay(!GetFpsDisplay());
  return 0;
}

// --- Running scripts ---

// The result cell IRun hands the script: an entry of its own kind in the
// handle table for the length of one run, never saved.
class CIRunResultCell : public CHandleObject {
  DM_DECLARE_CLASS(CIRunResultCell, CHandleObject)

 public:
  // The allocation can fail and leave kNoHandle, which IRunN checks. The destructor does not give
  // the handle back; the code that runs the script must free it.
  CIRunResultCell() { handle = AllocAsyncHandle(this); }
  ~CIRunResultCell() override = default;
  // A copy would carry the same handle as the original while the table knows only one object, so
  // copying is ruled out.
  CIRunResultCell(const CIRunResultCell&) = delete;
  CIRunResultCell& operator=(const CIRunResultCell&) = delete;
  void Persist(CZNPersistStream*) override { throw CZNPersistException(ERR_WHATAMESS); }

  int32_t value = 0;
};

// Turns a script's reference into the address of the cell's value. Only a four-byte access to
// field 0 is accepted, which matches the ScriptRef{handle, 0} that IRunN passes; anything else
// gets null and so cannot reach other members.
uint8_t* ResolveResultCell(CObject* object, int32_t field, uint32_t size) {
  auto* cell = KindOf<CIRunResultCell>(object);
  return cell && field == 0 && size == 4 ? reinterpret_cast<uint8_t*>(&cell->value) : nullptr;
}

// "void" / "int", then ", int iN" per argument.
std::string RunSignature(const char* result, uint32_t ints) {
  // For "int" and 2 arguments this yields "int, int i1, int i2".
  std::string sig = result;
  for (uint32_t i = 1; i <= ints; ++i) sig += ", int i" + std::to_string(i);
  return sig;
}

// Compiles the script under the signature (without recompiling a
// registered one); logs "Error compiling" on failure.
bool CompileForRun(const std::string& name, const std::string& signature) {
  // A missing registry is reported like a script that was not found. A true result therefore also
  // tells the callers that g_scriptRegistry is not null, and they use it without a further check.
  const char* err = g_scriptRegistry ? g_scriptRegistry->LoadScriptFile(name.c_str(), name.c_str(), signature.c_str(), false)
                                     : ERR_NOTFOUND;
  if (!err) return true;
  LogLines("Error compiling " + name + ": " + err);
  return false;
}

template <uint32_t kInts>
int32_t RunN(ScriptStack* s, const uint8_t*) {
  std::vector<ScriptArg> args(kInts, ScriptArg::Int(0));
  // Counts down because the last argument is popped first, while the script expects them in
  // signature order. With two arguments, args[1] is filled before args[0], and the script's name
  // lies below both.
  for (uint32_t i = kInts; i-- > 0;) args[i] = ScriptArg::Int(s->PopInt());
  const std::string name = PopScriptText(s);
  if (CompileForRun(name, RunSignature("void", kInts)))
    g_scriptRegistry->RunScriptVarargs(name.c_str(), args.data(), kInts);
  return 0;
}

template <uint32_t kInts>
int32_t IRunN(ScriptStack* s, const uint8_t*) {
  // Slot 0 is kept for the reference to the result cell, so the popped integers start at slot 1.
  // IRun with 2 integers passes 3 arguments to the script.
  std::vector<ScriptArg> args(kInts + 1, ScriptArg::Int(0));
  for (uint32_t i = kInts; i-- > 0;) args[i + 1] = ScriptArg::Int(s->PopInt());
  const std::string name = PopScriptText(s);
  int32_t result = 0;
  if (CompileForRun(name, RunSignature("int", kInts))) {
    // The comma expression makes registration the initializer of a static, so it runs the first
    // time a script compiles here. IRunN is a template and each argument count has its own static,
    // so this happens once per count used, not once for the program.
    static const bool registered =
        (RegisterScriptFieldResolver(CIRunResultCell::s_className, ResolveResultCell), true);
    (void)registered;
    CIRunResultCell cell;
    // Without a handle the script could not refer to the cell, so it is not run and the result
    // stays 0.
    if (cell.handle != kNoHandle) {
      args[0] = ScriptArg::Ref(ScriptRef{cell.handle, 0});
      g_scriptRegistry->RunScriptVarargs(name.c_str(), args.data(), kInts + 1);
      // The cell starts at 0, so a script that never stores a result yields 0. The value is copied
      // out before the handle is freed.
      result = cell.value;
      // The cell lives on the C++ stack, so its handle has to leave the table before the block
      // ends; otherwise the table would keep a pointer to a destroyed object.
      FreeHandle(cell.handle);
      cell.handle = kNoHandle;
    }
  }
  s->PushInt(result);
  return 0;
}

// The map's script slot of scripts started in the background.
constexpr int32_t kBackgroundSlot = 9;

int32_t RunInBackground(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  // An empty name answers false without a log line, while a named script that cannot start is
  // logged.
  bool started = false;
  if (!name.empty()) {
    CZNMap* map = GetCurrentMap();
    // Slot 9 exists only when the map has at least ten slots, so a smaller map is enlarged to ten
    // before the script starts.
    if (map && map->GetMaxScripts() <= kBackgroundSlot) map->SetMaxScripts(kBackgroundSlot + 1);
    // A registered script is not compiled again: compiling replaces and
    // frees the block that a running script (the caller itself, or the
    // last one started here) may still be executing.
    started = g_scriptRegistry && map &&
              !g_scriptRegistry->LoadScriptFile(name.c_str(), name.c_str(), "void", false) &&
              !map->StartScript(kBackgroundSlot, name.c_str(), 0, 100, nullptr, 0);
    if (!started) LogLines("Cannot run '" + name + "' script");
  }
  s->PushBool(started);
  return 0;
}

int32_t SettlementRun(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  const ScriptRef set = s->PopRef();
  // A settlement has a handle of its own kind: the script gets it as is.
  auto* settlement = KindOf<CZNSettlement>(ResolveScriptObject(set));
  // Compilation comes first in the condition, so a script that does not compile is logged even
  // when the settlement is invalid. Without a settlement nothing is run.
  if (CompileForRun(name, "void, Settlement set") && settlement)
    g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{settlement->handle, 0})});
  return 0;
}

// --- Constants, chance, input ---

int32_t GetConst(ScriptStack* s, const uint8_t*) {
  const std::string id = PopScriptText(s);
  int32_t value = 0;
  // An absent key, or one that is no number, reads 0.
  if (!g_constIni || g_constIni->GetInt("GamePlay", id.c_str(), &value)) value = 0;
  s->PushInt(value);
  return 0;
}

int32_t Rand(ScriptStack* s, const uint8_t*) {
  const int32_t max = s->PopInt();
  CZNBasicGame* game = GetGame();
  // rand(6) asks the generator for the range 0 to 5. Without a game nothing is drawn and the
  // script gets 0.
  s->PushInt(game ? game->GetSyncRandom().Range(0, max - 1) : 0);
  return 0;
}

void BlockLocalInput(bool block) {
  BlockPlayerInput(block, true);
}

int32_t BlockUserInput(ScriptStack*, const uint8_t*) {
  BlockLocalInput(true);
  return 0;
}

int32_t UnblockUserInput(ScriptStack*, const uint8_t*) {
  BlockLocalInput(false);
  return 0;
}

// --- Exploration ---

int32_t ExploreCircle(ScriptStack* s, const uint8_t*) {
  const int32_t radius = s->PopInt();
  const ScriptPoint c = s->PopPoint();
  const int32_t player = s->PopInt();
  // The number goes on as the script gave it; ExploreFor checks the range and converts it.
  ExploreFor(player, TPoint{c.x, c.y}, radius);
  return 0;
}

int32_t ExploreAreaFn(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  const int32_t player = s->PopInt();
  CZNAQuery* q = nullptr;
  // A missing registry, an unknown name, an empty query and a first object that is not an area all
  // leave `area` null and end in the same report.
  NameRegistry* named = GetNamedObjectsRegistry();
  if (named) named->Find(name, &q);
  CZNArea* area = nullptr;
  if (q && !q->GetResult().handles.empty()) area = KindOf<CZNArea>(GetObjectByHandle(q->GetResult().handles.front()));
  if (!area) {
    Report("Could not find area named '" + name + "' in function 'ExploreArea'. Check the spelling.");
    return 0;
  }
  const TPoint c = area->GetCenter();
  // The circle reaches from the centre down to the bottom edge of the bounding rectangle. A
  // rectangle from y 100 to 300 with its centre at 200 gives a radius of 100, whatever its width.
  ExploreFor(player, c, area->GetBoundingRect().bottom - c.y);
  return 0;
}

// --- Game facts ---

int32_t Party(ScriptStack* s, const uint8_t*) {
  CZNBasicGame* game = GetGame();
  PushNewObjList(s, game ? &game->GetParty().handles : nullptr);
  return 0;
}

int32_t GetTime(ScriptStack* s, const uint8_t*) {
  CZNBasicGame* game = GetGame();
  s->PushInt(game ? static_cast<int32_t>(game->GetGameTimeValue()) : 0);
  return 0;
}

int32_t EndGame(ScriptStack* s, const uint8_t*) {
  const bool lose = s->PopBool();
  const int32_t player = s->PopInt();
  EndGameForPlayer(player, lose, nullptr, "EndGame");
  return 0;
}

int32_t IsMultiplayer(ScriptStack* s, const uint8_t*) {
  CNetTransport* transport = GetNetTransport();
  // An open transport without peers does not count as multiplayer.
  s->PushBool(transport && transport->GetPeerMask() != 0);
  return 0;
}

int32_t SelAvgLevel(ScriptStack* s, const uint8_t*) {
  int64_t sum = 0, count = 0;
  for (uint16_t h : LocalSelection()) {
    auto* unit = KindOf<CZNUnit>(GetObjectByHandle(h));
    // Handles whose object is gone or is not flagged as a unit are left out of both the sum and
    // the count, so they do not pull the mean down.
    if (!unit || !(unit->dwFlags & kMapObjUnit)) continue;
    sum += unit->GetLevel();
    ++count;
  }
  // Levels 3 and 4 give (7 + 1) / 2 = 4. A selection without units reads as level 1, where
  // SelAvgFood returns 0.
  s->PushInt(RoundedMean(sum, count, 1));
  return 0;
}

int32_t SelAvgFood(ScriptStack* s, const uint8_t*) {
  int64_t sum = 0, count = 0;
  for (uint16_t h : LocalSelection()) {
    auto* unit = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (!unit || !(unit->dwFlags & kMapObjUnit)) continue;
    sum += unit->food;
    ++count;
    // A hero's army eats from the same stores, so it counts with him.
    if (!(unit->dwFlags & kMapObjHero)) continue;
    const auto* hero = KindOf<CZNHero>(unit);
    if (!hero) continue;
    // A hero with food 10 and two soldiers with 4 and 6 contributes 20 over 3 units, and the mean
    // is (20 + 1) / 3 = 7.
    for (uint16_t member : hero->army.handles) {
      if (const auto* soldier = KindOf<CZNUnit>(GetObjectByHandle(member))) {
        sum += soldier->food;
        ++count;
      }
    }
  }
  s->PushInt(RoundedMean(sum, count, 0));
  return 0;
}

int32_t SetDifficulty(ScriptStack* s, const uint8_t*) {
  const int32_t d = s->PopInt();
  if (d < 0 || d > 2) {
    Report("SetDifficulty: The difficulties allowed are 0, 1 and 2 (easy/normal/hard)");
    return 0;
  }
  if (CZNBasicGame* game = GetGame()) game->SetDifficulty(d);
  return 0;
}

int32_t GetDifficulty(ScriptStack* s, const uint8_t*) {
  CZNBasicGame* game = GetGame();
  s->PushInt(game ? game->GetDifficulty() : 0);
  return 0;
}

int32_t GetMapRect(ScriptStack* s, const uint8_t*) {
  const CZNMap* map = GetCurrentMap();
  const TRect r = map ? map->rect : TRect{0, 0, 0, 0};
  s->PushRect(ScriptRect{r.left, r.top, r.right, r.bottom});
  return 0;
}

int32_t GameFunctionsMapName(ScriptStack* s, const uint8_t*) {
  CZNBasicGame* game = GetGame();
  PushScriptText(s, game ? game->GetMapName() : std::string());
  return 0;
}

int32_t GameFunctionsSetNextSeason(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  std::string lower;
  // Lowers ASCII letters only, without the locale, so "Winter" and "WINTER" both compare equal to
  // "winter".
  for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Zero marks an unknown name, which is then ignored without a report.
  const int32_t season = lower == "winter" ? 3 : lower == "autumn" ? 2 : lower == "spring" ? 1 : 0;
  CZNBasicGame* game = GetGame();
  if (season && game) game->SetNextSeason(season);
  return 0;
}

// Team scores of the team of player number - 1; numbers outside 1..16 are
// reported and score 0.
template <int kWhich>
int32_t TeamScore(ScriptStack* s, const uint8_t*) {
  // The position in this list, the cases below and the template argument in the table rows have to
  // agree. Index 2 is called achievements towards scripts and is computed by TeamDevelopmentScore.
  static const char* const kNames[] = {"GetTeamMilitaryScore", "GetTeamPowerScore", "GetTeamAchievementsScore",
                                       "GetTeamOverallScore"};
  const int32_t team = s->PopInt();
  int32_t value = 0;
  if (team < 1 || team > 16) {
    Report(std::string(kNames[kWhich]) + ": team should be between 1 and 16");
  } else {
    switch (kWhich) {
      case 0: value = TeamMilitaryScore(team - 1); break;
      case 1: value = TeamPowerScore(team - 1); break;
      case 2: value = TeamDevelopmentScore(team - 1); break;
      default: value = TeamOverallScore(team - 1); break;
    }
  }
  s->PushInt(value);
  return 0;
}

// The team status table has eight entries, players 1 to 8.
int32_t SetWinLoseStatusOne(ScriptStack* s, const uint8_t*) {
  const bool important = s->PopBool();
  const std::string text = PopScriptText(s);
  const int32_t player = s->PopInt();
  // Checked before the subtraction, so the index handed on stays within 0 to 7.
  if (player < 1 || player > 8) {
    Report("SetWinLoseStatus: player should be between 1 and 8");
    return 0;
  }
  SetWinLoseStatus(player - 1, text, important);
  return 0;
}

int32_t SetWinLoseStatusAll(ScriptStack* s, const uint8_t*) {
  const bool important = s->PopBool();
  const std::string text = PopScriptText(s);
  for (int32_t n = 0; n < 8; ++n) SetWinLoseStatus(n, text, important);
  return 0;
}

// --- Geometry ---

int32_t GetVec(ScriptStack* s, const uint8_t*) {
  // Returns the vector of length `len` that points from a to b. For a = (0, 0), b = (30, 40) and
  // len = 100 the distance is 50 and the result (60, 80). Fractions are cut toward zero.
  const int32_t len = s->PopInt();
  const ScriptPoint b = s->PopPoint();
  const ScriptPoint a = s->PopPoint();
  // The difference of two 32-bit coordinates can need 33 bits, so it is widened first. Multiplied
  // by a 32-bit length it can exceed 64 bits too, which is why the products below use 128.
  const int64_t dx = static_cast<int64_t>(b.x) - a.x, dy = static_cast<int64_t>(b.y) - a.y;
  const int64_t d = static_cast<int64_t>(IntDistance(dx, dy));
  // Two equal points have no direction: (0, 0).
  ScriptPoint v{0, 0};
  if (d != 0)
    v = ScriptPoint{static_cast<int32_t>(static_cast<__int128>(len) * dx / d),
                    static_cast<int32_t>(static_cast<__int128>(len) * dy / d)};
  s->PushPoint(v);
  return 0;
}

int32_t IsPassable(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  s->PushBool(PointPasses(p.x, p.y));
  return 0;
}

int32_t IsPassable3x3(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  bool all = true;
  // Tests the point and its eight neighbours one map unit away, stopping at the first blocked one.
  // Because points off the map count as blocked, a point on the map's edge fails.
  for (int32_t j = -1; j <= 1 && all; ++j)
    for (int32_t i = -1; i <= 1 && all; ++i) all = PointPasses(p.x + i, p.y + j);
  s->PushBool(all);
  return 0;
}

int32_t RandomOffset(ScriptStack* s, const uint8_t*) {
  const int32_t r = s->PopInt();
  CZNBasicGame* game = GetGame();
  ScriptPoint p{0, 0};
  if (game) {
    // Both draws come from the same generator, so their order decides which number becomes y and
    // which x. Swapping the lines would give other offsets for the same random sequence.
    p.y = game->GetSyncRandom().Range(-r, r);
    p.x = game->GetSyncRandom().Range(-r, r);
  }
  s->PushPoint(p);
  return 0;
}

// --- Selection totals ---

template <int32_t kCargo>
int32_t SelectionCargo(ScriptStack* s, const uint8_t*) {
  // The table registers cargo 0 as SelectionGold and 1 as SelectionFood. Selected objects that are
  // not wagons, or carry the other cargo, add nothing.
  int32_t sum = 0;
  for (uint16_t h : LocalSelection())
    if (auto* wagon = KindOf<CZNWagon>(GetObjectByHandle(h)); wagon && wagon->type == kCargo) sum += wagon->amount;
  s->PushInt(sum);
  return 0;
}

int32_t NoTents(ScriptStack* s, const uint8_t*) {
  // The settlements are scanned once and the answer is kept, so buildings that change later are
  // not noticed until ResetGameFunctionState clears it.
  if (g_noTents < 0) {
    bool tents = false;
    if (const CZNMap* map = GetCurrentMap()) {
      for (const CZNSettlement* st : map->settlements) {
        const CZNBuilding* b = st ? st->GetCentralBuilding() : nullptr;
        if (b && IsOfClass(b->GetScriptClass(), "TTent")) tents = true;
      }
    }
    g_noTents = tents ? 0 : 1;
  }
  s->PushBool(g_noTents == 1);
  return 0;
}

// --- Adventure ---

int32_t ChangeMap(ScriptStack* s, const uint8_t*) {
  // A latent handler can be called again for the same script call. The byte on top of the stack is
  // nonzero on the first call; on later ones it is zero, and ChangeMap then only cleans up.
  const bool first = s->sp[-1] != 0;
  // Below the flag byte lie the two str arguments of 8 bytes each, so the first starts 1 + 16 = 17
  // bytes under the stack pointer. They are read in place and stay there while the script waits.
  uint8_t* const base = s->sp - 1 - 2 * kScriptStrSize;
  // Ends the call: drops the flag byte, then pops and releases both strings. Every path that
  // returns 0 has to come through here, and a path that returns 1 must not, because the next call
  // needs the arguments again.
  auto finish = [&] {
    s->sp = base + 2 * kScriptStrSize;
    ReleaseScriptString(s->PopStr());
    ReleaseScriptString(s->PopStr());
    return 0;
  };
  if (!first) return finish();
  const char* mapText = ScriptStringText(GetLE32(base));
  const char* entryText = ScriptStringText(GetLE32(base + kScriptStrSize));
  // The texts are copied, and a missing one is treated as empty.
  const std::string map = mapText ? mapText : "", entry = entryText ? entryText : "";
  auto* adventure = KindOf<CZNGameAdv>(GetGame());
  if (!adventure || !adventure->IsAdventure()) {
    Report("ChangeMap: Maps can be changed only in adventure mode");
    return finish();
  }
  // Scripts give a map's name, but the request needs its key, so the list is searched by value and
  // the first match wins.
  for (const auto& [key, name] : adventure->GetMapList()) {
    if (name != map) continue;
    adventure->RequestMapChange(key.c_str(), entry.c_str());
    SetScriptWait(2500);
    return 1;
  }
  Report("ChangeMap: No map is named " + map);
  // The full list goes to the log so that a misspelled name can be compared with the known ones.
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("\nMap %s not found, dumping all maps:\n", map.c_str());
  for (const auto& [key, name] : adventure->GetMapList()) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("\t%s->%s\n", key.c_str(), name.c_str());
  }
  return finish();
}

int32_t SaveAdventure(ScriptStack* s, const uint8_t*) {
  const bool first = s->sp[-1] != 0;
  // The same layout as in ChangeMap with one string: the argument starts 1 + 8 = 9 bytes under the
  // stack pointer.
  uint8_t* const base = s->sp - 1 - kScriptStrSize;
  auto finish = [&] {
    s->sp = base + kScriptStrSize;
    ReleaseScriptString(s->PopStr());
    return 0;
  };
  // Checked on repeated calls as well, so a wait also ends, with the report, if the adventure is
  // gone by then.
  CZNBasicGame* game = GetGame();
  if (!game || !game->IsAdventure()) {
    Report("SaveAdventure called in a non-adventure game!");
    return finish();
  }
  // The first call files the request; each later one looks whether it is still pending, waits
  // again if so, and otherwise ends the call. The script thus goes on only after the request has
  // been cleared.
  if (!first) {
    if (g_shell.requests.save) {
      SetScriptWait(500);
      return 1;
    }
    return finish();
  }
  const char* text = ScriptStringText(GetLE32(base));
  const std::string name = text ? text : "";
  if (const char* refusal = CheckAdventureSaveName(name)) {
    Report(refusal);
    return finish();
  }
  // The name "camp" becomes "camp.adv" in the profile folder. The name check has to come first
  // because the text is joined into the path unchanged.
  RequestSaveGame(GetProfileFolder() + "/" + name + ".adv");
  SetScriptWait(500);
  return 1;
}

// --- Movies ---

// What PlayMovie changes, undone in reverse order whatever happens.
class MovieScope {
 public:
  MovieScope() : m_game(GetGame()) {
    // Without a game nothing is changed, and the destructor leaves by the same test.
    if (!m_game) return;
    CloseChatWindow();
    // The earlier state has to be read before Pause is called, or the destructor could not tell
    // its own pause from one that was already there. The same holds for the input block below.
    m_wasPaused = m_game->IsPaused();
    if (!m_wasPaused) m_game->Pause(0);
    m_game->HidePauseMenu();
    // Without an input controller both calls change nothing.
    m_wasBlocked = IsPlayerInputBlocked();
    BlockPlayerInput(true, true);
  }
  ~MovieScope() {
    if (!m_game) return;
    // Input that was blocked before stays blocked, and a game that was paused before stays paused.
    BlockPlayerInput(m_wasBlocked, m_wasBlocked);
    if (!m_wasPaused) m_game->Resume(0);
  }
  MovieScope(const MovieScope&) = delete;
  MovieScope& operator=(const MovieScope&) = delete;

 private:
  CZNBasicGame* m_game;
  bool m_wasPaused = true;
  bool m_wasBlocked = false;
};

int32_t PlayMovie(ScriptStack* s, const uint8_t*) {
  // The name is not used, but it has to be popped to keep the stack balanced.
  PopScriptText(s);
  bool played = false;
  {
    // Even without a picture the scope has lasting effects: the chat window is closed and the
    // pause menu hidden, and neither is brought back.
    MovieScope scope;
    // No video decoder exists: the movie is never played and the sounds
    // keep playing, as nothing was shown over them.
  }
  s->PushBool(played);
  return 0;
}

// --- Translation ---

std::string RunningScriptName() {
  // Empty outside scripts, and also when the running code belongs to no registered script;
  // Translate then looks up with an empty context.
  if (!RunningInterpreter || !g_scriptRegistry) return std::string();
  const char* name = g_scriptRegistry->ScriptNameOfCode(RunningInterpreter->GetFunction());
  return name ? name : "";
}

int32_t Translate(ScriptStack* s, const uint8_t*) {
  const std::string text = PopScriptText(s);
  const std::string context = RunningScriptName();
  // The game's table is asked first, with the running script's name as context. A result equal to
  // the input is taken as not translated, and only then is the local table tried. Without any
  // table the text comes back as it is.
  std::string out = g_gameTranslation ? g_gameTranslation->Translate(text.c_str(), context.c_str()) : text;
  if (g_localTranslation && out == text) out = g_localTranslation->Translate(text.c_str(), context.c_str());
  PushScriptText(s, out);
  return 0;
}

// The formatted text, however long: the buffer grows until the result fits.
std::string FormatWithTable(CTranslationTable* table, const std::string& format, const std::vector<std::string>& params) {
  std::vector<FmtArg> args;
  for (const std::string& p : params) args.emplace_back(p.c_str());
  // The starting size is a guess from the format's length, since the parameters can make the
  // result longer.
  std::vector<char> buffer(256 + format.size());
  for (;;) {
    table->FormatV(buffer.data(), static_cast<uint32_t>(buffer.size()), format.c_str(), args.data(),
                   static_cast<uint32_t>(args.size()));
    const size_t used = std::strlen(buffer.data());
    // A result that fills the buffer may have been cut, so one spare byte beyond the terminator is
    // required. In a 300-byte buffer 298 characters are accepted, while 299 lead to another try
    // with 600. Growth ends at 16777216 bytes, and then whatever fitted is returned.
    if (used + 1 < buffer.size() || buffer.size() >= (1u << 24)) return std::string(buffer.data(), used);
    buffer.assign(buffer.size() * 2, '\0');
  }
}

// Translates a format and fills in its parameters. The game's table is used unless it leaves the
// format unchanged and a local table exists; the trial translation serves only to make that
// choice. Without any table the format is returned with its placeholders unfilled.
template <uint32_t kParams>
int32_t Translatef(ScriptStack* s, const uint8_t*) {
  std::vector<std::string> params(kParams);
  for (uint32_t i = kParams; i-- > 0;) params[i] = PopScriptText(s);
  const std::string format = PopScriptText(s);
  std::string out = format;
  CTranslationTable* table = g_gameTranslation;
  if (g_gameTranslation) {
    const std::string translated = g_gameTranslation->Translate(format.c_str(), "");
    if (g_localTranslation && translated == format) table = g_localTranslation;
  } else {
    table = g_localTranslation;
  }
  if (table) out = FormatWithTable(table, format, params);
  PushScriptText(s, out);
  return 0;
}

// --- The table ---

constexpr uint16_t V = kScriptVoid, I = kScriptInt, B = kScriptBool, P = kScriptPoint, R = kScriptRect,
                   S = kScriptStr, U = kScriptTypeUnit, NO = kScriptTypeNamedObj;

using namespace script_api_rows;

// Each signature must list the arguments in the reverse of the order in which its handler pops
// them, since nothing in the handlers checks the types. Names may repeat with different
// parameters, as with Run, IRun and StartViewFollow. Handlers that read the first-call byte and
// may return 1 have to be registered with Latent.
const ScriptApiRow kGameFunctionsRows[] = {
    Sig(ViewPos, "ViewPos", "point"),
    Sig(View, "View", "void, point ptWhere, bool bLock"),
    Sig(PlayMusic, "PlayMusic", "void, str sound"),
    Sig(PlaySoundFn, "PlaySound", "void, str sound"),
    Sig(MusicPlaying, "MusicPlaying", "bool"),
    Sig(SetSpeed, "SetSpeed", "void, int speed"),
    Sig(GetSpeed, "GetSpeed", "int"),
    Sig(TogglePause, "TogglePause", "void"),
    Sig(RunInBackground, "_Run", "bool, str script"),
    Sig(RunN<0>, "Run", "void, str script"),
    Sig(RunN<1>, "Run", "void, str script, int i1"),
    Sig(RunN<2>, "Run", "void, str script, int i1, int i2"),
    Sig(RunN<3>, "Run", "void, str script, int i1, int i2, int i3"),
    Sig(RunN<4>, "Run", "void, str script, int i1, int i2, int i3, int i4"),
    Sig(RunN<5>, "Run", "void, str script, int i1, int i2, int i3, int i4, int i5"),
    Sig(SettlementRun, "Settlement::Run", "void, Settlement set, str script"),
    Sig(IRunN<0>, "IRun", "int, str script"),
    Sig(IRunN<1>, "IRun", "int, str script, int i1"),
    Sig(IRunN<2>, "IRun", "int, str script, int i1, int i2"),
    Sig(IRunN<3>, "IRun", "int, str script, int i1, int i2, int i3"),
    Sig(IRunN<4>, "IRun", "int, str script, int i1, int i2, int i3, int i4"),
    Sig(IRunN<5>, "IRun", "int, str script, int i1, int i2, int i3, int i4, int i5"),
    Sig(ToggleFPS, "ToggleFPS", "void"),
    Sig(GetConst, "GetConst", "int, str id"),
    Sig(Rand, "rand", "int, int max"),
    Sig(BlockUserInput, "BlockUserInput", "void"),
    Sig(UnblockUserInput, "UnblockUserInput", "void"),
    Sig(ExploreCircle, "ExploreCircle", "void, int PlayerID, point ptCenter, int radius"),
    Sig(ExploreAreaFn, "ExploreArea", "void, int PlayerID, str area"),
    Sig(Party, "Party", "ObjList"),
    Sig(GetTime, "GetTime", "int"),
    Sig(EndGame, "EndGame", "void, int player, bool lose"),
    Sig(IsMultiplayer, "IsMultiplayer", "bool"),
    Sig(SelAvgLevel, "SelAvgLevel", "int"),
    Sig(SelAvgFood, "SelAvgFood", "int"),
    Fn(LockView, "LockView", V, {}),
    Fn(UnlockView, "UnlockView", V, {}),
    Fn(IsViewLockedFn, "IsViewLocked", B, {}),
    Fn(StartViewFollowUnit, "StartViewFollow", V, {U}),
    Fn(StopViewFollow, "StopViewFollow", V, {}),
    Fn(StartViewFollowNamed, "StartViewFollow", V, {NO}),
    Fn(SetDifficulty, "SetDifficulty", V, {I}),
    Fn(GetDifficulty, "GetDifficulty", I, {}),
    Fn(GetMapRect, "GetMapRect", R, {}),
    Fn(GameFunctionsMapName, "MapName", S, {}),
    Latent(ChangeMap, "ChangeMap", 0, V, {S, S}),
    Fn(GameFunctionsSetNextSeason, "SetNextSeason", V, {S}),
    Fn(TeamScore<0>, "GetTeamMilitaryScore", I, {I}),
    Fn(TeamScore<1>, "GetTeamPowerScore", I, {I}),
    Fn(TeamScore<2>, "GetTeamAchievementsScore", I, {I}),
    Fn(TeamScore<3>, "GetTeamOverallScore", I, {I}),
    Fn(SetWinLoseStatusOne, "SetWinLoseStatus", V, {I, S, B}),
    Fn(SetWinLoseStatusAll, "SetWinLoseStatus", V, {S, B}),
    Fn(GetVec, "GetVec", P, {P, P, I}),
    Fn(IsPassable, "IsPassable", B, {P}),
    Fn(IsPassable3x3, "IsPassable3x3", B, {P}),
    Fn(SelectionCargo<0>, "SelectionGold", I, {}),
    Fn(SelectionCargo<1>, "SelectionFood", I, {}),
    Fn(NoTents, "NoTents", B, {}),
    Fn(RandomOffset, "RandomOffset", P, {I}),
    Fn(PlayMovie, "PlayMovie", B, {S}),
    Fn(Translate, "Translate", S, {S}),
    Fn(Translatef<1>, "Translatef", S, {S, S}),
    Fn(Translatef<2>, "Translatef", S, {S, S, S}),
    Fn(Translatef<3>, "Translatef", S, {S, S, S, S}),
    Latent(SaveAdventure, "SaveAdventure", 0, V, {S}),
};

}  // namespace

DM_DEFINE_CLASS(CIRunResultCell)

int32_t RegisterGameFunctions(ScriptHost* host) {
  // Holds one empty entry per table row, so its length follows the table by itself.
  static const ScriptHandler kNoStandIns[std::size(kGameFunctionsRows)] = {};
  RegisterScriptApiRows(host, kGameFunctionsRows, std::size(kGameFunctionsRows), kNoStandIns);
  return 0;
}

const ScriptApiRow* GetGameFunctionRows(size_t* count) {
  *count = std::size(kGameFunctionsRows);
  // The rows are static, so the pointer stays valid for the whole program and the caller must not
  // free it.
  return kGameFunctionsRows;
}

const std::string& GetEndGameText() { return g_endGameText; }
void SetEndGameText(const std::string& text) { g_endGameText = text; }

bool CenterViewOn(int32_t x, int32_t y, bool lock) {
  const CZNMap* map = GetCurrentMap();
  // A point off the map changes nothing, not even the lock, and is the only case that returns
  // false.
  if (!InsideMap(map, x, y)) return false;
  if (g_view) {
    const TPoint screen = MapToScreen(TPoint{x, y});
    TRect v = g_view->GetViewport();
    // The size is taken before the corner moves, so the viewport keeps it. With a width of 800 and
    // the point at screen x 410, the left edge is 10, becomes 8, and the right edge is 808; the
    // point then sits 2 pixels off the middle.
    const int32_t w = v.right - v.left, h = v.bottom - v.top;
    v.left = screen.x - w / 2;
    v.top = screen.y - h / 2;
    // The left edge toward zero to a multiple of 4, the right edge with it.
    v.left -= v.left % 4;
    v.right = v.left + w;
    v.bottom = v.top + h;
    g_view->SetViewport(v, nullptr);
  }
  // Reached without a view too, so the lock is still applied then.
  SetGameViewLocked(lock);
  return true;
}

bool IsGameViewLocked() {
  CZNBasicGame* game = GetGame();
  return game && game->IsViewLocked();
}

void SetGameViewLocked(bool locked) {
  if (CZNBasicGame* game = GetGame()) game->SetViewLocked(locked);
}

uint16_t GetGameFollowedUnit() {
  // A game that is not a CZNGame reads as following no unit.
  CZNGame* game = PlayableGame();
  return game ? game->GetFollowedUnit() : 0xFFFF;
}

void SetGameFollowedUnit(uint16_t handle) {
  if (CZNGame* game = PlayableGame()) game->SetFollowedUnit(handle);
}

void ResetGameFunctionState() {
  // Has to run when another map starts, or NoTents would go on answering for the previous one.
  g_noTents = -1;
  g_endGameText.clear();
}

// Returns null for an acceptable name, otherwise the text to report. Separators, colons and ".."
// are refused so that the name cannot lead out of the folder it is joined to; "a..b" is refused as
// well, because the two dots are searched for anywhere.
const char* CheckAdventureSaveName(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos)
    return "SaveAdventure: the name must be a plain file name";
  return nullptr;
}
