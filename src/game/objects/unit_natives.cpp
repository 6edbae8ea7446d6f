// The `Unit` natives. Latent calls keep their state block above their
// arguments (an i32 state, then the first-entry flag byte): a call that is
// not done leaves the stack as it found it; a parked call leaves its
// arguments in place above the stack top, where the unit's attack cycle
// reads them and pushes the answer before it resumes the script.

#include "game/objects/unit_natives.h"

#include <algorithm>
#include <cstdio>

#include "game/map/map.h"
#include "game/movement/path_retry.h"
#include "game/objects/hero.h"
#include "game/objects/holder.h"
#include "persist/object_handles.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives_internal.h"
#include "game/objects/object_controls.h"
#include "game/movement/pathfinder.h"
#include "game/view/visible_entity.h"
#include "script/script_string.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/entity.h"
#include "game/shell/ai_hooks.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

namespace unit_natives {

// The text is built in a fixed buffer; snprintf cuts a longer function name short instead of
// writing past the end.
void ReportInvalid(const char* function) {
  char text[200];
  std::snprintf(text, sizeof text, "The function '%s' called for an uninitialized or invalid object.", function);
  ReportScriptError(text);
}

void ReportDead(const char* function) {
  char text[200];
  std::snprintf(text, sizeof text, "The function '%s' called for a dead object", function);
  ReportScriptError(text);
}

void ReportParam(const char* function) {
  char text[200];
  std::snprintf(text, sizeof text, "Parameter #1 in function '%s' is uninitialized or invalid object.", function);
  ReportScriptError(text);
}

// Reads a reference in place, without popping it, so a latent call can look at its arguments and
// still leave the stack as it was. The result is null when the reference resolves to nothing or to
// an object of another kind.
CZNUnit* UnitAt(const uint8_t* p) { return KindOf<CZNUnit>(ResolveScriptObject(LoadRef(p))); }
CZNScriptObj* ObjAt(const uint8_t* p) { return KindOf<CZNScriptObj>(ResolveScriptObject(LoadRef(p))); }

// Ends a latent call. Moving the top back to base drops everything above it in one go, however
// much the call had there, and the answer is pushed in its place. The 0 means finished, where
// Retry's 1 means call again.
int32_t Done(ScriptStack* s, uint8_t* base, bool result) {
  s->sp = base;
  s->PushBool(result);
  return 0;
}

// Asks for another entry after ms milliseconds. It does not touch the stack, so the caller must
// have left its state block and arguments in place before returning this value.
int32_t Retry(int32_t ms) {
  SetScriptWait(ms);
  return 1;
}

// Draws from the game's synchronised source, so a draw made on one machine only would put that
// machine's sequence out of step. Without a game the answer is the lower bound a.
int32_t SyncDraw(int32_t a, int32_t b) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetSyncRandom().Range(a, b) : a;
}

// A null object becomes the null handle, so callers can pass a failed lookup straight on.
void PushObj(ScriptStack* s, const CZNScriptObj* o) { s->PushRef(ScriptRef{o ? o->handle : kScriptNullHandle, 0}); }

}  // namespace unit_natives

using namespace unit_natives;

namespace {

// Pops the receiver, which lies below the other arguments: a native must pop those first, last one
// first. The reference is taken off even when it is invalid, so the stack stays balanced on
// failure. A null function name makes the lookup silent, for natives that accept an invalid unit
// without a report.
CZNUnit* PopUnit(ScriptStack* s, const char* function) {
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u && function) ReportInvalid(function);
  return u;
}

// A unit that is invalid or, reported as well, dead: null.
CZNUnit* PopLiveUnit(ScriptStack* s, const char* function) {
  // An invalid unit is already reported by PopUnit, so the death test adds its own report only for
  // a unit that did resolve. The function name must not be null here, because ReportDead prints
  // it.
  CZNUnit* u = PopUnit(s, function);
  if (u && u->IsDead()) {
    ReportDead(function);
    return nullptr;
  }
  return u;
}

// Defines a getter whose expr may use u freely, as it is evaluated only for a valid unit. An
// invalid one is reported and answered with def, so the script finds an integer on the stack in
// both cases.
#define DM_UNIT_INT(fn, name, def, expr)                                   \
  int32_t fn(ScriptStack* s, const uint8_t*) {                             \
    CZNUnit* u = PopUnit(s, name);                                         \
    s->PushInt(u ? static_cast<int32_t>(expr) : def);                      \
    return 0;                                                              \
  }

// A unit without a script class has speed 0. This is the class value alone; the unit's own factor
// is a separate native, and GetMoveSpeed combines the two.
DM_UNIT_INT(Speed, "scUnitSpeed", 0, u->GetScriptClass() ? u->GetScriptClass()->GetInt(kClassPropSpeed) : 0)
DM_UNIT_INT(SpeedFactor, "scUnitSpeedFactor", 0, u->speedfactor)
DM_UNIT_INT(User, "scUnitUser", 0, u->user)
DM_UNIT_INT(UnitFood, "scUnitFood", 0, u->food)
DM_UNIT_INT(Level, "Unit::level", 1, u->GetLevel())
DM_UNIT_INT(InherentLevel, "Unit::inhlevel", 1, LevelFromExperience(u->experience))
#undef DM_UNIT_INT

int32_t Experience(ScriptStack* s, const uint8_t*) {
  // A dead unit is reported and then treated as an invalid one, so the script gets 0 and not the
  // experience the unit died with.
  CZNUnit* u = PopUnit(s, "Unit::experience");
  if (u && u->IsDead()) {
    ReportScriptError("The function 'Unit::experience' called for a dead object");
    u = nullptr;
  }
  s->PushInt(u ? u->experience : 0);
  return 0;
}

// Both values are popped before any check, so each early return leaves a balanced stack and the
// old factor in force.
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

int32_t UnitSetFood(ScriptStack* s, const uint8_t*) {
  const int32_t v = s->PopInt();
  if (CZNUnit* u = PopUnit(s, "Unit::SetFood")) {
    u->food = v;
    // The flag is derived from the food value, so it has to be refreshed after the assignment, not
    // before.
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

int32_t SetLevel(ScriptStack* s, const uint8_t*) {
  // The wanted level is forced into 1 to 1000 without a report: 0 becomes 1 and 5000 becomes 1000.
  const int32_t level = std::clamp<int32_t>(s->PopInt(), 1, 1000);
  CZNUnit* u = PopUnit(s, "Unit::SetLevel");
  if (!u) return 0;
  if (u->IsDead()) {
    ReportScriptError("The function 'Unit::SetLevel' called for a dead object");
    return 0;
  }
  // Compares with the level of the unit's own experience, leaving item bonuses out. A unit already
  // on that level keeps its exact experience, which would otherwise be replaced by the value
  // ExperienceForLevel gives.
  if (level != LevelFromExperience(u->experience)) u->SetExperience(ExperienceForLevel(level), true);
  return 0;
}

// Two valid units outside any holder both carry 0xFFFF and so compare as equal; a script that
// means "inside together" must also ask InHolder. Invalid units give false without a report.
int32_t SameHolderAs(ScriptStack* s, const uint8_t*) {
  CZNUnit* b = PopUnit(s, nullptr);
  CZNUnit* a = PopUnit(s, nullptr);
  s->PushBool(a && b && a->holder == b->holder);
  return 0;
}

// Scripts count players from 1 to 16 while GetGamePlayer counts from 0, so script player 1 is
// index 0 and 16 is index 15. Any other number, or a missing player, gives 0.
int32_t GetExperienceModifier(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  const CZNPlayer* p = n >= 1 && n <= 16 ? GetGamePlayer(n - 1) : nullptr;
  s->PushInt(p ? p->expmodifier : 0);
  return 0;
}

// The value is the last argument and so comes off first, then the player number. A number outside
// 1 to 16 changes nothing and is not reported.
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
  // Scripts count animations from 1 and the unit from 0, so number 17 is stored as 16, the same
  // index SetCarryWaterAnim sets.
  u->walkanim = static_cast<uint16_t>(n - 1);
  return 0;
}

// The form of SetWalkAnim without a number. Index 0 is the ordinary walk: DoCarryNothing tests for
// it, and IdleStep starts idle animations only while it is set.
int32_t SetWalkAnimDefault(ScriptStack* s, const uint8_t*) {
  if (CZNUnit* u = PopUnit(s, "Unit::SetWalkAnim")) u->walkanim = 0;
  return 0;
}

// Only leaves a request. IdleStep takes it up and clears it when it starts an idle animation,
// which needs walk animation 0 and enough idle time left; until then the request stands.
int32_t ForceIdle(ScriptStack* s, const uint8_t*) {
  if (CZNUnit* u = PopUnit(s, "Unit::ForceIdle")) u->forceIdleAnim = 1;
  return 0;
}


// The ship whose passengers' holder holds the unit, or null.
CZNShip* ShipOfHolder(const CZNUnit* u) {
  // The value 0xFFFF stands for no holder and must not be looked up as a handle. A holder whose
  // owner is not a ship gives null as well.
  const auto* h = u->holder != 0xFFFF ? KindOf<CZNHolder>(GetObjectByHandle(u->holder)) : nullptr;
  return h ? KindOf<CZNShip>(h->GetOwner()) : nullptr;
}

// Since u is tested first, expr may use it without a check, and an invalid unit answers false. A
// null name, as InShip passes, leaves out the report.
#define DM_UNIT_BOOL(fn, name, expr)                \
  int32_t fn(ScriptStack* s, const uint8_t*) {      \
    CZNUnit* u = PopUnit(s, name);                  \
    s->PushBool(u && (expr));                       \
    return 0;                                       \
  }
// The switch is the last argument, so it is popped before the unit. The bit is handed to
// SetUnitFlags together with the new state, so one native both sets and clears it.
#define DM_UNIT_FLAG_SETTER(fn, name, bit)          \
  int32_t fn(ScriptStack* s, const uint8_t*) {      \
    const bool on = s->PopBool();                   \
    if (CZNUnit* u = PopUnit(s, name)) u->SetUnitFlags(bit, on); \
    return 0;                                       \
  }

// A unit inside a holder never counts as having a path, even if one is still attached. Outside, a
// unit without a path of its own still answers true while its army marches.
DM_UNIT_BOOL(HasPath, "Unit::HasPath", u->holder == 0xFFFF && (u->GetPath() != nullptr || IsArmyMarching(u)))
DM_UNIT_BOOL(InHolder, "Unit::InHolder", u->holder != 0xFFFF)
DM_UNIT_BOOL(InShip, nullptr, ShipOfHolder(u) != nullptr)
DM_UNIT_BOOL(IsTraining, "Unit::IsTraining", (u->dwFlags & kMapObjTraining) != 0)
DM_UNIT_BOOL(GetParty, "Unit::GetParty", u->IsInParty())
DM_UNIT_BOOL(OnImpassable, "Unit::OnImpassable", PassBitAt(u->x, u->y) != 0)
DM_UNIT_BOOL(HasFreedom, "Unit::HasFreedom", u->TestUnitFlags(kUnitFreedom))
DM_UNIT_BOOL(GetCommanded, "Unit::GetCommanded", u->TestUnitFlags(kUnitCommanded))
DM_UNIT_BOOL(GetEntering, "Unit::GetEntering", u->TestUnitFlags(kUnitEntering))
DM_UNIT_BOOL(DoCarryNothing, "Unit::DoCarryNothing", u->walkanim == 0)
DM_UNIT_BOOL(IsRanged, "Unit::IsRanged", IsOfClass(u->GetScriptClass(), "Ranged"))
DM_UNIT_FLAG_SETTER(SetCommanded, "Unit::SetCommanded", kUnitCommanded)
DM_UNIT_FLAG_SETTER(SetEntering, "Unit::SetEntering", kUnitEntering)
DM_UNIT_FLAG_SETTER(SetMinimapFlag, "Unit::SetMinimapFlag", kUnitMinimap)
DM_UNIT_FLAG_SETTER(SetFreedomFlag, "Unit::SetFreedom", kUnitFreedom)
#undef DM_UNIT_BOOL
#undef DM_UNIT_FLAG_SETTER

// A unit set no-select leaves the computer opponent first (it ignores
// no-select units from then on).
int32_t SetNoselectFlag(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  if (CZNUnit* u = PopUnit(s, "Unit::SetNoselectFlag")) {
    // Done only when the flag is switched on; switching it off does not register the unit again
    // here.
    if (on) AIHookUnregisterObject(u);
    u->SetUnitFlags(kUnitNoSelect, on);
  }
  return 0;
}

// The answer comes in stages: (-1, -1) for an invalid unit, the unit's effective position when it
// has no path, and otherwise where the path leads. A script can therefore not tell a standing unit
// from one that has arrived by this value alone.
int32_t Dest(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::dest");
  TPoint p{-1, -1};
  if (u) {
    p = u->GetEffectivePos();
    // The retry kind is tested first because it is a path too and would otherwise fall into the
    // general branch, which asks for the end point and not the destination.
    if (auto* r = KindOf<CZNPathRetry>(u->GetPath()))
      r->GetDest(&p);
    else if (u->GetPath())
      u->GetPath()->GetEndPoint(&p);
  }
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t TimeWithoutWalking(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::TimeWithoutWalking");
  int32_t t = 0;
  // The mark -1 means no failure is on record and gives 0. Otherwise the times are subtracted
  // unsigned, which stays right when the clock wraps: a first failure at 4000 and a present time
  // of 6500 give 2500.
  if (u && u->firstpathfail != -1) t = static_cast<int32_t>(u->GetNow() - static_cast<uint32_t>(u->firstpathfail));
  s->PushInt(t);
  return 0;
}

// The settlement of the holder the unit is in, or none.
int32_t GetHolderSett(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::GetHolderSett");
  // Each lookup depends on the one before, so an invalid unit, no holder or a holder without a
  // settlement all end in the null handle.
  const auto* h = u && u->holder != 0xFFFF ? KindOf<CZNHolder>(GetObjectByHandle(u->holder)) : nullptr;
  const CZNSettlement* st = h ? GetSettlementByHandle(h->settlement) : nullptr;
  s->PushRef(ScriptRef{st ? st->handle : kScriptNullHandle, 0});
  return 0;
}

// The ship whose holder the unit is in, or none.
int32_t GetShip(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, nullptr);
  PushObj(s, u ? ShipOfHolder(u) : nullptr);
  return 0;
}

// Hands out the stored handle without looking the ship up, and says nothing about an invalid unit.
int32_t GetShipToBoard(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, nullptr);
  s->PushRef(ScriptRef{u ? u->shiptoboard : kScriptNullHandle, 0});
  return 0;
}

int32_t GetSacrifice(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::GetSacrifice");
  s->PushRef(ScriptRef{u ? u->GetSacrifice() : kScriptNullHandle, 0});
  return 0;
}

// Shared body of StartTraining and StopTraining; name is passed along so that a report mentions
// the native the script really called. The bit changed here is the one IsTraining reads.
int32_t SetTraining(ScriptStack* s, bool on, const char* name) {
  if (CZNUnit* u = PopUnit(s, name)) {
    if (on)
      u->AddFlags(kMapObjTraining);
    else
      u->RemoveFlags(kMapObjTraining);
  }
  return 0;
}
int32_t StartTraining(ScriptStack* s, const uint8_t*) { return SetTraining(s, true, "Unit::StartTraining"); }
int32_t StopTraining(ScriptStack* s, const uint8_t*) { return SetTraining(s, false, "Unit::StopTraining"); }

int32_t TimeWithoutAttack(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::TimeWOAttack");
  // Subtracted unsigned like TimeWithoutWalking, so a wrap of the clock between the attack and now
  // does not spoil the difference.
  s->PushInt(u ? static_cast<int32_t>(u->GetNow() - static_cast<uint32_t>(u->lastattack)) : 0);
  return 0;
}

int32_t InRange(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* t = KindOf<CZNScriptObj>(ResolveScriptObject(s->PopRef()));
  CZNUnit* u = PopUnit(s, "Unit::InRange");
  // The target is reported only when the unit itself is valid, so one bad call gives at most one
  // report.
  if (u && !t) ReportParam("Unit::InRange");
  bool in = false;
  if (u && t && u->holder == 0xFFFF) {
    // Distance is measured between edges, and both bounds belong to the range: with minrange 0 and
    // range 20, a target at 20 is in range and one at 21 is not. A unit in a holder is never in
    // range of anything.
    const int32_t d = u->EdgeDistanceTo(t);
    in = u->minrange <= d && d <= u->range;
  }
  s->PushBool(in);
  return 0;
}

int32_t Hero(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::hero");
  s->PushRef(ScriptRef{u ? u->hero : kScriptNullHandle, 0});
  return 0;
}

// The hero argument of AttachTo and DetachFrom: invalid or dead reported.
CZNUnit* LiveHero(ScriptRef ref, const char* function) {
  CZNUnit* h = KindOf<CZNUnit>(ResolveScriptObject(ref));
  if (!h) {
    ReportParam(function);
  } else if (h->IsDead()) {
    char text[200];
    std::snprintf(text, sizeof text, "Parameter #1 refers to dead object in function \"%s\"", function);
    ReportScriptError(text);
    h = nullptr;
  }
  return h;
}

int32_t AttachTo(ScriptStack* s, const uint8_t*) {
  const ScriptRef heroRef = s->PopRef();
  CZNUnit* u = PopLiveUnit(s, "Unit::AttachTo");
  // The hero is checked only once the unit has passed, so a call with two bad arguments reports
  // just the unit. The script still gets its answer, false in each of these cases.
  CZNUnit* h = u ? LiveHero(heroRef, "Unit::AttachTo") : nullptr;
  s->PushBool(u && h && u->AttachHero(h));
  return 0;
}

int32_t DetachFrom(ScriptStack* s, const uint8_t*) {
  const ScriptRef heroRef = s->PopRef();
  CZNUnit* u = PopLiveUnit(s, "Unit::DetachFrom");
  CZNUnit* h = u ? LiveHero(heroRef, "Unit::DetachFrom") : nullptr;
  // The unit leaves only the hero it is attached to. If the script names another living hero,
  // nothing happens and nothing is reported.
  if (u && h && u->hero == h->handle) u->DetachHero();
  return 0;
}

// Unlike SetLevel, this passes the value on unlimited; a negative experience is accepted and means
// level 0.
int32_t SetExperience(ScriptStack* s, const uint8_t*) {
  const int32_t v = s->PopInt();
  if (CZNUnit* u = PopLiveUnit(s, "Unit::SetExperience")) u->SetExperience(v, true);
  return 0;
}

int32_t SetParty(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  // The game object takes the unit into its adventure party or out of it;
  // outside an adventure only the member bit changes.
  if (CZNUnit* u = PopUnit(s, "Unit::SetParty")) {
    // The order is mirrored: the bit is set before the game adds the unit and cleared after the
    // game removes it, so both game calls see a unit that carries the member bit.
    CZNBasicGame* game = GetGame();
    if (on) {
      u->AddFlags(kMapObjPartyMember);
      if (game) game->AddPartyMember(u);
    } else {
      if (game) game->RemovePartyMember(u);
      u->RemoveFlags(kMapObjPartyMember);
    }
  }
  return 0;
}

int32_t MaxTrain1Level(ScriptStack* s, const uint8_t*) {
  s->PushInt(UnitConstants().maxTrain1Level);
  return 0;
}

int32_t PathLeft(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::PathLeft");
  s->PushInt(!u ? 0 : u->GetPath() ? u->GetPath()->GetRemaining() : 900000000);
  return 0;
}

// With water set, only the two ids with a W pass; without it, all four do. A unit without a script
// class has an empty id and matches none.
bool IsVillagerAmbient(const CZNUnit* u, bool water) {
  const CZNScriptClass* c = u->GetScriptClass();
  const std::string id = c ? c->GetId() : std::string();
  return id == "GWVillagerAmbient" || id == "RWVillagerAmbient" ||
         (!water && (id == "GVillagerAmbient" || id == "RVillagerAmbient"));
}

int32_t SetCarryWaterAnim(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::SetCarryWaterAnim");
  // Units of other classes are left as they are, without a report. The number is an index from 0,
  // which a script would give to SetWalkAnim as 17.
  if (u && IsVillagerAmbient(u, true)) u->walkanim = 16;
  return 0;
}

int32_t SetCarryGoodsAnim(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::SetCarryGoodsAnim");
  // The two classes that can carry water already use index 16 for it, so their goods animation is
  // 17; the other two have goods at 16.
  if (u && IsVillagerAmbient(u, false)) u->walkanim = IsVillagerAmbient(u, true) ? 17 : 16;
  return 0;
}

// Takes the unit off the map without deleting it. The action and the path are dropped first, so no
// walk is left to carry on from kNowhere, and the visual is marked while the unit still has its
// old position.
int32_t Disappear(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, "Unit::Disappear");
  if (!u) return 0;
  u->SetActionValue(kActionNone);
  u->SetPath(nullptr);
  if (u->visual) u->visual->MarkDirty();
  u->StopAnim();
  u->SetPos(kNowhere, true, true);
  return 0;
}

int32_t PathDestFound(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = PopUnit(s, nullptr);
  TPoint p{-1, -1};
  auto* r = u ? KindOf<CZNPathRetry>(u->GetPath()) : nullptr;
  // Stricter than Dest: the destination is given only while the retry path holds an inner path. A
  // retry path without one, another kind of path or an invalid unit gives (-1, -1).
  if (r && r->inner) r->GetDest(&p);
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t Talk(ScriptStack* s, const uint8_t*) {
  // The sound is this machine's own: nothing of it reaches game state.
  if (CZNUnit* u = PopUnit(s, "Unit::Talk")) PlayUnitTalkSound(u);
  return 0;
}

}  // namespace

// The setter made by the macro is local to this file; this wrapper gives it a name that other
// files can link to.
int32_t SetFreedom(ScriptStack* s, const uint8_t* data) { return SetFreedomFlag(s, data); }

// The registration, in its fixed order: saved code names natives by id.
int32_t RegisterUnitScriptFunctions(ScriptHost* h) {
  // Short names for the type ids in the signatures below. Each list starts with the receiver, and
  // the natives pop in the opposite order, so a changed list needs the matching change in the
  // native's pops.
  const uint16_t unit = kScriptTypeUnit, obj = kScriptTypeObj, hero = kScriptTypeHero;
  const uint16_t I = kScriptInt, B = kScriptBool, P = kScriptPoint, V = kScriptVoid;
  h->RegisterFunction(Speed, "Unit::speed", I, {unit});
  h->RegisterFunction(SpeedFactor, "Unit::speed_factor", I, {unit});
  h->RegisterFunction(User, "Unit::user", I, {unit});
  h->RegisterFunction(UnitFood, "Unit::food", I, {unit});
  h->RegisterFunction(Experience, "Unit::experience", I, {unit});
  h->RegisterFunction(Level, "Unit::level", I, {unit});
  h->RegisterFunction(InherentLevel, "Unit::inherentlevel", I, {unit});
  h->RegisterFunction(SetSpeedFactor, "Unit::SetSpeedFactor", V, {unit, I});
  h->RegisterFunction(SetUser, "Unit::SetUser", V, {unit, I});
  h->RegisterFunction(UnitSetFood, "Unit::SetFood", V, {unit, I});
  h->RegisterFunction(Feeds, "Unit::feeds", B, {unit});
  h->RegisterFunction(SetFeeding, "Unit::SetFeeding", V, {unit, B});
  h->RegisterLatentFunction(GotoPoint, "Unit::Goto", 4, B, {unit, P, I, I, B, I});
  h->RegisterLatentFunction(GotoEnter, "Unit::GotoEnter", 4, B, {unit, P, I, I, B, I});
  // Shares its name with the point form above; the second parameter, an object here and a point
  // there, tells the two apart.
  h->RegisterLatentFunction(GotoObject, "Unit::Goto", 4, B, {unit, obj, I, I, B, I});
  h->RegisterLatentFunction(GotoAttack, "Unit::GotoAttack", 4, B, {unit, obj, I, B, I});
  h->RegisterLatentFunction(Stop, "Unit::Stop", 0, B, {unit, I});
  h->RegisterFunction(HasPath, "Unit::HasPath", B, {unit});
  h->RegisterFunction(Dest, "Unit::dest", P, {unit});
  h->RegisterFunction(TimeWithoutWalking, "Unit::TimeWithoutWalking", I, {unit});
  h->RegisterFunction(InHolder, "Unit::InHolder", B, {unit});
  h->RegisterFunction(GetHolderSett, "Unit::GetHolderSett", kScriptTypeSettlement, {unit});
  h->RegisterFunction(InShip, "Unit::InShip", B, {unit});
  h->RegisterFunction(GetShip, "Unit::GetShip", kScriptTypeShip, {unit});
  h->RegisterLatentFunction(TrainAttack, "Unit::TrainAttack", 4, B, {unit, obj});
  h->RegisterFunction(BestTrainingTarget, "Unit::BestTrainingTarget", obj, {unit});
  h->RegisterFunction(StartTraining, "Unit::StartTraining", V, {unit});
  h->RegisterFunction(StopTraining, "Unit::StopTraining", V, {unit});
  h->RegisterFunction(IsTraining, "Unit::IsTraining", B, {unit});
  h->RegisterLatentFunction(Attack, "Unit::Attack", 4, B, {unit, obj});
  h->RegisterLatentFunction(AttackEveryone, "Unit::AttackEveryone", 4, B, {unit, obj});
  h->RegisterFunction(TimeWithoutAttack, "Unit::TimeWithoutAttack", I, {unit});
  h->RegisterFunction(BestTargetInSquadSight, "Unit::BestTargetInSquadSight", obj, {unit});
  // The same name again, told apart by the additional string parameter.
  h->RegisterFunction(BestTargetInSquadSightOfClass, "Unit::BestTargetInSquadSight", obj, {unit, kScriptStr});
  h->RegisterFunction(BestTargetForPos, "Unit::BestTargetForPos", obj, {unit});
  h->RegisterFunction(BestTargetInRange, "Unit::BestTargetInRange", obj, {unit, P, I});
  h->RegisterFunction(EnemiesInSight, "Unit::EnemiesInSight", B, {unit});
  h->RegisterFunction(InRange, "Unit::InRange", B, {unit, obj});
  h->RegisterFunction(Hero, "Unit::hero", hero, {unit});
  h->RegisterFunction(AttachTo, "Unit::AttachTo", B, {unit, hero});
  h->RegisterFunction(DetachFrom, "Unit::DetachFrom", V, {unit, hero});
  h->RegisterLatentFunction(Idle, "Unit::Idle", 0, V, {unit, I});
  h->RegisterLatentFunction(Taunt, "Unit::Taunt", 0, V, {unit, I});
  h->RegisterFunction(SetExperience, "Unit::SetExperience", V, {unit, I});
  h->RegisterFunction(SetLevel, "Unit::SetLevel", V, {unit, I});
  h->RegisterLatentFunction(FormAcceptMove, "Unit::FormAcceptMove", 0, V, {unit});
  h->RegisterLatentFunction(FormKeepMoving, "Unit::FormKeepMoving", 0, V, {unit, I});
  h->RegisterFunction(PathToPoint, "Unit::PathTo", I, {unit, P, I, I});
  h->RegisterFunction(PathToObject, "Unit::PathTo", I, {unit, obj, I, I});
  h->RegisterFunction(SetParty, "Unit::SetParty", V, {unit, B});
  h->RegisterFunction(GetParty, "Unit::GetParty", B, {unit});
  h->RegisterFunction(GetSacrifice, "Unit::GetSacrifice", kScriptTypeSacrifice, {unit});
  // The script name has a leading underscore, which the name in this native's error report does
  // not.
  h->RegisterFunction(OnImpassable, "Unit::_OnImpassable", B, {unit});
  h->RegisterFunction(MaxTrain1Level, "max_train_1_level", I, {});
  h->RegisterFunction(GetUnexploredPoint, "Unit::GetUnexploredPoint", P, {unit, I});
  h->RegisterFunction(HasFreedom, "Unit::HasFreedom", B, {unit});
  h->RegisterFunction(PathLeft, "Unit::PathLeft", I, {unit});
  h->RegisterFunction(GetShipToBoard, "Unit::GetShipToBoard", kScriptTypeShip, {unit});
  h->RegisterFunction(SameHolderAs, "Unit::SameHolderAs", B, {unit, unit});
  // This and the getter below have no receiver: they take a player number, so their names carry no
  // class prefix.
  h->RegisterFunction(SetExperienceModifier, "SetExperienceModifier", V, {I, I});
  h->RegisterFunction(GetExperienceModifier, "GetExperienceModifier", I, {I});
  h->RegisterFunction(SetCommanded, "Unit::SetCommanded", V, {unit, B});
  h->RegisterFunction(GetCommanded, "Unit::GetCommanded", B, {unit});
  h->RegisterFunction(SetEntering, "Unit::SetEntering", V, {unit, B});
  h->RegisterFunction(GetEntering, "Unit::GetEntering", B, {unit});
  h->RegisterFunction(SetWalkAnim, "Unit::SetWalkAnim", V, {unit, I});
  // Overload without a number, which puts the walk back to animation 0.
  h->RegisterFunction(SetWalkAnimDefault, "Unit::SetWalkAnim", V, {unit});
  h->RegisterFunction(SetCarryWaterAnim, "Unit::SetCarryWaterAnim", V, {unit});
  h->RegisterFunction(SetCarryGoodsAnim, "Unit::SetCarryGoodsAnim", V, {unit});
  h->RegisterFunction(DoCarryNothing, "Unit::DoCarryNothing", B, {unit});
  h->RegisterFunction(Disappear, "Unit::Disappear", V, {unit});
  h->RegisterFunction(IsRanged, "Unit::IsRanged", B, {unit});
  h->RegisterFunction(SetNoselectFlag, "Unit::SetNoselectFlag", V, {unit, B});
  h->RegisterFunction(SetMinimapFlag, "Unit::SetMinimapFlag", V, {unit, B});
  h->RegisterFunction(PathDestFound, "Unit::PathDestFound", P, {unit});
  h->RegisterFunction(ForceIdle, "Unit::ForceIdle", V, {unit});
  // A new native belongs after this one: put in further up, it would shift the ids of all that
  // follow, and saved code would then call the wrong functions.
  h->RegisterFunction(Talk, "Unit::Talk", V, {unit});
  return 0;
}
