// The AI's utility script functions (see ai_utility_natives.h).
#include "ai/ai_utility_natives.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>

#include "ai/ai.h"
#include "ai/global_ai.h"
#include "ai/object_hooks.h"
#include "ai/squad.h"
#include "foundation/log.h"
#include "game/gameplay/player.h"
#include "game/hud/console.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/view.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Handle value for no object: ObjectAt answers null for it without a lookup, and BestTargetInGAIKA
// compares a unit's holder with it.
constexpr uint16_t kNoObject = 0xFFFF;

// A null object and an object without an owner both give -1, so callers need one test before they
// use the result as a player index.
int32_t OwnerIndex(const CZNScriptObj* o) { return o && o->GetOwner() ? o->GetOwner()->id : -1; }

CZNScriptObj* ObjectAt(uint16_t handle) {
  return handle == kNoObject ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(handle));
}

// The central building of a settlement is a catapult ("Catapult" or a class
// derived from it).
bool IsCatapultSettlement(const CZNSettlement* st) {
  const CZNBuilding* central = st ? st->GetCentralBuilding() : nullptr;
  const CZNScriptClass* own = central ? central->GetScriptClass() : nullptr;
  // The class is looked up by name on each call; without a registry or a registered "Catapult"
  // class, no settlement counts as one.
  const CZNScriptClass* catapult = g_scRegistry ? g_scRegistry->FindClass("Catapult") : nullptr;
  return own && catapult && (own == catapult || own->DerivesFrom(catapult));
}

// The view's centre (view coordinates); false without a view.
bool ViewCentre(TPoint* out) {
  if (!g_view) return false;
  // The midpoint is an integer division: a viewport of 0..1023 by 0..767 has its centre at (511,
  // 383).
  const TRect& v = g_view->GetViewport();
  *out = TPoint{(v.left + v.right) / 2, (v.top + v.bottom) / 2};
  return true;
}

// Moves the view's centre to a view point, when the running AI belongs to
// this machine's player and a view exists.
void PlaceViewCentre(int32_t x, int32_t y) {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  TPoint centre;
  // ViewCentre comes last because it fills centre and also proves that g_view exists, which the
  // lines below rely on.
  if (!local || !GetRunningScriptAI() || GetRunningScriptPlayer() != local->id || !ViewCentre(&centre)) return;
  TRect v = g_view->GetViewport();
  // All four edges shift by the same amount, so the viewport keeps its size. Moving the centre
  // from x 511 to 2511 turns the edges 0 and 1023 into 2000 and 3023.
  const int32_t dx = x - centre.x, dy = y - centre.y;
  v.left += dx;
  v.right += dx;
  v.top += dy;
  v.bottom += dy;
  g_view->SetViewport(v, nullptr);
}

// The game time of the synchronised thread manager, on which AI scripts run.
uint32_t GameTimeNow() {
  const CZNBasicGame* game = GetGame();
  const ThreadManager* sync = game ? game->GetSyncThreadManager() : nullptr;
  return sync ? sync->GetCurrentTime() : 0;
}

}  // namespace

// --- Native forms ---

int32_t RunAIScriptForPlayer(int32_t player, const char* name) {
  // A null or empty name leaves ai null, so it ends in the same report and -1 as a player without
  // an AI or a script that does not start.
  CZNAI* ai = name && name[0] ? GetPlayerAI(player) : nullptr;
  const int32_t slot = ai ? ai->RunScript(name, "void", -1, nullptr, 0) : -1;
  if (slot >= 0) return slot;
  const char* shown = name ? name : "";
  CLog* log = GetLog();
  // The log gets the message only while errors are enabled; the console line below is written
  // regardless.
  if (log && log->ErrorsEnabled()) {
    log->Write("\r\n ");
    log->WriteLines("Cannot run '%s' script", shown);
  }
  ConsolePrintf("Cannot run '%s' script", shown);
  return -1;
}

bool IsUnitAIControlled(const CZNUnit* unit) {
  const int32_t owner = OwnerIndex(unit);
  // A null or ownerless unit stops here with owner -1, before the AI and squad lookups.
  if (owner < 0 || !GetPlayerAI(owner)) return false;
  // The AI commands its units through their squads: a unit in none is not
  // the AI's.
  const TZNSquad* squad = GetUnitSquad(unit);
  return squad && !(squad->flags & SF_NOAI);
}

CZNScriptObj* BestTargetInGAIKA(CZNUnit* unit) {
  if (!unit || !g_globalAI) return nullptr;
  const uint16_t zone = g_globalAI->GetObjectGAIKA(unit);
  const int32_t owner = OwnerIndex(unit);
  // Zone 0 stands for no zone here: z stays null and the squad search is skipped.
  const TGAIKA* z = zone ? g_globalAI->GetGAIKA(zone) : nullptr;
  TargetSearch search(unit, false, nullptr);
  if (z && z->squads) {
    for (uint32_t ref : *z->squads) {
      const TZNSquad* squad = GetSquadByRef(ref);
      // The low four bits of a squad reference are its player index, so the relation can be tested
      // without asking the squad.
      if (!squad || GetPlayerRelationClass(owner, static_cast<int32_t>(ref & 15)) != kRelationEnemy) continue;
      const int32_t presence = AdjustEnemySquadRelation(GetSquadZoneRelation(squad, zone, false), squad, zone, owner);
      // A squad whose adjusted relation to the zone has neither the leaving nor the staying bit
      // offers none of its units.
      if (!(presence & (kPresenceLeaving | kPresenceStaying))) continue;
      for (uint16_t h : squad->Units.handles) {
        CZNScriptObj* o = ObjectAt(h);
        const CZNUnit* member = KindOf<CZNUnit>(o);
        // A missing, dead or held member ends the scan of this squad, and so does a false answer
        // from Consider; the loop then goes on with the next squad.
        if (!o || o->IsDead() || (member && member->holder != kNoObject)) break;
        if (!search.Consider(o)) break;
      }
    }
  }
  // A target found among the squads wins over a catapult settlement, which is looked for only when
  // the search has no best.
  if (search.best) return search.Finish();
  const CZNMap* map = GetCurrentMap();
  // The owner is used as an index into relations below, so -1 must not get past this line.
  if (!map || owner < 0) return nullptr;
  for (CZNSettlement* st : map->settlements) {
    const CZNPlayer* stOwner = st ? st->GetPlayer() : nullptr;
    // The cease-fire is read from the settlement owner's side toward the unit's owner, not the
    // other way round.
    if (!stOwner || !IsCatapultSettlement(st) || (stOwner->relations[owner] & kRelCeaseFire)) continue;
    CZNBuilding* central = st->GetCentralBuilding();
    // The first match in the map's settlement order is taken; distance plays no part.
    if (g_globalAI->GetGAIKAAt(central->x, central->y) == zone) return central;
  }
  return nullptr;
}

TPoint GetSquadCenter(int32_t player, int32_t squadIndex) {
  const TZNSquad* squad = GetAISquad(player, squadIndex);
  // Returning here for an empty squad also keeps the divisor below from being zero.
  if (!squad || squad->Units.handles.empty()) return TPoint{-1, -1};
  // The sums are 64-bit so that adding many coordinates cannot overflow. Units at (100, 100) and
  // (300, 200) sum to (400, 300) and give (200, 150).
  int64_t sx = 0, sy = 0;
  for (uint16_t h : squad->Units.handles) {
    const CZNScriptObj* o = ObjectAt(h);
    if (!o) continue;
    // A negative stored x is not used as a position; GetEffectivePos supplies one instead.
    const TPoint p = o->x < 0 ? o->GetEffectivePos() : o->GetPos();
    sx += p.x;
    sy += p.y;
  }
  const int64_t n = static_cast<int64_t>(squad->Units.handles.size());
  return TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
}

TPoint GetViewSlot() {
  TPoint centre;
  if (!ViewCentre(&centre)) return TPoint{0, 0};
  // The centre is in view coordinates and must be converted before the division. View point (1791,
  // 383) on flat ground is map point (1791, 541), which lies in cell (13, 4).
  const TPoint map = ScreenToMap(centre);
  return TPoint{map.x / 128, map.y / 128};
}

// --- Script functions ---

int32_t AIRunScriptNative(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  // Outside an AI the player is passed as -1, so the script is refused and reported rather than
  // run for someone else.
  s->PushInt(RunAIScriptForPlayer(GetRunningScriptAI() ? GetRunningScriptPlayer() : -1, name.c_str()));
  return 0;
}

int32_t AIExecCmdNative(ScriptStack* s, const uint8_t*) {
  // Arguments come off in reverse order, and both are popped before any check, so each early
  // return leaves the stack balanced.
  const std::string method = PopScriptText(s);
  CZNScriptObj* o = PopObjectOf<CZNScriptObj>(s);
  if (!o) {
    ReportScriptError("The function 'AIExecCmd' called for an uninitialized or invalid object.");
    return 0;
  }
  // This follows the object check, so an invalid object is still reported in the editor, while an
  // unknown command is not.
  if (g_shell.editor) return 0;
  CZNCmd* command = CreateCommand(o, method.c_str(), 0, CmdArgs{});
  if (!command) {
    std::string text = "AIExecCmd: This object does not have a '" + method + "' command! Command not added.\n";
    ReportScriptError(text.c_str());
    return 0;
  }
  o->GiveCommand(command, true);
  return 0;
}

int32_t AIHUnitBuiltNative(ScriptStack* s, const uint8_t*) {
  if (CZNUnit* u = PopObjectOf<CZNUnit>(s)) AIRegisterObject(u);
  return 0;
}

int32_t AIUnitAINative(ScriptStack* s, const uint8_t*) {
  s->PushBool(IsUnitAIControlled(PopObjectOf<CZNUnit>(s)));
  return 0;
}

int32_t AIUnitBestTargetInGAIKANative(ScriptStack* s, const uint8_t*) {
  PushScriptObject(s, BestTargetInGAIKA(PopObjectOf<CZNUnit>(s)));
  return 0;
}

int32_t AIGetSquadCenterNative(ScriptStack* s, const uint8_t*) {
  const int32_t squad = s->PopInt();
  // Scripts count players from 1 and GetSquadCenter counts from 0; PlayerIndexOf converts between
  // them.
  const int32_t player = s->PopInt();
  const TPoint p = GetSquadCenter(PlayerIndexOf(player), squad);
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

// Stack: point, time, the 12-byte block (start centre x, y, start time),
// the first-entry flag. The re-entry delays are 50 game-time ms, the last
// one shorter, whatever the view; only the view's moves depend on it.
int32_t AIScrollToNative(ScriptStack* s, const uint8_t*) {
  // From the top down lie the flag (1 byte), the block (12), the time (4) and the point (8), 25
  // bytes in all. They stay on the stack while the call waits, so the block carries the start
  // values from entry to entry.
  uint8_t* block = s->sp - 1 - 12;
  uint8_t* args = block - 4 - 8;
  const bool first = s->sp[-1] != 0;
  const ScriptPoint pt{static_cast<int32_t>(GetLE32(args)), static_cast<int32_t>(GetLE32(args + 4))};
  const int32_t time = static_cast<int32_t>(GetLE32(args + 8));
  const CZNMap* map = GetCurrentMap();
  const int32_t height = map ? map->GetHeight(TPoint{pt.x, pt.y}) : 0;
  // Map y becomes view y by the factor 181/256, less the terrain height: on flat ground 542 gives
  // 542 * 181 >> 8 = 383. The product is 64-bit to avoid overflow.
  const TPoint target{pt.x, static_cast<int32_t>((static_cast<int64_t>(pt.y) * 181 >> 8) - height)};
  const uint32_t now = GameTimeNow();
  // Completion puts the centre exactly on the target and drops all 25 bytes; a waiting return must
  // leave them in place.
  auto finish = [&] {
    PlaceViewCentre(target.x, target.y);
    s->sp = args;
    return 0;
  };
  if (first) {
    TPoint centre{0, 0};
    ViewCentre(&centre);
    PutLE32(block, static_cast<uint32_t>(centre.x));
    PutLE32(block + 4, static_cast<uint32_t>(centre.y));
    PutLE32(block + 8, now);
    // A time below 1 completes in the first call, so the division by time further down never sees
    // zero.
    if (time < 1) return finish();
    SetScriptWait(std::min(time, kScrollToStep));
    return 1;
  }
  const TPoint start{static_cast<int32_t>(GetLE32(block)), static_cast<int32_t>(GetLE32(block + 4))};
  // The unsigned subtraction stays correct when the 32-bit clock wraps between entries.
  const int64_t elapsed = static_cast<uint32_t>(now - GetLE32(block + 8));
  if (elapsed >= time) return finish();
  // Distance is measured from the stored start, not from the current view, so steps already made
  // do not turn a far target into a near one.
  const bool near = time > 49 && std::llabs(int64_t{target.x} - start.x) <= kScrollToNear &&
                    std::llabs(int64_t{target.y} - start.y) <= kScrollToNear;
  // Each step is computed from the start, so rounding does not build up. From x 511 to 2511 over
  // 1000 ms, the entry at 50 ms places the centre at 511 + 2000 * 50 / 1000 = 611.
  if (near)
    PlaceViewCentre(static_cast<int32_t>(start.x + (int64_t{target.x} - start.x) * elapsed / time),
                    static_cast<int32_t>(start.y + (int64_t{target.y} - start.y) * elapsed / time));
  // The wait is capped by the time left: a time of 120 waits 50, 50 and 20.
  SetScriptWait(static_cast<int32_t>(std::min<int64_t>(time - elapsed, kScrollToStep)));
  return 1;
}

int32_t AIViewSlotNative(ScriptStack* s, const uint8_t*) {
  const TPoint p = GetViewSlot();
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}
