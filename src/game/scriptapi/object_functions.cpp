// The functions of the script type Obj: casts, properties and tests,
// orders, state changes and debug marks (their names, ids and signatures
// are rows of script_api_table.cpp).
//
// Every handler pops its arguments first (the last on top), then resolves
// its objects in the fixed order of its texts; on the first failure it
// reports the text and pushes its neutral result. An Obj resolves to a
// scripted object (CZNScriptObj) for everything that reads or changes its
// game values; a plain map object resolves only for position, facing and
// the class casts.
#include "game/scriptapi/object_functions.h"

#include <algorithm>
#include <string>

#include "game/scriptapi/script_rules.h"
#include "foundation/format.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/objects/druid.h"
#include "game/objects/flying_unit.h"
#include "game/objects/ghost.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/console_print.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/building_kinds.h"
#include "game/objects/catapult.h"
#include "game/objects/cmd.h"
#include "game/objects/item_holder.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/objects/wagon.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "game/shell/group_dispatch.h"
#include "persist/object_handles.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Handed to SetProgress as the end time when a Progress wait is over, where a running wait passes
// its real end time.
constexpr uint32_t kNoProgress = 0x0FFFFFFF;

// The name is the one shown to the script author and need not match the handler: Health, for one,
// passes "scScriptObjHealth".
void ReportInvalid(const char* function) {
  char text[160];
  Format(text, sizeof text, "The function '%s' called for an uninitialized or invalid object.", function);
  ReportScriptError(text);
}
void ReportDead(const char* function) {
  char text[160];
  Format(text, sizeof text, "The function '%s' called for a dead object", function);
  ReportScriptError(text);
}
// n counts the script arguments from 1 and leaves out the object the function is called on: in
// DistToObj the other object is #1.
void ReportParam(int32_t n, const char* function) {
  char text[160];
  Format(text, sizeof text, "Parameter #%d in function '%s' is uninitialized or invalid object.", n, function);
  ReportScriptError(text);
}
// The format needs exactly one %s, which takes the name. Callers pass text owned by a script
// string, so they must report before they release that string.
void ReportNamed(const char* format, const char* name) {
  char text[320];
  Format(text, sizeof text, format, name);
  ReportScriptError(text);
}

// A map object is never an interpreter stack, so these skip that test of
// ResolveScriptObject (the getters are called often).
CZNScriptObj* AsScriptObj(ScriptRef ref) {
  // An object is named by its handle with offset 0, the form the casts below push. A reference
  // with another offset is refused like the null handle, without a report.
  if (ref.handle == kScriptNullHandle || ref.offset != 0) return nullptr;
  return KindOf<CZNScriptObj>(GetObjectByHandle(ref.handle));
}
// The same tests as AsScriptObj with a wider result: plain map objects pass too. The casts and
// IsInState resolve through it.
CZNMapObj* AsMapObj(ScriptRef ref) {
  if (ref.handle == kScriptNullHandle || ref.offset != 0) return nullptr;
  return KindOf<CZNMapObj>(GetObjectByHandle(ref.handle));
}

// The scripted object of a value, reported when it does not resolve.
CZNScriptObj* Checked(ScriptRef ref, const char* function) {
  // The report is made here, but the neutral result is not pushed: the caller still has to test
  // for null and push what its signature promises, or the script's stack goes out of step.
  CZNScriptObj* o = AsScriptObj(ref);
  if (!o) ReportInvalid(function);
  return o;
}
// The same, and alive.
CZNScriptObj* CheckedAlive(ScriptRef ref, const char* function) {
  CZNScriptObj* o = Checked(ref, function);
  // A dead object comes back as null after its own text, so the caller handles invalid and dead
  // alike and one report is made per call.
  if (o && o->IsDead()) {
    ReportDead(function);
    return nullptr;
  }
  return o;
}

// A missing class and an unset property both read as 0, so the distance code can subtract a radius
// without testing for the unset marker.
int32_t ClassInt(const CZNMapObj* o, ClassIntProp p) {
  const CZNScriptClass* c = o->GetScriptClass();
  if (!c) return 0;
  const int32_t v = c->GetInt(p);
  return v == CZNScriptClass::kUnsetInt ? 0 : v;
}

// IntSqrt of dx² + dy², the sum taken in 64 bits and clamped to IntSqrt's
// 32-bit domain (two 32-bit squares overflow a signed sum).
int32_t Distance(int64_t dx, int64_t dy) {
  // For dx 3 and dy 4 the sum is 25 and the result 5. For dx 70000 and dy 0 the sum 4,900,000,000
  // exceeds 32 bits and is clamped to 0xFFFFFFFF first, so the result stays near 65535 instead of
  // coming from a wrapped sum.
  const uint64_t sq = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
  return static_cast<int32_t>(IntSqrt(sq > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sq)));
}

// The calling script is the object's own command script (slot 0).
bool FromOwnCommandScript(CZNScriptObj* o) {
  // Being the current scriptable is not enough, as the object may be running a script from another
  // slot. Slot 0 must be running and its interpreter must be the one executing now. SetPosFull and
  // Face ask this before they clear the command queue.
  if (CurrentScriptable != o) return false;
  ScriptThreadRecord* st = o->GetScriptThread(0);
  return st && st->running && st->interpreter && st->interpreter == RunningInterpreter;
}

// Moves a point into the area the view can scroll over. Without a current map the point comes back
// unchanged.
TPoint ScrollClamp(const TPoint& p) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return p;
  // The vertical scale is 181/256, about 0.707. For a map rectangle from 0,0 to 4096,4096 the
  // bottom becomes (4096 * 181) >> 8 = 2896, and the screen bounds run from 32,32 to 4032,2577.
  const TRect& m = map->rect;
  // The view's scroll bounds of the map rectangle, shrunk by 32 a side.
  const TRect screen{m.left + 32, ((m.top * 181) >> 8) + 32, m.right - 32 - 32, (((m.bottom * 181) >> 8) - 287) - 32};
  const TRect area = ScreenRectToMap(screen);
  // std::clamp needs its low bound no greater than its high one. On a very small map the bounds
  // cross, so the high bound is raised to the low one and the point lands on the left or top edge.
  TPoint q{std::clamp(p.x, area.left, std::max(area.left, area.right)),
           std::clamp(p.y, area.top, std::max(area.top, area.bottom))};
  // A point already inside is returned exactly as given, without a round trip through screen
  // coordinates.
  if (q.x == p.x && q.y == p.y) return p;
  TPoint s = MapToScreen(q);
  // The second clamp holds the point to the screen bounds themselves, of which `area` is the
  // conversion to map units. The same guard against crossed bounds applies: a map 50 wide from 0
  // gives left 32 and right -14, and the right is raised to 32.
  s.x = std::clamp(s.x, screen.left, std::max(screen.left, screen.right));
  s.y = std::clamp(s.y, screen.top, std::max(screen.top, screen.bottom));
  return ScreenToMap(s);
}

void SetFlag(CZNScriptObj* o, uint32_t bit, bool on) {
  if (on) {
    o->AddFlags(bit);
  } else {
    o->RemoveFlags(bit);
  }
}

// Debug prints go to the game's console (and the log).
void ConsolePrint(const char* text) {
  // The text can come from a script, so it is passed as an argument of "%s" and not as the format;
  // a percent sign in it prints as it stands.
  GetLog()->Write("%s", text);
  ConsolePrintf("%s", text);
}

// The object stores the generation it was marked in. Once the current generation moves on, older
// marks stop counting without the objects being touched.
bool IsMarked(const CZNScriptObj* o) { return static_cast<uint32_t>(o->GetDebugMark()) == GetDebugGeneration(); }

// Null stands for a null object, for no command at the front of the queue and for a front command
// without a description, so callers have a single result to test.
const TUCmdInfo* RunningDescription(const CZNScriptObj* o) {
  const CZNCmd* c = o ? o->GetCommand(0) : nullptr;
  return c ? c->description : nullptr;
}

}  // namespace

namespace obj_fn {

// --- Clear and casts ---

int32_t Clear(ScriptStack* s, const uint8_t*) {
  // The popped reference points at the script variable holding the Obj, not at the object. The
  // object itself is untouched, and a reference that does not resolve to a whole stored value is
  // skipped without a report.
  if (uint8_t* p = s->Resolve(s->PopRef(), kScriptRefSize)) StoreRef(p, ScriptRef{});
  return 0;
}

namespace {
// A failed cast is silent: the null reference is the answer both for a value that does not resolve
// and for an object without the flag. Death is not tested, so a dead unit still casts to a unit.
int32_t CastByFlag(ScriptStack* s, uint32_t flag) {
  const CZNMapObj* o = AsMapObj(s->PopRef());
  s->PushRef(o && (o->dwFlags & flag) ? ScriptRef{o->handle, 0} : ScriptRef{});
  return 0;
}
// A cast by engine class: the object when it is of class T.
template <class T>
int32_t CastByKind(ScriptStack* s) {
  // The const_cast serves the KindOf test; nothing is written through the pointer. As in
  // CastByFlag, failure pushes the null reference without a report.
  const CZNMapObj* o = AsMapObj(s->PopRef());
  s->PushRef(o && KindOf<T>(const_cast<CZNMapObj*>(o)) ? ScriptRef{o->handle, 0} : ScriptRef{});
  return 0;
}
}  // namespace

// The casts through CastByFlag read a bit of the object's dwFlags, while those through CastByKind
// ask for its engine class. A new cast has to choose the test that matches how the kind is
// recorded.
int32_t AsUnit(ScriptStack* s, const uint8_t*) { return CastByFlag(s, kMapObjUnit); }
int32_t AsBuilding(ScriptStack* s, const uint8_t*) { return CastByFlag(s, kMapObjBuilding); }
int32_t AsTower(ScriptStack* s, const uint8_t*) { return CastByFlag(s, kMapObjBuilding); }
int32_t AsHero(ScriptStack* s, const uint8_t*) { return CastByFlag(s, kMapObjHero); }
int32_t AsDruid(ScriptStack* s, const uint8_t*) { return CastByKind<CZNDruid>(s); }
int32_t AsGhost(ScriptStack* s, const uint8_t*) { return CastByKind<CZNGhost>(s); }
int32_t AsWagon(ScriptStack* s, const uint8_t*) { return CastByKind<CZNWagon>(s); }
int32_t AsCatapult(ScriptStack* s, const uint8_t*) { return CastByKind<CZNCatapult>(s); }
int32_t AsItemHolder(ScriptStack* s, const uint8_t*) { return CastByKind<CZNItemHolder>(s); }
int32_t AsBarrack(ScriptStack* s, const uint8_t*) { return CastByKind<CZNBarrack>(s); }
// IsSacrifice receives null when the value does not resolve and must answer false for it, because
// the handle is read as soon as it answers true.
int32_t AsSacrifice(ScriptStack* s, const uint8_t*) {
  const CZNMapObj* o = AsMapObj(s->PopRef());
  s->PushRef(IsSacrifice(o) ? ScriptRef{o->handle, 0} : ScriptRef{});
  return 0;
}
int32_t AsShip(ScriptStack* s, const uint8_t*) { return CastByKind<CZNShip>(s); }
int32_t AsFlying(ScriptStack* s, const uint8_t*) { return CastByKind<CZNFlyingUnit>(s); }

// --- Properties ---

#define DM_INT_PROPERTY(fn, text, expr, fallback)          \
  int32_t fn(ScriptStack* s, const uint8_t*) {            \
    const CZNScriptObj* o = Checked(s->PopRef(), text);   \
    s->PushInt(o ? (expr) : (fallback));                  \
    return 0;                                             \
  }
// The third argument is evaluated with the resolved object in scope as `o`, after the null test;
// the last one is pushed, following the report, when the object does not resolve. Dead objects are
// accepted. Player numbers are 0-based in the engine and 1-based in scripts, so player 0 reads as
// 1, and -1 marks failure.
DM_INT_PROPERTY(Health, "scScriptObjHealth", o->health, 0)
DM_INT_PROPERTY(MaxHealth, "scScriptObjMaxHealth", o->maxhealth, 0)
DM_INT_PROPERTY(DefenseSlash, "scScriptObjMeleeDefense", o->defensemelee, 0)
DM_INT_PROPERTY(DefensePierce, "scScriptObjRangeDefense", o->defenserange, 0)
DM_INT_PROPERTY(Sight, "scScriptObjSight", o->sight, 0)
DM_INT_PROPERTY(MinAttack, "scScriptObjMinAttack", o->minattack, 0)
DM_INT_PROPERTY(MaxAttack, "scScriptObjMaxAttack", o->maxattack, 0)
DM_INT_PROPERTY(Range, "scScriptObjRange", o->range, 0)
DM_INT_PROPERTY(MinRange, "scScriptObjMinRange", o->minrange, 0)
DM_INT_PROPERTY(Radius, "Obj::radius", ClassInt(o, kClassPropRadius), 0)
DM_INT_PROPERTY(Player, "Obj::GetPlayer", o->GetPlayerNumber() + 1, -1)
#undef DM_INT_PROPERTY

int32_t DamageType(ScriptStack* s, const uint8_t*) {
  // The fallback 3 covers two cases: an object that does not resolve, which is reported, and an
  // object without a script class, which is not.
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::damage_type");
  s->PushInt(o && o->GetScriptClass() ? o->GetScriptClass()->GetInt(kClassPropDamageType) : 3);
  return 0;
}

int32_t Pos(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = Checked(s->PopRef(), "scScriptObjPos");
  s->PushPoint(o ? ScriptPoint{o->x, o->y} : ScriptPoint{0, 0});
  return 0;
}

int32_t PosRH(ScriptStack* s, const uint8_t*) {
  // Unlike Pos, this reads the effective position and reports nothing: a value that does not
  // resolve gives (0, 0) silently.
  const CZNScriptObj* o = AsScriptObj(s->PopRef());
  const TPoint p = o ? o->GetEffectivePos() : TPoint{0, 0};
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t GetDir(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::GetDir");
  // The fallback is (0, 1), a direction of length 1 and not a zero vector.
  s->PushPoint(o ? ScriptPoint{o->GetDirX(), o->GetDirY()} : ScriptPoint{0, 1});
  return 0;
}

int32_t Name(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::name");
  const std::string name = o ? o->GetName() : std::string();
  // String id 0 stands for the empty string, so an unnamed object and an invalid one push the same
  // value, and no script string is made for either.
  s->PushStr(name.empty() ? 0 : MakeScriptString(name.c_str()));
  return 0;
}

int32_t Class(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::class");
  const CZNScriptClass* c = o ? o->GetScriptClass() : nullptr;
  s->PushStr(c ? MakeScriptString(c->GetId().c_str()) : 0);
  return 0;
}

int32_t IsHeirOf(ScriptStack* s, const uint8_t*) {
  // A popped string has to be released by the handler on each path, after the last use of its
  // text. Here IsOfClass reads the text first; releasing earlier could leave it reading freed
  // memory.
  const ScriptStringId name = s->PopStr();
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::IsHeirOf");
  s->PushBool(o && IsOfClass(o->GetScriptClass(), ScriptStringText(name)));
  ReleaseScriptString(name);
  return 0;
}

int32_t IsWaterUnit(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = AsScriptObj(s->PopRef());
  // This function has its own error text, so it resolves with AsScriptObj and reports itself
  // instead of going through Checked.
  if (!o) ReportScriptError("Obj::IsWaterUnit called for invalid object");
  s->PushBool(o && ClassInt(o, kClassPropWaterUnit) != 0);
  return 0;
}

int32_t IsVisible(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::IsVisible");
  // Tests the hidden flag alone, with no regard to who is looking; CanSee is the test that weighs
  // the owner's seeflags.
  s->PushBool(o && !(o->dwFlags & kMapObjHidden));
  return 0;
}

// Left open by the rules: an invalid value is in no state (false).
int32_t IsInState(ScriptStack* s, const uint8_t*) {
  // Plain map objects are accepted here too. The state tested is whether the object's animation is
  // done.
  CZNMapObj* o = AsMapObj(s->PopRef());
  s->PushBool(o && o->IsAnimDone());
  return 0;
}

int32_t IsValid(ScriptStack* s, const uint8_t*) {
  // Resolves more widely than AsScriptObj, so a value can be valid here and still be refused by
  // the property getters. Death plays no part: a dead object whose handle still resolves is valid.
  s->PushBool(ResolveScriptObject(s->PopRef()) != nullptr);
  return 0;
}
// Passing null is fine because IsValid ignores its second parameter.
int32_t ItemIsValid(ScriptStack* s, const uint8_t*) { return IsValid(s, nullptr); }

// The exact opposite of IsDead for any value: one that does not resolve counts as dead, not alive.
// Neither reports, so a script can poll a reference whose object is gone.
int32_t IsAlive(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = AsScriptObj(s->PopRef());
  s->PushBool(o && !o->IsDead());
  return 0;
}
int32_t IsDead(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = AsScriptObj(s->PopRef());
  s->PushBool(!o || o->IsDead());
  return 0;
}

int32_t ClipDestToMap(ScriptStack* s, const uint8_t*) {
  ScriptPoint p = s->PopPoint();
  // The object has no effect on the result but was pushed by the script, so it must be popped to
  // keep the stack balanced.
  s->PopRef();
  if (const CZNMap* map = GetCurrentMap()) {
    // The edges themselves are allowed: with a rectangle from 0 to 4096, x = 5000 becomes 4096 and
    // x = -20 becomes 0. With no current map the point is pushed back unchanged.
    p.x = std::min(std::max(p.x, map->rect.left), map->rect.right);
    p.y = std::min(std::max(p.y, map->rect.top), map->rect.bottom);
  }
  s->PushPoint(p);
  return 0;
}

// --- Tests between two objects ---

int32_t DistToPoint(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::DistTo");
  // Measured from the edge of the object, not its centre. With radius 20 at (0, 0), the point (30,
  // 40) is 50 - 20 = 30 away, and (3, 4) gives 5 - 20 = -15. Widening to 64 bits comes before the
  // subtraction, so the difference cannot overflow.
  s->PushInt(o ? Distance(static_cast<int64_t>(o->x) - p.x, static_cast<int64_t>(o->y) - p.y) -
                     ClassInt(o, kClassPropRadius)
               : -1);
  return 0;
}

int32_t DistToObj(ScriptStack* s, const uint8_t*) {
  const ScriptRef otherRef = s->PopRef();
  const ScriptRef thisRef = s->PopRef();
  const CZNScriptObj* other = AsScriptObj(otherRef);
  // The argument is tested before the object itself. When both are invalid, the script sees the
  // parameter text alone.
  if (!other) {
    ReportParam(1, "Obj::DistTo");
    s->PushInt(-1);
    return 0;
  }
  const CZNScriptObj* o = Checked(thisRef, "Obj::DistTo");
  // Both radii come off the distance between centres: 100 apart with radii 20 and 30 gives 50.
  // Overlapping objects give a negative number.
  s->PushInt(o ? Distance(static_cast<int64_t>(o->x) - other->x, static_cast<int64_t>(o->y) - other->y) -
                     ClassInt(o, kClassPropRadius) - ClassInt(other, kClassPropRadius)
               : -1);
  return 0;
}

int32_t IsEnemy(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* other = AsScriptObj(s->PopRef());
  const ScriptRef thisRef = s->PopRef();
  if (!other) {
    ReportParam(1, "Obj::IsEnemy");
    s->PushBool(false);
    return 0;
  }
  const CZNScriptObj* o = Checked(thisRef, "Obj::IsEnemy");
  const CZNPlayer* owner = o ? o->GetOwner() : nullptr;
  // The relation is read one way, from this object's owner towards the other's player. The range
  // test keeps the index inside the 16 relations; a missing owner or a number out of range makes
  // the answer false.
  const int32_t id = other->GetPlayerNumber();
  // Cease fire is the relation's bit of value 1 (a player's relation to
  // itself, 53, has it).
  s->PushBool(owner && id >= 0 && id < 16 && !(owner->relations[id] & 1));
  return 0;
}

// Left open by the rules: with this invalid a hidden object is not seen.
int32_t CanSee(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* other = AsScriptObj(s->PopRef());
  const CZNScriptObj* o = AsScriptObj(s->PopRef());
  if (!other) {
    ReportParam(1, "Obj::CanSee");
    s->PushBool(false);
    return 0;
  }
  // An object that is not hidden is seen at whatever distance; sight range is not weighed. A
  // hidden one is seen when the low 16 bits of its flags share a bit with the owner's seeflags:
  // 0x0004 against 0x0006 does, 0x0001 against 0x0006 does not.
  bool sees = !(other->dwFlags & kMapObjHidden);
  if (!sees && o && o->GetOwner()) sees = (other->dwFlags & 0xFFFF & o->GetOwner()->seeflags) != 0;
  s->PushBool(sees);
  return 0;
}

int32_t CanAttack(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* target = AsScriptObj(s->PopRef());
  CZNScriptObj* o = AsScriptObj(s->PopRef());
  bool result = false;
  // The chain makes at most one report, with the target's faults ahead of the object's own. A pair
  // that merely cannot fight, or a hidden target, gives false without a report.
  if (!target) {
    ReportParam(1, "Unit::CanAttack");
  } else if (target->IsDead()) {
    ReportScriptError("Parameter #1 refers to dead object in function \"Unit::CanAttack\"");
  } else if (!o) {
    ReportInvalid("Unit::CanAttack");
  } else if (o->IsDead()) {
    ReportDead("Unit::CanAttack");
  } else if (o->CanAttack(target) && !(target->dwFlags & kMapObjHidden)) {
    // The gap between the two edges is compared with the attack range, both limits included.
    // Centres 100 apart with radii 10 and 15 give 75: within a range of 80, out of a range of 70.
    const int32_t d = Distance(static_cast<int64_t>(o->x) - target->x, static_cast<int64_t>(o->y) - target->y) -
                      ClassInt(o, kClassPropRadius) - ClassInt(target, kClassPropRadius);
    result = o->minrange <= d && d <= o->range;
  }
  s->PushBool(result);
  return 0;
}

int32_t IsValidTarget(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* target = AsScriptObj(s->PopRef());
  const ScriptRef thisRef = s->PopRef();
  // An invalid target is an ordinary false here, with no report, unlike CanAttack. Distance, the
  // hidden flag and death are not tested by this handler itself.
  if (!target) {
    s->PushBool(false);
    return 0;
  }
  CZNScriptObj* o = Checked(thisRef, "Unit::IsValidTarget");
  s->PushBool(o && o->CanAttack(target));
  return 0;
}

namespace {
bool IsValidCapture(const CZNScriptObj* o, CZNScriptObj* target) {
  if (!IsOfClass(o->GetScriptClass(), "Military")) return false;
  const auto* b = KindOf<CZNBuilding>(target);
  const CZNSettlement* st = b ? b->GetSettlement() : nullptr;
  if (!st || !st->canbecaptured) return false;
  // b cannot be null from here on, since a settlement was found through it.
  const CZNScriptClass* c = b->GetScriptClass();
  if (!IsOfClass(c, "Building")) return false;
  for (const char* other : {"Tower", "Wall", "Gate", "Catapult"})
    if (IsOfClass(c, other)) return false;
  return true;
}
}  // namespace

// A "Military" unit may capture a building of a settlement that can be
// captured, unless the building is a tower, wall, gate or catapult.
int32_t IsValidCaptureTarget(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* target = AsScriptObj(s->PopRef());
  const ScriptRef thisRef = s->PopRef();
  // Stays null when the target is invalid, so the object itself is then not resolved and just the
  // parameter is reported.
  const CZNScriptObj* o = nullptr;
  if (!target) {
    ReportParam(1, "Obj::IsValidCaptureTarget");
  } else {
    o = Checked(thisRef, "Obj::IsValidCaptureTarget");
  }
  s->PushBool(o && IsValidCapture(o, target));
  return 0;
}

// --- State ---

int32_t SetSight(ScriptStack* s, const uint8_t*) {
  const int32_t sight = s->PopInt();
  CZNScriptObj* o = Checked(s->PopRef(), "Obj::SetSight");
  if (!o) return 0;
  // The limits are inclusive and a value outside them is refused, not clamped: 99 or 1025 leaves
  // the old sight in place.
  if (sight < 100) {
    ReportScriptError("Obj::SetSight: Sight must no smaller than 100");
    return 0;
  }
  if (sight > 1024) {
    ReportScriptError("Obj::SetSight: Sight must no greater than 1024");
    return 0;
  }
  const CZNMap* map = GetCurrentMap();
  // When sight grows, the wider area is explored at once with the owner's viewflags. This has to
  // precede the assignment below, because the test compares against the old sight. A smaller sight
  // explores nothing.
  if (sight > o->sight && o->IsOnMap() && map && map->exploration && o->GetOwner()) {
    map->exploration->ExploreArea(o->x, o->y, sight, o->GetOwner()->viewflags);
  }
  o->sight = sight;
  return 0;
}

int32_t SetPlayer(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  CZNScriptObj* o = Checked(s->PopRef(), "Obj::SetPlayer");
  if (!o) return 0;
  // Scripts count players from 1 and the engine from 0, so 1 to 16 becomes 0 to 15. A value
  // outside is reported and the owner stays as it was.
  if (player < 1 || player > 16) {
    ReportScriptError("Invalid player for function 'Obj::SetPlayer'. The value should be between 1 and 16!");
    return 0;
  }
  o->SetPlayer(player - 1);
  return 0;
}

// A building spreads the damage over its fire points first, then takes it.
int32_t Damage(ScriptStack* s, const uint8_t*) {
  const int32_t amount = s->PopInt();
  CZNScriptObj* o = Checked(s->PopRef(), "Obj::Damage");
  // An object that does not resolve answers true, while a negative amount answers false and does
  // no damage. Otherwise the answer is the one o->Damage returns.
  if (!o) {
    s->PushBool(true);
    return 0;
  }
  if (amount < 0) {
    ReportScriptError("Negative damage in function 'Obj::Damage'");
    s->PushBool(false);
    return 0;
  }
  if (auto* b = KindOf<CZNBuilding>(o)) b->SpreadFire(amount);
  s->PushBool(o->Damage(amount));
  return 0;
}

int32_t Heal(ScriptStack* s, const uint8_t*) {
  const int32_t amount = s->PopInt();
  CZNScriptObj* o = Checked(s->PopRef(), "Obj::Heal");
  if (!o) return 0;
  if (amount < 0) {
    ReportScriptError("Negative heal in function 'Obj::Heal'");
    return 0;
  }
  // The sum is taken in 64 bits so that a huge amount cannot wrap: health 90 of 100 healed by
  // 2147483647 ends at 100, not at a negative value.
  o->SetHealth(static_cast<int32_t>(std::min<int64_t>(o->maxhealth, static_cast<int64_t>(o->health) + amount)));
  return 0;
}

int32_t Erase(ScriptStack* s, const uint8_t*) {
  // Dead objects are accepted. Delete is the last use of the pointer here.
  if (CZNScriptObj* o = Checked(s->PopRef(), "Obj::Erase")) o->Delete();
  return 0;
}

int32_t SetVisible(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  if (CZNScriptObj* o = Checked(s->PopRef(), "Obj::SetVisible")) ShowFeedback(o, on);
  return 0;
}

int32_t SetMessengerStatus(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  if (CZNScriptObj* o = Checked(s->PopRef(), "Obj::SetMessengerStatus")) SetFlag(o, kMapObjMessenger, on);
  return 0;
}

int32_t SetBlind(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  if (CZNScriptObj* o = Checked(s->PopRef(), "Unit::SetBlind")) SetFlag(o, kMapObjBlind, on);
  return 0;
}

namespace {
// A full SetPos ends a unit's path: the unit stands where it was put.
void SetPosFull(ScriptStack* s, bool full, const char* function) {
  const ScriptPoint p = s->PopPoint();
  CZNScriptObj* o = Checked(s->PopRef(), function);
  if (!o) return;
  // The point is first moved into the scrollable area, so the object may end up elsewhere than the
  // script asked.
  const TPoint at = ScrollClamp(TPoint{p.x, p.y});
  // The simple form stops here: the handler leaves the animation, the path, the action value and
  // the command queue alone.
  if (!full) {
    o->SetPos(at, true, true);
    return;
  }
  o->StopAnim();
  o->SetPos(at, true, true);
  if (CZNUnit* unit = KindOf<CZNUnit>(o)) unit->SetPath(nullptr);
  o->SetActionValue(kActionNone);
  // A command script that moves its own object keeps the queue, since clearing it would cancel the
  // very command making this call. A call from elsewhere drops the queued orders.
  if (!FromOwnCommandScript(o)) o->ClearCommands(true);
}
}  // namespace

int32_t SetPos(ScriptStack* s, const uint8_t*) {
  SetPosFull(s, true, "Obj::SetPos");
  return 0;
}
int32_t SetPosSimple(ScriptStack* s, const uint8_t*) {
  SetPosFull(s, false, "Obj::SetPosSimple");
  return 0;
}

int32_t Face(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  CZNScriptObj* o = Checked(s->PopRef(), "Obj::Face");
  if (!o) return 0;
  o->StopAnim();
  o->FaceTo(TPoint{p.x, p.y});
  // The same rule as in SetPosFull: the object's own command script may turn it without losing its
  // queue.
  if (!FromOwnCommandScript(o)) o->ClearCommands(true);
  return 0;
}

// --- Orders ---

int32_t CmdCount(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = CheckedAlive(s->PopRef(), "Obj::CmdCount");
  s->PushInt(o ? o->GetCommandCount() : 0);
  return 0;
}

int32_t ClearCommands(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* o = CheckedAlive(s->PopRef(), "Obj::ClearCommands");
  // Orders do nothing in the editor, but the object is still resolved first, so bad references are
  // reported there too.
  if (o && !g_shell.editor) o->ClearCommands(false);
  return 0;
}

int32_t KillCommand(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* o = CheckedAlive(s->PopRef(), "Obj::KillCommand");
  if (o && !g_shell.editor) o->KillCommand(0);
  return 0;
}

namespace {

// Queues a new order; a refused one is discarded.
void Queue(CZNScriptObj* o, CZNCmd* command, bool next) {
  // After this call the command belongs to the object or is gone, so the caller must not use the
  // pointer again.
  if (!o->AddCommand(command, next)) delete command;
}

void AddCommandOf(ScriptStack* s, int32_t kind) {
  CmdArgs args;
  // kind selects the extra argument: 0 for none, 1 for a point, 2 for an object. It lies on top of
  // the stack, so it is popped before the name, the `next` flag and the object. The same number
  // goes on to CreateCommand.
  if (kind == 1) {
    const ScriptPoint p = s->PopPoint();
    args.pt = TPoint{p.x, p.y};
  } else if (kind == 2) {
    args.target = s->PopRef().handle;  // not tested: an invalid target passes 0xFFFF on
  }
  const ScriptStringId name = s->PopStr();
  const bool next = s->PopBool();
  CZNScriptObj* o = AsScriptObj(s->PopRef());
  // Death is not tested here, unlike in ClearCommands and KillCommand.
  if (!o) {
    ReportScriptError("Obj::AddCommand called for invalid object");
  } else if (!g_shell.editor) {
    CZNCmd* command = CreateCommand(o, ScriptStringText(name), kind, args);
    if (!command) {
      ReportNamed("AddCommand: This object does not have a '%s' command! Command not added.\n",
                  ScriptStringText(name));
    } else {
      Queue(o, command, next);
    }
  }
  // Released last because the report above still reads the name's text. The invalid object and the
  // editor case come through here as well.
  ReleaseScriptString(name);
}

void SetCommandOf(ScriptStack* s, int32_t kind) {
  CmdArgs args;
  if (kind == 1) {
    const ScriptPoint p = s->PopPoint();
    args.pt = TPoint{p.x, p.y};
  } else if (kind == 2) {
    args.target = s->PopRef().handle;
  }
  const ScriptStringId name = s->PopStr();
  CZNScriptObj* o = AsScriptObj(s->PopRef());
  if (!o) {
    ReportScriptError(kind == 2 ? "ObjSetCommand called for invalid object" : "Obj::SetCommand called for invalid object");
  } else if (!g_shell.editor) {
    // The order matters: the queue is cleared, the new order is queued, and KillCommand(0) comes
    // last, with the replacement already in place. If the class has no such command, the queue has
    // still been cleared, but KillCommand is not called.
    o->ClearCommands(false);
    CZNCmd* command = CreateCommand(o, ScriptStringText(name), kind, args);
    if (!command) {
      ReportNamed(kind == 1 ? "AddCommand: This object does not have a '%s' command! Command not added.\n"
                            : "SetCommand: This object does not have a '%s' command! Command not added.\n",
                  ScriptStringText(name));
    } else {
      Queue(o, command, false);
      o->KillCommand(0);
    }
  }
  ReleaseScriptString(name);
}

}  // namespace

int32_t AddCommand0(ScriptStack* s, const uint8_t*) {
  AddCommandOf(s, 0);
  return 0;
}
int32_t AddCommand1(ScriptStack* s, const uint8_t*) {
  AddCommandOf(s, 1);
  return 0;
}
int32_t AddCommand2(ScriptStack* s, const uint8_t*) {
  AddCommandOf(s, 2);
  return 0;
}
int32_t SetCommand0(ScriptStack* s, const uint8_t*) {
  SetCommandOf(s, 0);
  return 0;
}
int32_t SetCommand1(ScriptStack* s, const uint8_t*) {
  SetCommandOf(s, 1);
  return 0;
}
int32_t SetCommand2(ScriptStack* s, const uint8_t*) {
  SetCommandOf(s, 2);
  return 0;
}

// A right-click by script with the object alone selected: the default
// order of its class for the target (resolved first) or the point, as a
// player's order of the object's owner.
int32_t ExecDefaultCmd(ScriptStack* s, const uint8_t*) {
  const bool modifier = s->PopBool();
  const bool replace = s->PopBool();
  const ScriptRef targetRef = s->PopRef();
  const ScriptPoint pt = s->PopPoint();
  // A target that does not resolve becomes 0xFFFF, which leaves the point to decide. ExecCmd below
  // passes the stored handle on untested.
  const CHandleObject* target = ResolveScriptObject(targetRef);
  const uint16_t targetHandle = target ? target->handle : static_cast<uint16_t>(0xFFFF);
  if (CZNScriptObj* o = CheckedAlive(s->PopRef(), "Obj::ExecDefaultCmd")) {
    ExecuteGroupCommand({o->handle}, TPoint{pt.x, pt.y}, targetHandle, replace ? 1 : 0, modifier ? 1 : 0,
                        o->GetPlayerNumber());
  }
  return 0;
}

// A registry command given to the object alone, centred on its position;
// the target's handle goes as stored.
int32_t ExecCmd(ScriptStack* s, const uint8_t*) {
  const bool replace = s->PopBool();
  const ScriptRef targetRef = s->PopRef();
  const ScriptPoint pt = s->PopPoint();
  const ScriptStringId name = s->PopStr();
  if (CZNScriptObj* o = CheckedAlive(s->PopRef(), "Obj::ExecCmd")) {
    // A missing registry is treated like an unknown name: both end in the invalid command report.
    TUCmdInfo* info = g_cmdRegistry ? g_cmdRegistry->GetCommandInfoByName(ScriptStringText(name)) : nullptr;
    if (!info) {
      ReportNamed("Invalid command '%s' for script function 'ExecCmd'", ScriptStringText(name));
    } else {
      // g_groupCentre is shared state and has to be set before the dispatch, or the centre of an
      // earlier order would still be in it.
      g_groupCentre = o->GetPos();
      DispatchGroupCommand({o->handle}, info, TPoint{pt.x, pt.y}, targetRef.handle, replace ? 1 : 0, 0,
                           o->GetPlayerNumber());
    }
  }
  ReleaseScriptString(name);
  return 0;
}

namespace {
void SwitchCommand(ScriptStack* s, bool enable) {
  const ScriptStringId name = s->PopStr();
  CZNScriptObj* o = Checked(s->PopRef(), enable ? "Obj::EnableCmd" : "Obj::DisableCmd");
  // Without a registry, or for an unknown name, the id is -1 and the call does nothing; no report
  // is made for the name. An invalid object is reported by Checked.
  const int32_t id = g_cmdRegistry ? g_cmdRegistry->FindCommandId(ScriptStringText(name)) : -1;
  if (o && id >= 0) {
    if (enable) {
      o->EnableCommand(id);
    } else {
      o->DisableCommand(id);
    }
  }
  ReleaseScriptString(name);
}
}  // namespace

int32_t CmdDisable(ScriptStack* s, const uint8_t*) {
  SwitchCommand(s, false);
  return 0;
}
int32_t CmdEnable(ScriptStack* s, const uint8_t*) {
  SwitchCommand(s, true);
  return 0;
}

int32_t SetCmdEnable(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  if (CZNScriptObj* o = CheckedAlive(s->PopRef(), "Obj::SetCmdEnable")) o->SetCmdEnabled(on ? 1 : 0);
  return 0;
}

int32_t GetCmdEnable(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = CheckedAlive(s->PopRef(), "Obj::GetCmdEnable");
  s->PushBool(o && o->GetCmdEnabled() != 0);
  return 0;
}

int32_t Command(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::command");
  s->PushStr(o ? MakeScriptString(o->GetMethod().c_str()) : 0);
  return 0;
}

namespace {
// Looks in two places: the published text wins, then the description of the current scriptable's
// front command, where `param` picks the field. If neither has text, string id 0 is returned. The
// callers pop nothing, as these functions take no object.
ScriptStringId DescriptionText(const std::string& published, bool param) {
  if (!published.empty()) return MakeScriptString(published.c_str());
  const TUCmdInfo* d = RunningDescription(KindOf<CZNScriptObj>(CurrentScriptable));
  if (!d) return 0;
  const std::string& text = param ? d->param : d->rolloverText;
  return text.empty() ? 0 : MakeScriptString(text.c_str());
}
}  // namespace

int32_t CmdParam(ScriptStack* s, const uint8_t*) {
  s->PushStr(DescriptionText(CurrentCmdParam(), true));
  return 0;
}
int32_t Rollover(ScriptStack* s, const uint8_t*) {
  s->PushStr(DescriptionText(CurrentCmdRollover(), false));
  return 0;
}

int32_t CmdDelay(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::cmddelay");
  const TUCmdInfo* d = RunningDescription(o);
  // 0 can mean an invalid object, which is reported, or one with no described command at the
  // front, which is not.
  s->PushInt(d ? d->execdelay : 0);
  return 0;
}

namespace {
// The latent progress wait; `explicitTime` < 0 for the one-argument form.
// A negative explicit time waits 0: it would schedule into the past.
int32_t Progress(ScriptStack* s, bool timed) {
  // The top byte tells the first call from the later one that ends the wait. The arguments are
  // read in place and not popped, because returning 1 leaves them on the stack for that later
  // call.
  const bool first = s->sp[-1] != 0;
  // From the top down lie the flag byte, the 4-byte time in the timed form, and the object
  // reference. args points at the start of the reference, so the time is found at args +
  // kScriptRefSize.
  const uint8_t* args = s->sp - 1 - (timed ? 4 : 0) - kScriptRefSize;
  CZNScriptObj* o = AsScriptObj(LoadRef(args));
  auto finish = [&] {
    // Must drop exactly the bytes that args was computed over; returning 0 tells the interpreter
    // the call is complete.
    s->Drop(1 + (timed ? 4u : 0u) + kScriptRefSize);
    return 0;
  };
  if (!o) {
    ReportInvalid("Obj::Progress");
    return finish();
  }
  // Just the one-argument form refuses a dead object; with an explicit time the wait goes ahead.
  if (!timed && o->IsDead()) {
    ReportDead("Obj::Progress");
    return finish();
  }
  // The wait is over: the progress is reset and the arguments are finally dropped.
  if (!first) {
    o->SetProgress(o->GetNow(), kNoProgress);
    return finish();
  }
  // -1 means that no duration is known, which happens in the one-argument form when the object has
  // no described command at the front.
  int32_t wait = -1;
  if (timed) {
    wait = std::max<int32_t>(0, static_cast<int32_t>(GetLE32(args + kScriptRefSize)));
  } else if (const TUCmdInfo* d = RunningDescription(o)) {
    wait = std::max<int32_t>(0, d->execdelay);
  }
  const uint32_t now = o->GetNow();
  // With no known duration no wait is set, and the progress starts and ends at `now`. At time 1000
  // a delay of 500 sets a wait of 500 and progress from 1000 to 1500; an explicit -20 sets a wait
  // of 0 and an end of 1000.
  if (wait >= 0) SetScriptWait(wait);
  o->SetProgress(now, now + static_cast<uint32_t>(std::max(wait, 0)));
  return 1;
}
}  // namespace

int32_t Progress1(ScriptStack* s, const uint8_t*) { return Progress(s, false); }
int32_t Progress2(ScriptStack* s, const uint8_t*) { return Progress(s, true); }

// --- Groups and names ---

int32_t IsInGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNScriptObj* o = Checked(s->PopRef(), "Obj::IsInGroup");
  bool in = false;
  CZNAQuery* found = nullptr;
  const NameRegistry* groups = GetGroupsRegistry();
  // Find returns null on success, hence the negation. An unknown name, or one that belongs to
  // another kind of query, is a plain false without a report.
  if (o && groups && !groups->Find(ScriptStringText(name), &found)) {
    auto* g = KindOf<CZNGroupQuery>(found);
    in = g && g->ContainsObject(o);
  }
  ReleaseScriptString(name);
  s->PushBool(in);
  return 0;
}
int32_t AddToGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  if (CZNScriptObj* o = Checked(s->PopRef(), "Obj::AddToGroup(by name)")) {
    // A group that does not exist yet is created by the lookup, so a misspelt name makes a new
    // group instead of an error.
    if (CZNGroupQuery* g = FindOrCreateGroup(ScriptStringText(name))) g->AddObject(o);
  }
  ReleaseScriptString(name);
  return 0;
}
int32_t RemoveFromGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  if (CZNScriptObj* o = Checked(s->PopRef(), "Obj::RemoveFromGroup(by name)")) {
    CZNAQuery* found = nullptr;
    const NameRegistry* groups = GetGroupsRegistry();
    CZNGroupQuery* g = nullptr;
    if (groups && !groups->Find(ScriptStringText(name), &found)) g = KindOf<CZNGroupQuery>(found);
    // The report covers a missing registry, an unknown name and a query that is not a group. An
    // object that is not in the group is left to RemoveObject.
    if (g) {
      g->RemoveObject(o);
    } else {
      ReportNamed("The group %s is empty. Check the spelling!", ScriptStringText(name));
    }
  }
  ReleaseScriptString(name);
  return 0;
}
int32_t RemoveFromAllGroups(ScriptStack* s, const uint8_t*) {
  // The leading :: reaches the global function; unqualified, the name would find this handler
  // instead.
  if (CZNScriptObj* o = Checked(s->PopRef(), "Obj::RemoveFromAllGroups")) ::RemoveFromAllGroups(o);
  return 0;
}
int32_t SetName(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  if (CZNScriptObj* o = Checked(s->PopRef(), "Obj::SetName")) o->SetName(ScriptStringText(name));
  ReleaseScriptString(name);
  return 0;
}

// --- Selection ---
// Only the local machine's selection changes: the script names the player
// (1 to 16) whose machine acts.

namespace {
bool IsLocalPlayer(int32_t player) {
  const CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  // Player ids are 0-based and the script's numbers 1-based, so id 2 matches player 3. With no
  // game or no local player the answer is false.
  return local && local->ID() + 1 == player;
}
}  // namespace

int32_t Select(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  CZNScriptObj* o = CheckedAlive(s->PopRef(), "Obj::Select");
  if (o && IsLocalPlayer(player)) SelectInInput(o);
  return 0;
}
int32_t DeselectPlayer(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  // Dead objects are accepted here, though Select refuses them, so one that died while selected
  // can still be taken out.
  CZNScriptObj* o = Checked(s->PopRef(), "Obj::Deselect");
  if (o && IsLocalPlayer(player)) DeselectInInput(static_cast<uint16_t>(o->handle));
  return 0;
}
int32_t DeselectAll(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* o = Checked(s->PopRef(), "Obj::Deselect(all)");
  // No player is named, so the object leaves the local selection on whichever machine runs the
  // script.
  if (o) DeselectInInput(static_cast<uint16_t>(o->handle));
  return 0;
}
int32_t ClearSelection(ScriptStack* s, const uint8_t*) {
  if (IsLocalPlayer(s->PopInt())) ClearInputSelection();
  return 0;
}

int32_t GetSelection(ScriptStack* s, const uint8_t*) {
  std::deque<uint16_t> handles;
  const CZNBasicGame* game = GetGame();
  // Without a game or a local player an empty list is still pushed, so the script gets a list in
  // either case. The contents are this machine's selection and can differ between machines running
  // the same script.
  if (const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr) {
    local->selection.CopyHandles(&handles);
  }
  PushNewObjList(s, &handles);
  return 0;
}

// --- Debug marks ---

int32_t SetDebug(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  if (CZNScriptObj* o = Checked(s->PopRef(), "Obj::SetDebug")) o->SetDebug(on);
  return 0;
}
int32_t GetDebug(ScriptStack* s, const uint8_t*) {
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::GetDebug");
  s->PushBool(o && IsMarked(o));
  return 0;
}
int32_t ClearDebug(ScriptStack*, const uint8_t*) {
  ::ClearDebug();
  return 0;
}

int32_t PrStr(ScriptStack* s, const uint8_t*) {
  const ScriptStringId text = s->PopStr();
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::pr(str)");
  // An unmarked object prints nothing and makes no report, so print calls can stay in a script and
  // speak just for the objects being watched. The string is released either way.
  if (o && IsMarked(o)) ConsolePrint(ScriptStringText(text));
  ReleaseScriptString(text);
  return 0;
}
int32_t PrInt(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::pr(int)");
  if (o && IsMarked(o)) {
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes are
    // enough.
    char text[16];
    Format(text, sizeof text, "%d", n);
    ConsolePrint(text);
  }
  return 0;
}
int32_t PrObj(ScriptStack* s, const uint8_t*) {
  const ScriptRef value = s->PopRef();
  const CZNScriptObj* o = Checked(s->PopRef(), "Obj::pr(handle)");
  if (o && IsMarked(o)) {
    char text[48];
    // The value is printed raw, without being resolved, so a null or stale reference can be
    // inspected as well.
    Format(text, sizeof text, "(h:%d,o:%d)", static_cast<int32_t>(value.handle), value.offset);
    ConsolePrint(text);
  }
  return 0;
}

}  // namespace obj_fn

namespace query_fn {

// "=" (Query&, Query): the variable's query is released and the source's
// reference passes to the variable.
int32_t Assign(ScriptStack* s, const uint8_t*) {
  CZNAQuery* source = PopQueryValue(s);
  uint8_t* target = s->Resolve(s->PopRef(), kScriptRefSize);
  if (!target) {
    ReportScriptError("Invalid reference in assignment.");
    // The popped source carries a reference that would have passed to the variable; with nowhere
    // to store it, it is released here or it would leak.
    ReleaseQuery(source);
    return 0;
  }
  // The old query must be released before StoreRef overwrites its handle. Assigning a variable to
  // itself works because the popped source holds a reference of its own. A null source stores the
  // null handle.
  ReleaseQuery(ResolveQueryValue(target));
  StoreRef(target, ScriptRef{source ? source->handle : kScriptNullHandle, 0});
  return 0;
}

}  // namespace query_fn
