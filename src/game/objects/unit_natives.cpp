// The `Unit` natives. Latent calls keep their state block above their
// arguments (an i32 state, then the first-entry flag byte): a call that is
// not done leaves the stack as it found it; a parked call leaves its
// arguments in place above the stack top, where the unit's attack cycle
// reads them and pushes the answer before it resumes the script.

#include "game/objects/unit_natives.h"

#include <algorithm>
#include <cstdio>

#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/movement/path_retry.h"
#include "game/objects/unit.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/entity.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "foundation/determinism_guard.h"

namespace {

void ReportInvalid(const char* function) {
  char text[200];
  std::snprintf(text, sizeof text, "The function '%s' called for an uninitialized or invalid object.", function);
  ReportScriptError(text);
}

CZNUnit* UnitAt(const uint8_t* p) { return KindOf<CZNUnit>(ResolveScriptObject(LoadRef(p))); }

CZNUnit* PopUnit(ScriptStack* s, const char* function) {
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u && function) ReportInvalid(function);
  return u;
}

#define DM_UNIT_INT(fn, name, def, expr)                                   \
  int32_t fn(ScriptStack* s, const uint8_t*) {                             \
    CZNUnit* u = PopUnit(s, name);                                         \
    s->PushInt(u ? static_cast<int32_t>(expr) : def);                      \
    return 0;                                                              \
  }

DM_UNIT_INT(Speed, "scUnitSpeed", 0, u->GetScriptClass() ? u->GetScriptClass()->GetInt(kClassPropSpeed) : 0)
DM_UNIT_INT(SpeedFactor, "scUnitSpeedFactor", 0, u->speedfactor)
DM_UNIT_INT(User, "scUnitUser", 0, u->user)
DM_UNIT_INT(Food, "scUnitFood", 0, u->food)
DM_UNIT_INT(Level, "Unit::level", 1, u->GetLevel())
DM_UNIT_INT(InherentLevel, "Unit::inhlevel", 1, LevelFromExperience(u->experience))
#undef DM_UNIT_INT

int32_t Experience(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::experience");
  if (u && u->IsDead()) {
    ReportScriptError("The function 'Unit::experience' called for a dead object");
    u = nullptr;
  }
  s->PushInt(u ? u->experience : 0);
  return 0;
}

int32_t SetSpeedFactor(ScriptStack* s, const uint8_t*) {
  const int32_t v = s->PopInt();
  CZNUnit* u = PopUnit(s, "Unit::SetSpeedFactor");
  if (!u) return 0;
  // A factor below 1 would divide the walk and attack cycles by 0 or turn
  // them negative: refused.
  if (v < 1) {
    ReportScriptError("Invalid speed factor in function 'Unit::SetSpeedFactor'");
    return 0;
  }
  u->speedfactor = v;
  return 0;
}

int32_t SetUser(ScriptStack* s, const uint8_t*) {
  const int32_t v = s->PopInt();
  if (CZNUnit* u = PopUnit(s, "Unit::SetUser")) u->user = v;
  return 0;
}

int32_t SetFood(ScriptStack* s, const uint8_t*) {
  const int32_t v = s->PopInt();
  if (CZNUnit* u = PopUnit(s, "Unit::SetFood")) {
    u->food = v;
    u->UpdateFoodFlag();
  }
  return 0;
}

int32_t Feeds(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::feeds");
  s->PushBool(u && u->IsFeeding());
  return 0;
}

int32_t SetFeeding(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  if (CZNUnit* u = PopUnit(s, "Unit::SetFeeding")) u->SetFeeding(on);
  return 0;
}

// --- The walk to a point (latent, 4 bytes of state: walking) ---
// Stack from the flag down: flag 1, walking 4, timeout 4, waitanim 1,
// interval 4, range 4, point 8, unit 6.
struct GotoArgs {
  uint8_t* base;  // the unit reference: the stack top once the call is done
  uint8_t* walking;
  int32_t timeout, interval, range;
  bool waitanim, first;
  TPoint pt;
};

GotoArgs ReadGoto(ScriptStack* s) {
  GotoArgs a;
  uint8_t* p = s->sp;
  a.first = p[-1] != 0;
  a.walking = p - 5;
  a.timeout = static_cast<int32_t>(GetLE32(p - 9));
  a.waitanim = p[-10] != 0;
  a.interval = static_cast<int32_t>(GetLE32(p - 14));
  a.range = static_cast<int32_t>(GetLE32(p - 18));
  a.pt = TPoint{static_cast<int32_t>(GetLE32(p - 26)), static_cast<int32_t>(GetLE32(p - 22))};
  a.base = p - 32;
  return a;
}

int32_t Done(ScriptStack* s, uint8_t* base, bool result) {
  s->sp = base;
  s->PushBool(result);
  return 0;
}

int32_t Retry(int32_t ms) {
  SetScriptWait(ms);
  return 1;
}

int32_t SyncDraw(int32_t a, int32_t b) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetSyncRandom().Range(a, b) : a;
}

int32_t GotoPoint(ScriptStack* s, const uint8_t*) {
  GotoArgs a = ReadGoto(s);
  CZNUnit* u = UnitAt(a.base);
  if (!u) {
    ReportInvalid("Unit::Goto");
    return Done(s, a.base, true);
  }
  if (CZNMap* map = GetCurrentMap()) {
    a.pt.x = std::clamp(a.pt.x, map->rect.left, map->rect.right);
    a.pt.y = std::clamp(a.pt.y, map->rect.top, map->rect.bottom);
  }
  // Stand-in: holders and ships (later milestones): no unit sits in one.
  if (!u->IsOnMap()) return Retry(500);
  auto* path = KindOf<CZNPathRetry>(u->GetPath());
  int32_t walking = static_cast<int32_t>(GetLE32(a.walking));
  if (!a.first && u->GetPath()) {
    const bool result = walking != 0 && path && path->IsAtDest();
    if (result) u->SetPath(nullptr);
    u->SetUnitFlags(kUnitKeepPath, false);
    return Done(s, a.base, result);
  }
  u->SetTarget(0xFFFF);
  walking = 1;
  const uint32_t now = u->GetNow();
  bool keep = false;
  if (u->firstpathfail != -1) {
    const int32_t k = std::min<int32_t>(10, static_cast<int32_t>((now - static_cast<uint32_t>(u->firstpathfail)) / 2048));
    keep = SyncDraw(0, 2 * k) != 0;
  }
  if (!path) {
    path = new CZNPathRetry(u);
    u->SetPath(path);
  }
  if (path->SetDest(keep ? 1 : 0, a.pt.x, a.pt.y, a.range, 0, nullptr, 1)) {
    u->firstpathfail = -1;
  } else if (path->IsAtDest()) {
    u->firstpathfail = -1;
    if (!u->IsAnimDone()) {
      TAnimTiming t;
      u->GetAnimTiming(&t);
      PutLE32(a.walking, 1);
      return Retry(t.end > now ? static_cast<int32_t>(t.end - now) : 1);
    }
    u->SetPath(nullptr);
    return Done(s, a.base, true);
  } else {
    if (u->firstpathfail == -1) u->firstpathfail = static_cast<int32_t>(now);
    if (a.timeout >= 0 && static_cast<int32_t>(now - static_cast<uint32_t>(u->firstpathfail)) >= a.timeout) return 2;
    walking = 0;
  }
  int32_t o = 0;
  if (walking) {
    u->SetActionValue(kActionMoving);
    if (u->IsAnimDone()) u->ScheduleAnimThread(1);
  } else if (a.waitanim && u->GetEntity() && u->GetEntity()->AnimAt(19)) {
    u->SetActionValue(kActionNone);
    o = static_cast<int32_t>(u->StartAnim(19, kNowhere, a.pt, 0, 0));
  }
  PutLE32(a.walking, static_cast<uint32_t>(walking));
  u->SetUnitFlags(kUnitKeepPath, true);
  return Retry(std::max(a.interval, o));
}

// --- One attack cycle (latent, 4 bytes of state; parked) ---
// Stack from the flag down: flag 1, state 4, target 6, unit 6.
int32_t Attack(ScriptStack* s, const uint8_t*) {
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  uint8_t* state = p - 5;
  uint8_t* base = p - 17;
  if (first) PutLE32(state, 0);
  CZNUnit* u = UnitAt(base);
  if (!u) {
    ReportInvalid("Unit::Attack");
    return Done(s, base, false);
  }
  if (!first && GetLE32(state) == 0) {
    u->SetActionValue(kActionNone);
    return Done(s, base, true);
  }
  const ScriptRef ref = LoadRef(base + 6);
  CZNScriptObj* t = KindOf<CZNScriptObj>(ResolveScriptObject(ref));
  if (!u->IsOnMap() || !t) return Done(s, base, false);
  u->SetTarget(t->handle);
  const int32_t d = u->EdgeDistanceTo(t);
  if (u->CanAttack(t) && !(t->dwFlags & kMapObjHidden) && u->minrange <= d && d <= u->range) {
    // Stand-in: ships' volleys (a later milestone).
    s->sp = base;
    u->SetAction(kActionAttacking);
    return 3;
  }
  return Done(s, base, false);
}

// --- Idle and taunt (latent, no state) ---
int32_t IdleOrTaunt(ScriptStack* s, int32_t action) {
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  const int32_t time = static_cast<int32_t>(GetLE32(p - 5));
  uint8_t* base = p - 11;
  CZNUnit* u = UnitAt(base);
  if (!u || !first) {
    s->sp = base;
    return 0;
  }
  if (!u->IsOnMap()) {
    // Re-entry after the time ends the call.
    return Retry(time);
  }
  u->SetTarget(0xFFFF);
  s->sp = base;
  u->idleLeft = time;
  u->SetAction(action);
  return 3;
}
int32_t Idle(ScriptStack* s, const uint8_t*) { return IdleOrTaunt(s, kActionIdleAnim); }
int32_t Taunt(ScriptStack* s, const uint8_t*) { return IdleOrTaunt(s, kActionTaunt); }

// The owner's enemies in the circle, by slot-grid cells (rows top to
// bottom, cells left to right, each cell's list order), to the search.
CZNScriptObj* SearchCircle(CZNUnit* u, TPoint centre, int32_t radius, bool rangeOnly) {
  CZNMap* map = GetCurrentMap();
  const CZNPlayer* owner = u->GetOwner();
  if (!map || !owner) return nullptr;
  const uint32_t enemies = owner->enemyflags & 0xFFFF;
  TargetSearch search(u, rangeOnly, nullptr);
  const int64_t r = std::max(radius, 0);
  const int64_t rows = map->SlotRows();
  const int64_t x0 = std::max<int64_t>(0, (centre.x - r) / 256), x1 = std::min<int64_t>(127, (centre.x + r) / 256);
  const int64_t y0 = std::max<int64_t>(0, (centre.y - r) / 256), y1 = std::min<int64_t>(rows - 1, (centre.y + r) / 256);
  for (int64_t cy = y0; cy <= y1; ++cy)
    for (int64_t cx = x0; cx <= x1; ++cx)
      for (MapSlotObj* o = map->slots[cy * 128 + cx].first; o; o = o->next) {
        if (!(o->dwFlags & enemies)) continue;
        const int64_t dx = int64_t(o->x) - centre.x, dy = int64_t(o->y) - centre.y;
        if (dx * dx + dy * dy > r * r) continue;
        auto* c = dynamic_cast<CZNScriptObj*>(o);
        if (c && !search.Consider(c)) return search.Finish();
      }
  return search.Finish();
}

void PushObj(ScriptStack* s, const CZNScriptObj* o) { s->PushRef(ScriptRef{o ? o->handle : kScriptNullHandle, 0}); }

// The circle a range-only search needs: candidates whose edge distance
// exceeds the unit's range are skipped anyway, and an edge distance is the
// centre distance (rounded down) less both class radii, so no candidate
// beyond range + the unit's radius + the largest class radius + 1 can count.
// The sight bounds it as before; in a crowd this scans a few cells, not all
// in sight.
int32_t ReachRadius(const CZNUnit* u) {
  int64_t widest = 0;
  if (g_scRegistry)
    for (const auto& entry : g_scRegistry->Classes()) widest = std::max<int64_t>(widest, entry.second->GetInt(kClassPropRadius));
  const CZNScriptClass* own = u->GetScriptClass();
  const int64_t ownRadius = own ? std::max<int64_t>(0, own->GetInt(kClassPropRadius)) : 0;
  const int64_t reach = int64_t(u->range) + ownRadius + widest + 1;
  return reach < 0 ? u->sight : static_cast<int32_t>(std::min<int64_t>(u->sight, reach));
}

int32_t BestTargetForPos(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::BestTargetForPos");
  if (u && u->IsDead()) {
    ReportScriptError("The function 'Unit::BestTargetForPos' called for a dead object");
    u = nullptr;
  }
  PushObj(s, u && u->holder == 0xFFFF ? SearchCircle(u, u->GetPos(), ReachRadius(u), true) : nullptr);
  return 0;
}

int32_t BestTargetInRange(ScriptStack* s, const uint8_t*) {
  int32_t radius = s->PopInt();
  const ScriptPoint pt = s->PopPoint();
  CZNUnit* u = PopUnit(s, nullptr);
  if (u && (radius < 1 || IsOfClass(u->GetScriptClass(), "Ranged"))) radius = u->sight;
  PushObj(s, u && !u->IsDead() && u->holder == 0xFFFF ? SearchCircle(u, TPoint{pt.x, pt.y}, radius, false) : nullptr);
  return 0;
}

int32_t SetLevel(ScriptStack* s, const uint8_t*) {
  const int32_t level = std::clamp<int32_t>(s->PopInt(), 1, 1000);
  CZNUnit* u = PopUnit(s, "Unit::SetLevel");
  if (!u) return 0;
  if (u->IsDead()) {
    ReportScriptError("The function 'Unit::SetLevel' called for a dead object");
    return 0;
  }
  if (level != LevelFromExperience(u->experience)) u->SetExperience(ExperienceForLevel(level), true);
  return 0;
}

int32_t SameHolderAs(ScriptStack* s, const uint8_t*) {
  CZNUnit* b = PopUnit(s, nullptr);
  CZNUnit* a = PopUnit(s, nullptr);
  s->PushBool(a && b && a->holder == b->holder);
  return 0;
}

int32_t GetExperienceModifier(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  const CZNPlayer* p = n >= 1 && n <= 16 ? GetGamePlayer(n - 1) : nullptr;
  s->PushInt(p ? p->expmodifier : 0);
  return 0;
}

int32_t SetExperienceModifier(ScriptStack* s, const uint8_t*) {
  const int32_t v = s->PopInt();
  const int32_t n = s->PopInt();
  if (CZNPlayer* p = n >= 1 && n <= 16 ? GetGamePlayer(n - 1) : nullptr) p->expmodifier = v;
  return 0;
}

int32_t SetWalkAnim(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  CZNUnit* u = PopUnit(s, "Unit::SetWalkAnim");
  if (!u) return 0;
  const CZNEntity* e = u->GetEntity();
  // Numbers outside 1-28 or that the entity does not define are refused.
  if (n < 1 || n > kMaxEntityAnims || !e || !e->AnimAt(n - 1)) {
    char text[160];
    std::snprintf(text, sizeof text, "Invalid animation number %d in function 'Unit::SetWalkAnim'", n);
    ReportScriptError(text);
    return 0;
  }
  u->walkanim = static_cast<uint16_t>(n - 1);
  return 0;
}

int32_t SetWalkAnimDefault(ScriptStack* s, const uint8_t*) {
  if (CZNUnit* u = PopUnit(s, "Unit::SetWalkAnim")) u->walkanim = 0;
  return 0;
}

int32_t ForceIdle(ScriptStack* s, const uint8_t*) {
  if (CZNUnit* u = PopUnit(s, "Unit::ForceIdle")) u->forceIdleAnim = 1;
  return 0;
}

}  // namespace

int32_t RegisterUnitScriptFunctions(ScriptHost* h) {
  const uint16_t unit = kScriptTypeUnit;
  const uint16_t obj = kScriptTypeObj;
  // Stand-in: the rest of the unit methods (gotos to objects, stops,
  // formations, paths, searches, holders and the others) register in their
  // places as they come; ids of the later ones move until then.
  h->RegisterFunction(Speed, "Unit::speed", kScriptInt, {unit});
  h->RegisterFunction(SpeedFactor, "Unit::speed_factor", kScriptInt, {unit});
  h->RegisterFunction(User, "Unit::user", kScriptInt, {unit});
  h->RegisterFunction(Food, "Unit::food", kScriptInt, {unit});
  h->RegisterFunction(Experience, "Unit::experience", kScriptInt, {unit});
  h->RegisterFunction(Level, "Unit::level", kScriptInt, {unit});
  h->RegisterFunction(InherentLevel, "Unit::inherentlevel", kScriptInt, {unit});
  h->RegisterFunction(SetSpeedFactor, "Unit::SetSpeedFactor", kScriptVoid, {unit, kScriptInt});
  h->RegisterFunction(SetUser, "Unit::SetUser", kScriptVoid, {unit, kScriptInt});
  h->RegisterFunction(SetFood, "Unit::SetFood", kScriptVoid, {unit, kScriptInt});
  h->RegisterFunction(Feeds, "Unit::feeds", kScriptBool, {unit});
  h->RegisterFunction(SetFeeding, "Unit::SetFeeding", kScriptVoid, {unit, kScriptBool});
  h->RegisterLatentFunction(GotoPoint, "Unit::Goto", 4, kScriptBool,
                            {unit, kScriptPoint, kScriptInt, kScriptInt, kScriptBool, kScriptInt});
  h->RegisterLatentFunction(Attack, "Unit::Attack", 4, kScriptBool, {unit, obj});
  h->RegisterFunction(BestTargetForPos, "Unit::BestTargetForPos", obj, {unit});
  h->RegisterFunction(BestTargetInRange, "Unit::BestTargetInRange", obj, {unit, kScriptPoint, kScriptInt});
  h->RegisterLatentFunction(Idle, "Unit::Idle", 0, kScriptVoid, {unit, kScriptInt});
  h->RegisterLatentFunction(Taunt, "Unit::Taunt", 0, kScriptVoid, {unit, kScriptInt});
  h->RegisterFunction(SetLevel, "Unit::SetLevel", kScriptVoid, {unit, kScriptInt});
  h->RegisterFunction(SameHolderAs, "Unit::SameHolderAs", kScriptBool, {unit, unit});
  h->RegisterFunction(GetExperienceModifier, "GetExperienceModifier", kScriptInt, {kScriptInt});
  h->RegisterFunction(SetExperienceModifier, "SetExperienceModifier", kScriptVoid, {kScriptInt, kScriptInt});
  h->RegisterFunction(SetWalkAnim, "Unit::SetWalkAnim", kScriptVoid, {unit, kScriptInt});
  h->RegisterFunction(SetWalkAnimDefault, "Unit::SetWalkAnim", kScriptVoid, {unit});
  h->RegisterFunction(ForceIdle, "Unit::ForceIdle", kScriptVoid, {unit});
  return 0;
}
