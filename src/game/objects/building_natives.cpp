// The Building and Teleport natives. Building::Attack is latent: its state
// block (an i32, then the first-entry flag byte) sits above its arguments;
// a call that is not done leaves the stack as it found it.

#include "game/objects/building_natives.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/gameplay/arrow_shot.h"
#include "game/gameplay/global_spells.h"
#include "game/objects/object_controls.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/druid.h"
#include "game/objects/holder.h"
#include "game/objects/hit.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives_internal.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/ai_hooks.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

using unit_natives::Done;
using unit_natives::ReportInvalid;

namespace {

// Folds three cases into 0: no object, no script class, and a property left unset. Callers can so
// use the value in sums without kUnsetInt getting into the arithmetic.
int32_t BuildingNativesClassInt(const CZNScriptObj* o, ClassIntProp p) {
  const CZNScriptClass* c = o ? o->GetScriptClass() : nullptr;
  const int32_t v = c ? c->GetInt(p) : 0;
  return v == CZNScriptClass::kUnsetInt ? 0 : v;
}

// The test is by class ancestry, so a class derived from one of these three counts as well, for
// example a village whose parent is BaseVillage.
bool IsRewarded(const CZNScriptObj* o) {
  const CZNScriptClass* c = o->GetScriptClass();
  return IsOfClass(c, "BaseVillage") || IsOfClass(c, "BaseTownhall") || IsOfClass(c, "Outpost");
}

// Every scripted object of the map's slot cells, row by row, each cell's
// list in order (handles, so that a visit may change the map).
std::vector<uint16_t> MapObjects(uint32_t mask) {
  // A mask of 0 takes every scripted object; otherwise one shared flag bit is enough. Callers must
  // resolve each handle again and test for null, because an earlier step of their loop may have
  // deleted the object.
  std::vector<uint16_t> out;
  CZNMap* map = GetCurrentMap();
  if (!map) return out;
  // The slot table is laid out in rows of 128 cells, so rows times 128 is the number of cells to
  // walk.
  for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
    for (MapSlotObj* o = map->slots[i].first; o; o = o->next)
      if (!mask || (o->dwFlags & mask))
        if (auto* s = dynamic_cast<CZNScriptObj*>(o)) out.push_back(s->handle);
  return out;
}

// The reference is popped even when it names no building, which keeps the stack balanced for the
// result that follows. With a null function name the failure is not reported.
CZNBuilding* PopBuilding(ScriptStack* s, const char* function) {
  CZNBuilding* b = KindOf<CZNBuilding>(ResolveScriptObject(s->PopRef()));
  if (!b && function) ReportInvalid(function);
  return b;
}

// The spell site of a building: a town hall of a "Stonehenge" class.
CZNTownHall* Site(CZNBuilding* b, const char* function) {
  // A null building falls through to the report too, so the natives can wrap this directly around
  // PopBuilding and test just the final pointer.
  auto* t = KindOf<CZNTownHall>(b);
  if (t && IsOfClass(t->GetScriptClass(), "Stonehenge")) return t;
  char text[200];
  std::snprintf(text, sizeof text, "%s called for an object that is not a stonehenge.", function);
  ReportScriptError(text);
  return nullptr;
}

}  // namespace

// --- Target choice ---

CZNScriptObj* BuildingBestTarget(CZNBuilding* b) {
  // Scans the map cells under the sight square, row by row. The first acceptable enemy becomes the
  // choice even when it is out of range; any later one between minrange and range wins and ends
  // the scan. The result thus depends on cell order, not on the smallest distance.
  CZNMap* map = GetCurrentMap();
  const CZNPlayer* owner = b ? b->GetOwner() : nullptr;
  if (!b || !map || !owner || !b->IsOnMap()) return nullptr;
  // Bits 0 to 15 stand for the players, one bit each, in these masks as in an object's dwFlags. A
  // single AND thus tells whether an object belongs to an enemy or to a player whose objects the
  // owner sees.
  const uint32_t enemies = owner->enemyflags & 0xFFFF, see = owner->seeflags & 0xFFFF;
  const int32_t s = b->sight;
  // The sight square is clipped to the map so that the cell indices below stay within the table. A
  // square wholly outside gives x0 > x1 or y0 > y1 and no target.
  const int32_t x0 = std::max(map->rect.left, b->x - s), x1 = std::min(map->rect.right, b->x + s);
  const int32_t y0 = std::max(map->rect.top, b->y - s), y1 = std::min(map->rect.bottom, b->y + s);
  if (x0 > x1 || y0 > y1) return nullptr;
  CZNUnit* choice = nullptr;
  int32_t choiceDistance = 0;
  bool calm = false;
  const int32_t radius = BuildingNativesClassInt(b, kClassPropRadius);
  // Cells are 256 units wide. With x = 2000 and sight 1000 the square runs from 1000 to 3000,
  // which is columns 3 to 11.
  for (int32_t cy = y0 / 256; cy <= y1 / 256; ++cy)
    for (int32_t cx = x0 / 256; cx <= x1 / 256; ++cx)
      for (MapSlotObj* o = map->slots[cy * 128 + cx].first; o; o = o->next) {
        // The border cells reach beyond the square, so each object's own position is tested as
        // well.
        if (!(o->dwFlags & kMapObjUnit) || o->x < x0 || o->x > x1 || o->y < y0 || o->y > y1) continue;
        const uint32_t bit = o->dwFlags & enemies;
        if (!bit) continue;
        if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & see)) continue;
        auto* u = dynamic_cast<CZNUnit*>(o);
        if (!u || (u->dwFlags & kMapObjHidden) || !b->CanAttack(u)) continue;
        const CZNScriptClass* uc = u->GetScriptClass();
        const int32_t factor = uc ? uc->GetInt(kClassPropTargetFactor) : 0;
        // A negative target factor takes a unit class out of the choice. The unset value is tested
        // first so that a class without the property is not taken for a negative one.
        if (factor != CZNScriptClass::kUnsetInt && factor < 0) continue;
        const int64_t dx = int64_t(u->x) - b->x, dy = int64_t(u->y) - b->y;
        // The squares are summed in 64 bits and capped at the largest 32-bit value, which is what
        // IntSqrt takes. The distance runs from edge to edge: centres 300 apart with radii 20 and
        // 10 give 270, and overlapping objects can give a negative number.
        const int64_t d = int64_t(IntSqrt(uint32_t(std::min<int64_t>(dx * dx + dy * dy, 0xFFFFFFFFu)))) - radius -
                          BuildingNativesClassInt(u, kClassPropRadius);
        // Cuts the corners of the square: at sight 1000 a unit 900 away on both axes is about 1272
        // off and drops out unless the radii make up the difference.
        if (d > s) continue;
        const int32_t danger = u->GetDanger();
        // The first candidate is a fallback and is not checked against the firing range, so the
        // caller may get a target it cannot hit yet. Attack does that check.
        if (!choice) {
          choice = u;
          choiceDistance = int32_t(d);
          calm = danger <= 3;
          continue;
        }
        if (d >= b->minrange && d <= b->range) {
          choice = u;
          goto chosen;
        }
        // Among units out of range, one with danger above 3 does not displace the choice. If the
        // first candidate had danger 3 or less, a replacement must be at least as near; if not,
        // distance does not matter.
        if (danger <= 3 && (!calm || d <= choiceDistance)) {
          choice = u;
          choiceDistance = int32_t(d);
        }
      }
chosen:
  // Each choice adds one danger, so four choices lift a unit from 0 to 4, past the limit of 3 used
  // above. Asking for a target therefore changes state, even when no shot follows.
  if (choice) choice->AddDanger(1);
  return choice;
}

// --- Spell effects ---

int32_t GoldenRain(int32_t n, bool give) {
  // The check is needed only when giving, since n is then a divisor. The counting pass leaves n
  // unused.
  if (give && n < 1) {
    ReportScriptError("Building::GoldenRain called with fewer than one rewarded building.");
    return 0;
  }
  int32_t count = 0;
  for (uint16_t h : MapObjects(kMapObjBuilding)) {
    auto* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
    if (!b || !IsRewarded(b)) continue;
    ++count;
    if (!give) continue;
    // Integer division drops the remainder: n = 3 gives 100 each, n = 7 gives 42 each. The share
    // follows the caller's n, not the count found here, and a rewarded building without a store is
    // counted but gets nothing.
    if (CZNWarehouse* w = b->GetStore()) w->AddResource(300 / n, kResourceGold);
  }
  return count;
}

// Raises units by the given number of levels up to a limit. Units on the map qualify if they are
// not hidden or if player 0 sees them; units in holders are added without that test.
void WindOfWisdom(int32_t levels) {
  int32_t limit = 0;
  if (g_constIni) g_constIni->GetInt("GamePlay", "WindOfWisdomLimit", &limit);
  // A missing setting and an explicit 0 look the same here, and both give 40.
  if (limit == 0) limit = 40;
  CZNBasicGame* game = GetGame();
  const CZNPlayer* p0 = game ? game->GetPlayer(0) : nullptr;
  const uint32_t see = p0 ? p0->seeflags & 0xFFFF : 0;
  std::vector<uint16_t> units;
  for (uint16_t h : MapObjects(0)) {
    auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (o && (!(o->dwFlags & kMapObjHidden) || (o->dwFlags & see))) units.push_back(h);
  }
  // Units in a garrison stand in none of the map's cells, so the walk over the map misses them and
  // the holders have to be walked as well.
  for (uint16_t hh : HolderList())
    if (auto* holder = KindOf<CZNHolder>(GetObjectByHandle(hh)))
      for (uint16_t h : holder->list.handles) units.push_back(h);
  for (uint16_t h : units) {
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (!u || !IsOfClass(u->GetScriptClass(), "Unit")) continue;
    const int32_t level = LevelFromExperience(u->experience);
    // Units at or above the limit are left alone, because the min below would otherwise lower
    // them. With limit 40 and 5 levels, level 38 goes to 40 and level 42 stays 42.
    if (level >= limit) continue;
    u->SetExperience(ExperienceForLevel(std::min(level + levels, limit)), true);
  }
}

// Damages every living mage on the map and in holders, whoever owns it. All handles are gathered
// before the first blow, so a mage that dies along the way does not disturb the walk. With a null
// site nobody is spared.
void FinalSacrifice(CZNBuilding* site) {
  std::vector<uint16_t> mages = MapObjects(0);
  for (uint16_t hh : HolderList())
    if (auto* holder = KindOf<CZNHolder>(GetObjectByHandle(hh)))
      for (uint16_t h : holder->list.handles) mages.push_back(h);
  for (uint16_t h : mages) {
    auto* u = KindOf<CZNDruid>(GetObjectByHandle(h));
    if (!u || u->IsDead() || (u->dwFlags & 0x8000000) || !IsOfClass(u->GetScriptClass(), "BaseMage")) continue;
    // The casters of this very spell are spared: a mage casting a global
    // spell has its stone circle in stonehenge_handle.
    if (site && u->GetMethod() == "globalspell" && u->stonehenge_handle == site->handle) continue;
    u->Damage(40);
  }
}

// Works in two passes, first the stores of villages, town halls and outposts, then the food wagons
// of all players. A store short of 20 gives what it has: 5 food becomes 0.
void Starvation() {
  for (uint16_t h : MapObjects(kMapObjBuilding)) {
    auto* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
    if (!b || !IsRewarded(b)) continue;
    if (CZNWarehouse* w = b->GetStore()) w->TakeResource(20, kResourceFood);
  }
  // Food wagons on the map and in garrisons lose 20 of their load; an
  // emptied wagon dies.
  std::vector<uint16_t> wagons = MapObjects(kMapObjUnit);
  for (uint16_t hh : HolderList())
    if (auto* holder = KindOf<CZNHolder>(GetObjectByHandle(hh)))
      for (uint16_t h : holder->list.handles) wagons.push_back(h);
  for (uint16_t h : wagons) {
    auto* w = KindOf<CZNWagon>(GetObjectByHandle(h));
    if (!w || w->IsDead() || (w->dwFlags & 0x8000000) || w->type != kResourceFood || w->amount <= 0) continue;
    // The load is clamped at 0, so a wagon with 15 food ends at 0 and not at -5. Wagons already
    // empty were skipped above.
    w->SetAmount(std::max(0, w->amount - 20));
  }
}

// Time is cut into blocks of 1200000 ms, which is 20 minutes. Minute 19 gives level 1, minute 25
// level 4, minute 50 level 8, and everything from minute 60 on gives 12.
int32_t TeutonLevelAt(uint32_t t) {
  const uint32_t c = t / 1200000;
  if (c == 0) return 1;
  if (c <= 2) return static_cast<int32_t>(4 * c);
  return 12;
}

// Gives each settlement whose central building is a TTent to player 14, empties its garrison and
// fills it with new units, then starts that player's opponent. A level set in the environment goes
// before the one derived from game time.
void TeutonDisaster() {
  int32_t level = g_environment ? g_environment->ReadInt("/TeutonDisasterLevel") : 0;
  CZNBasicGame* game = GetGame();
  if (level == 0) level = TeutonLevelAt(game ? game->GetGameTimeValue() : 0);
  int32_t count = 0;
  if (g_constIni) g_constIni->GetInt("GamePlay", "TeutonDisasterCount", &count);
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  for (int32_t i = 0; i < static_cast<int32_t>(map->settlements.size()); ++i) {
    CZNSettlement* s = GetSettlementById(i);
    CZNBuilding* central = s ? s->GetCentralBuilding() : nullptr;
    if (!central || !IsOfClass(central->GetScriptClass(), "TTent")) continue;
    // The owner changes before the holder is looked up, so a settlement without a garrison changes
    // hands as well.
    s->ChangeOwner(14);
    CZNHolder* holder = s->GetHolder();
    if (!holder) continue;
    // Deleting a unit takes it out of the garrison: walk a copy.
    const std::deque<uint16_t> inside = holder->list.handles;
    for (uint16_t h : inside)
      if (auto* u = KindOf<CZNUnit>(GetObjectByHandle(h))) u->Delete();
    for (int32_t k = 0; k < count; ++k) {
      CZNScriptable* made = nullptr;
      // The first half, rounded down, are TeutonMetal and the rest TeutonArcher: a count of 3
      // gives one and two. With a count of 0 the old garrison is removed and none is made.
      const char* cls = k < count / 2 ? "TeutonMetal" : "TeutonArcher";
      // A nonzero result from CreateInstance means failure, so that unit is skipped and the
      // garrison ends up smaller.
      if (!g_scRegistry || g_scRegistry->CreateInstance(cls, &made) || !made) continue;
      auto* u = KindOf<CZNUnit>(made);
      if (!u) {
        delete made;
        continue;
      }
      // The player is set before the unit is registered with the opponent's hook, because a hook
      // that reads the unit's player must find 14 there.
      u->SetPlayer(14);
      u->SetExperience(ExperienceForLevel(level), true);
      AIHookRegisterObject(u);
      u->EnterHolder(holder, true);
    }
  }
  // The uprising's garrisons are led by the computer opponent's Teuton
  // profile; a player 14 that already has an opponent keeps it.
  const CZNPlayer* teutons = game ? game->GetPlayer(14) : nullptr;
  // This comes after the loop and does not depend on whether a tent was found. The hook is
  // optional and is tested for null before the call.
  if (teutons && !teutons->ai && GetAIHooks().startPlayerAI) GetAIHooks().startPlayerAI(14, "_Teuton", 3);
}

// Counts mages the local player controls within the building's sight. Only the map's cells are
// searched, so mages inside a garrison do not count.
int32_t CountMages(CZNBuilding* b) {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!b || !local) return 0;
  const uint32_t control = local->controlflags & 0xFFFF;
  const int64_t r = b->sight;
  int32_t n = 0;
  for (uint16_t h : MapObjects(control)) {
    auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!o || o->IsDead() || (o->dwFlags & 0x8000000) || !IsOfClass(o->GetScriptClass(), "BaseMage")) continue;
    const int64_t dx = int64_t(o->x) - b->x, dy = int64_t(o->y) - b->y;
    // Comparing squares in 64 bits avoids both a root and an overflow. A mage exactly at the sight
    // distance counts.
    if (dx * dx + dy * dy <= r * r) ++n;
  }
  return n;
}

// --- Natives ---

namespace {

int32_t BestTarget(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::BestTarget");
  unit_natives::PushObj(s, BuildingBestTarget(b));
  return 0;
}

// Building::Attack (b, target): latent; false at once without fire rate or
// range, else waits out the building's attack delay and the settlement's
// cadence, then shoots.
int32_t Attack(ScriptStack* s, const uint8_t*) {
  // The frame is 17 bytes: two object references of 6 bytes each, the 4-byte state and the flag
  // byte. The building's reference is at the base and the target's at base + 6.
  uint8_t* base = s->sp - 17;
  auto* b = KindOf<CZNBuilding>(ResolveScriptObject(LoadRef(base)));
  if (!b) {
    ReportInvalid("Building::Attack");
    return Done(s, base, false);
  }
  CZNScriptObj* t = unit_natives::ObjAt(base + 6);
  CZNSettlement* st = b->GetSettlement();
  // A waiting call starts again from the top, so these conditions are tested anew on each entry; a
  // target that has left the range during the wait ends the call with false.
  if (!st || !t || st->GetFireRate() == 0 || !b->CanAttackInRange(t)) return Done(s, base, false);
  const uint32_t now = b->GetNow();
  const int32_t delay = BuildingNativesClassInt(b, kClassPropAttackDelay);
  // The unsigned difference stays right when the clock wraps. With a delay of 2000 and the last
  // shot 1500 ms ago, the call comes back in 500 ms.
  if (delay > 0 && now - b->gt_lastfired < uint32_t(delay)) return unit_natives::Retry(int32_t(uint32_t(delay) - (now - b->gt_lastfired)));
  const uint32_t wait = st->GetFireWait();
  // This second wait belongs to the settlement, not to the building: SetLastFired below records
  // the shot there too, so the settlement's buildings share one cadence.
  if (wait > 0) return unit_natives::Retry(int32_t(wait));
  b->gt_lastfired = now;
  st->SetLastFired(now);
  // The conditional may yield a temporary string; binding it to a const reference keeps it alive
  // to the end of the function.
  const std::string& projectile = b->GetScriptClass() ? b->GetScriptClass()->GetText(kClassPropProjectileClass) : std::string();
  CZNScriptClass* pc = g_scRegistry ? g_scRegistry->FindClass(projectile.c_str()) : nullptr;
  TPoint from, to;
  FindClosestAttackPoints(b, t, &from, &to);
  // If memory runs out there is no shot, but both firing times are already set and the call still
  // returns true. No pointer to the shot is kept here.
  if (auto* shot = new (std::nothrow) CZNArrowShot(pc, b, t, from.x, from.y, to.x, to.y)) shot->Init();
  if (auto* unit = KindOf<CZNUnit>(t)) AIHookUnitAttacked(unit, b->handle);
  return Done(s, base, true);
}

// An invalid building answers true, as a broken one would, so a script that goes on after the
// error does not take it for usable.
int32_t IsBroken(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::IsBroken");
  s->PushBool(!b || b->IsBroken());
  return 0;
}

// Here too an invalid building answers true, besides being reported.
int32_t IsCentral(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::IsCentralBuliding");
  s->PushBool(!b || b->IsCentral());
  return 0;
}

int32_t RRepair(ScriptStack* s, const uint8_t*) {
  if (CZNBuilding* b = PopBuilding(s, "Building::RRepair")) b->RRepair();
  return 0;
}

// Resets just the damage counter; health and damage state stay as they are.
int32_t ClearDamageTaken(ScriptStack* s, const uint8_t*) {
  if (CZNBuilding* b = PopBuilding(s, "Building::ClearDamageTaken")) b->damagetaken = 0;
  return 0;
}

int32_t SettlementOf(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::settlement");
  CZNSettlement* st = b ? b->GetSettlement() : nullptr;
  s->PushRef(ScriptRef{st ? st->handle : kScriptNullHandle, 0});
  return 0;
}

int32_t GetExitVector(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::GetExitVector");
  // An invalid building gives the unset vector (-1, -1).
  ScriptPoint p{-1, -1};
  // Both parts must be set in the class; with x = 30 and no y the result is still (-1, -1), never
  // a half-filled vector.
  if (b) {
    const int32_t vx = b->GetScriptClass() ? b->GetScriptClass()->GetInt(kClassPropExitVectorX) : CZNScriptClass::kUnsetInt;
    const int32_t vy = b->GetScriptClass() ? b->GetScriptClass()->GetInt(kClassPropExitVectorY) : CZNScriptClass::kUnsetInt;
    if (vx != CZNScriptClass::kUnsetInt && vy != CZNScriptClass::kUnsetInt) p = ScriptPoint{vx, vy};
  }
  s->PushPoint(p);
  return 0;
}

// Arguments come off the stack in reverse order, so the number is popped before the building. Both
// are gone before Site decides, which keeps the stack balanced on failure.
int32_t GoldenRainNative(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  if (Site(PopBuilding(s, "Building::GoldenRain"), "Building::GoldenRain")) GoldenRain(n, true);
  return 0;
}

int32_t GoldenRainObjects(ScriptStack* s, const uint8_t*) {
  // The 1 is a filler: when only counting, GoldenRain does not use it.
  const bool ok = Site(PopBuilding(s, "Building::GetGoldenRainObjects"), "Building::GetGoldenRainObjects");
  s->PushInt(ok ? GoldenRain(1, false) : 0);
  return 0;
}

int32_t WindOfWisdomNative(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  if (Site(PopBuilding(s, "Building::WindOfWisdom"), "Building::WindOfWisdom")) WindOfWisdom(n);
  return 0;
}

int32_t FinalSacrificeNative(ScriptStack* s, const uint8_t*) {
  // The site is passed on so that the mages casting at this very stone circle can be told from the
  // others.
  if (CZNTownHall* t = Site(PopBuilding(s, "Building::FinalSacrifice"), "Building::FinalSacrifice")) FinalSacrifice(t);
  return 0;
}

int32_t StarvationNative(ScriptStack* s, const uint8_t*) {
  if (Site(PopBuilding(s, "Building::Starvation"), "Building::Starvation")) Starvation();
  return 0;
}

int32_t TeutonDisasterNative(ScriptStack* s, const uint8_t*) {
  if (Site(PopBuilding(s, "Building::TeutonDisaster"), "Building::TeutonDisaster")) TeutonDisaster();
  return 0;
}

int32_t CountMagesNative(ScriptStack* s, const uint8_t*) {
  CZNTownHall* t = Site(PopBuilding(s, "Building::CountMages"), "Building::CountMages");
  s->PushInt(t ? CountMages(t) : 0);
  return 0;
}

int32_t IsSpellCasted(ScriptStack* s, const uint8_t*) {
  CZNTownHall* t = Site(PopBuilding(s, "Building::IsSpellCasted"), "Building::IsSpellCasted");
  s->PushBool(t && t->busy != 0);
  return 0;
}

// The manager is given data - 1, so a script's 1 arrives as 0. Spell ids run from 1 to 6; any
// other is reported and leaves the site untouched.
int32_t GlobalSpellStart(ScriptStack* s, const uint8_t*) {
  const int32_t data = s->PopInt();
  const int32_t spell = s->PopInt();
  CZNTownHall* t = Site(PopBuilding(s, "Building::GlobalSpellStart"), "Building::GlobalSpellStart");
  if (!t) return 0;
  if (spell < 1 || spell > 6) {
    char text[120];
    std::snprintf(text, sizeof text, "Building::GlobalSpellStart called for invalid spell id (%d)", spell);
    ReportScriptError(text);
    return 0;
  }
  // The spells manager sets the site's busy flag; without one it is set here.
  if (g_globalSpells) g_globalSpells->StartSpell(t->handle, spell, data - 1);
  else t->busy = 1;
  return 0;
}

// Mirrors GlobalSpellStart: without a manager the busy flag is cleared here, so IsSpellCasted
// gives the right answer either way.
int32_t GlobalSpellStop(ScriptStack* s, const uint8_t*) {
  CZNTownHall* t = Site(PopBuilding(s, "Building::GlobalSpellStop"), "Building::GlobalSpellStop");
  if (!t) return 0;
  if (g_globalSpells) g_globalSpells->StopSpell(t->handle);
  else t->busy = 0;
  return 0;
}

int32_t GetGlobalSpell(ScriptStack* s, const uint8_t*) {
  CZNTownHall* t = Site(PopBuilding(s, "Building::GetGlobalSpell"), "Building::GetGlobalSpell");
  s->PushInt(t && g_globalSpells ? g_globalSpells->GetSpell(t->handle) : 0);
  return 0;
}

// Serves as a cast: an object that is no teleport gives the null reference without an error
// report, so scripts can use it to test the kind.
int32_t AsTeleport(ScriptStack* s, const uint8_t*) {
  auto* t = KindOf<CZNTeleport>(ResolveScriptObject(s->PopRef()));
  s->PushRef(ScriptRef{t ? t->handle : kScriptNullHandle, 0});
  return 0;
}

int32_t TeleportDestination(ScriptStack* s, const uint8_t*) {
  auto* t = KindOf<CZNTeleport>(ResolveScriptObject(s->PopRef()));
  // The engine marks an unlinked teleport with 0xFFFF; scripts get their own null handle for it
  // instead.
  s->PushRef(ScriptRef{t && t->GetDestination() != 0xFFFF ? t->GetDestination() : kScriptNullHandle, 0});
  return 0;
}

int32_t TeleportExitVector(ScriptStack* s, const uint8_t*) {
  auto* t = KindOf<CZNTeleport>(ResolveScriptObject(s->PopRef()));
  // An invalid teleport gives (0, 0).
  const TPoint v = t ? t->GetExitVector() : TPoint{0, 0};
  s->PushPoint(ScriptPoint{v.x, v.y});
  return 0;
}


// Falls back by what is valid: without a building the unit's own position, without a unit the
// building's position, without both (0, 0). A unit sent to an invalid building therefore stays
// where it is.
int32_t GetEnterPoint(ScriptStack* s, const uint8_t*) {
  auto* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  CZNBuilding* b = PopBuilding(s, "Building::GetEnterPoint");
  TPoint p{0, 0};
  if (!b) p = u ? u->GetPos() : TPoint{0, 0};
  else if (!u) p = b->GetPos();
  else p = b->GetEnterPoint(BuildingNativesClassInt(u, kClassPropWaterUnit) != 0, u->GetPos());
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

// Pushes exactly one point on every path. Without a building, or when PickExitPoint answers (-1,
// -1) for none found, the caller's own point comes back.
void PushExit(ScriptStack* s, CZNBuilding* b, const ScriptPoint& at, bool water) {
  if (!b) {
    s->PushPoint(at);
    return;
  }
  const TPoint p = b->PickExitPoint(TPoint{at.x, at.y}, water);
  if (p.x == -1 && p.y == -1) {
    ReportScriptError("Buildilng::GetExitPoint: No exit points found!");
    s->PushPoint(at);
    return;
  }
  s->PushPoint(ScriptPoint{p.x, p.y});
}

// Takes the water question from the object's class, where the other overload gets it as an
// argument. A null object counts as a land unit.
int32_t GetExitPointObj(ScriptStack* s, const uint8_t*) {
  const ScriptPoint at = s->PopPoint();
  auto* o = KindOf<CZNScriptObj>(ResolveScriptObject(s->PopRef()));
  CZNBuilding* b = PopBuilding(s, "Building::GetExitPoint");
  PushExit(s, b, at, BuildingNativesClassInt(o, kClassPropWaterUnit) != 0);
  return 0;
}

int32_t GetExitPointFlag(ScriptStack* s, const uint8_t*) {
  const bool water = s->PopBool();
  const ScriptPoint at = s->PopPoint();
  CZNBuilding* b = PopBuilding(s, "Building::GetExitPoint");
  PushExit(s, b, at, water);
  return 0;
}

// An invalid building passes the first test and then fails the KindOf, so it is reported once, by
// PopBuilding. An inn that is no town hall opens nothing.
int32_t PopTransportationUI(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::PopTransportationUI");
  if (b && !IsOfClass(b->GetScriptClass(), "Inn"))
    ReportScriptError("Building::PopTransportationUI called for an object that is not an inn.");
  else if (auto* hall = KindOf<CZNTownHall>(b)) OpenTransportationMap(hall);
  return 0;
}

// The answer concerns the settlement's central building, so any building of a Gaul village says
// true. A building without a settlement says false.
int32_t IsGaulVillage(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::IsGaulVillage");
  CZNSettlement* st = b ? b->GetSettlement() : nullptr;
  CZNBuilding* c = st ? st->GetCentralBuilding() : nullptr;
  s->PushBool(c && c->GetScriptClass() && c->GetScriptClass()->HasName("GVillage"));
  return 0;
}

int32_t ItemTypes(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::itemtypes");
  std::string text = b && b->GetScriptClass() ? b->GetScriptClass()->GetText(kClassPropItemTypes) : std::string();
  // The marker for an unset text is turned into an empty string so that it does not reach scripts.
  if (text == CZNScriptClass::kUnsetText) text.clear();
  s->PushStr(MakeScriptString(text.c_str()));
  return 0;
}

int32_t MinLevel(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::minlevel");
  s->PushInt(BuildingNativesClassInt(b, kClassPropMinLevel));
  return 0;
}

int32_t LevelPerItem(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = PopBuilding(s, "Building::levelperitem");
  s->PushInt(BuildingNativesClassInt(b, kClassPropLevelPerItem));
  return 0;
}

}  // namespace

// Each argument list is in the order of the script call, building first; the natives pop in the
// reverse of it. A change to a list needs the same change in the pops of its function.
int32_t RegisterBuildingFunctions(ScriptHost* h) {
  const uint16_t b = kScriptTypeBuilding, obj = kScriptTypeObj, st = kScriptTypeSettlement;
  const uint16_t I = kScriptInt, B = kScriptBool, P = kScriptPoint, V = kScriptVoid;
  h->RegisterFunction(BestTarget, "Building::BestTarget", obj, {b});
  // The 4 is the size in bytes of the latent state, part of the 17 bytes Attack steps back over.
  h->RegisterLatentFunction(Attack, "Building::Attack", 4, B, {b, obj});
  h->RegisterFunction(GetEnterPoint, "Building::GetEnterPoint", P, {b, kScriptTypeUnit});
  // Two functions share this name and are told apart by their argument types alone.
  h->RegisterFunction(GetExitPointObj, "Building::GetExitPoint", P, {b, obj, P});
  h->RegisterFunction(GetExitPointFlag, "Building::GetExitPoint", P, {b, P, B});
  h->RegisterFunction(SettlementOf, "Building::settlement", st, {b});
  h->RegisterFunction(IsBroken, "Building::IsBroken", B, {b});
  h->RegisterFunction(IsCentral, "Building::IsCentralBuliding", B, {b});
  h->RegisterFunction(RRepair, "Building::RRepair", V, {b});
  h->RegisterFunction(GetExitVector, "Building::GetExitVector", P, {b});
  h->RegisterFunction(PopTransportationUI, "Building::PopTransportationUI", V, {b});
  h->RegisterFunction(IsSpellCasted, "Building::IsSpellCasted", B, {b});
  h->RegisterFunction(GlobalSpellStart, "Building::GlobalSpellStart", V, {b, I, I});
  h->RegisterFunction(GlobalSpellStop, "Building::GlobalSpellStop", V, {b});
  h->RegisterFunction(GetGlobalSpell, "Building::GetGlobalSpell", I, {b});
  h->RegisterFunction(IsGaulVillage, "Building::IsGaulVillage", B, {b});
  h->RegisterFunction(WindOfWisdomNative, "Building::WindOfWisdom", V, {b, I});
  h->RegisterFunction(GoldenRainNative, "Building::GoldenRain", V, {b, I});
  h->RegisterFunction(GoldenRainObjects, "Building::GetGoldenRainObjects", I, {b});
  h->RegisterFunction(FinalSacrificeNative, "Building::FinalSacrifice", V, {b});
  h->RegisterFunction(StarvationNative, "Building::Starvation", V, {b});
  h->RegisterFunction(TeutonDisasterNative, "Building::TeutonDisaster", V, {b});
  h->RegisterFunction(CountMagesNative, "Building::CountMages", I, {b});
  h->RegisterFunction(ItemTypes, "Building::itemtypes", kScriptStr, {b});
  h->RegisterFunction(MinLevel, "Building::minlevel", I, {b});
  h->RegisterFunction(LevelPerItem, "Building::levelperitem", I, {b});
  h->RegisterFunction(ClearDamageTaken, "Building::ClearDamageTaken", V, {b});
  return 0;
}

int32_t RegisterTeleportFunctions(ScriptHost* h) {
  const uint16_t t = kScriptTypeTeleport, obj = kScriptTypeObj;
  h->RegisterFunction(AsTeleport, "Obj::AsTeleport", t, {obj});
  h->RegisterFunction(TeleportDestination, "Teleport::destination", t, {t});
  h->RegisterFunction(TeleportExitVector, "Teleport::exit_vector", kScriptPoint, {t});
  return 0;
}
