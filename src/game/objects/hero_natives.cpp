// The `Hero` script functions: the army's march through the hero's
// formation (FormSetupAndMoveTo, then FormKeepMoving until the march ends),
// the army list and its questions, the formation's shape, the last attack,
// and the draw of a free hero class. An invalid hero is reported with the
// function's name and gives the function's default.
#include <cstdio>
#include <string>

#include "foundation/debug_log.h"
#include "game/movement/formation.h"
#include "game/movement/formation_class.h"
#include "game/movement/path_retry.h"
#include "game/objects/hero.h"
#include "game/objects/holder.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

using unit_natives::ReportInvalid;
using unit_natives::StartStepping;

namespace {

// Reads the hero reference where it lies on the script stack and leaves the stack pointer alone,
// so a latent function that has to wait still finds its arguments on the next call. Gives null for
// an invalid reference or an object that is not a hero.
CZNHero* HeroAt(const uint8_t* p) { return KindOf<CZNHero>(ResolveScriptObject(LoadRef(p))); }

// Takes the reference off the stack even when it names no hero, so the caller may push its result
// or return without clearing anything. A null function name suppresses the report.
CZNHero* PopHero(ScriptStack* s, const char* function) {
  CZNHero* h = KindOf<CZNHero>(ResolveScriptObject(s->PopRef()));
  if (!h && function) ReportInvalid(function);
  return h;
}

// Only for the trace text: a null unit or a unit without a class gives "", so the result can go
// straight to %s. The pointer belongs to the class's id and is not to be kept.
const char* HeroNativesClassIdOf(const CZNUnit* u) {
  const CZNScriptClass* c = u ? u->GetScriptClass() : nullptr;
  return c ? c->GetId().c_str() : "";
}

// A hero inside a holder leaves it toward pt first: the wait in ms (100
// inside a ship, which only the ship lets go), 0 once it is out.
int32_t LeaveHolderFirst(CZNHero* h, const TPoint& pt) {
  // 0xFFFF is the handle that names no holder, so a hero on the map goes on without a wait.
  if (h->holder == 0xFFFF) return 0;
  const auto* holder = KindOf<CZNHolder>(GetObjectByHandle(h->holder));
  if (holder && holder->GetOwner()) return 100;
  return h->LeaveHolder(pt);
}

// The march's start once the formation has a route: the hero follows its
// own slot, the first sample is laid and the hero steps.
void StartMarch(CZNHero* h) {
  // The callers come here only after the formation accepted a destination, so heroFormation is not
  // null. The path goes to the hero and is tied to the formation before stepping starts.
  auto* path = new CZNPathRetry(h);
  h->SetPath(path);
  path->FollowFormation(h->heroFormation);
  h->heroFormation->CreateNextSample();
  StartStepping(h);
}

// Hero::FormKeepMoving (latent, no state): hero, interval.
int32_t FormKeepMoving(ScriptStack* s, const uint8_t*) {
  // Layout below the stack pointer: the hero reference (6 bytes) at p - 11, the interval (4) at p
  // - 5 and the first-call flag (1) at p - 1.
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  const int32_t interval = static_cast<int32_t>(GetLE32(p - 5));
  uint8_t* base = p - 11;
  CZNHero* h = HeroAt(base);
  if (!h) {
    s->sp = base;
    ReportInvalid("Hero::FormKeepMoving");
    return 0;
  }
  // The first call returns without moving the stack pointer, so hero and interval are still there
  // when the function is called again after `interval` ms. kUnitKeepPath stays set just for that
  // wait.
  if (first) {
    if (h->heroFormation) h->heroFormation->UpdateMove();
    StartStepping(h);
    h->SetUnitFlags(kUnitKeepPath, true);
    return unit_natives::Retry(interval);
  }
  auto* path = KindOf<CZNPathRetry>(h->GetPath());
  // An unfinished path stays with the hero, so the next FormKeepMoving of the script goes on with
  // it; only a path at its destination is dropped.
  if (path && path->IsAtDest()) h->SetPath(nullptr);
  h->SetUnitFlags(kUnitKeepPath, false);
  s->sp = base;
  return 0;
}

// Hero::FormSetupAndMoveTo (latent, no state): hero, point, range,
// minrange, flag.
int32_t FormSetupAndMoveToPoint(ScriptStack* s, const uint8_t*) {
  // 24 bytes of arguments: hero 0..5, point 6..13, range 14..17, minrange 18..21, flag 22, and the
  // first-call flag at 23, which is not read because every call does the same work.
  uint8_t* base = s->sp - 24;
  CZNHero* h = HeroAt(base);
  const TPoint pt{static_cast<int32_t>(GetLE32(base + 6)), static_cast<int32_t>(GetLE32(base + 10))};
  const int32_t range = static_cast<int32_t>(GetLE32(base + 14));
  const int32_t minrange = static_cast<int32_t>(GetLE32(base + 18));
  const int32_t flag = base[22];
  if (!h) {
    s->sp = base;
    ReportInvalid("FormSetupAndMoveTo(point)");
    return 0;
  }
  // Must stay before the stack pointer is reset: a retry runs the function from its start and
  // reads the same arguments again. Once the wait is 0 the arguments are dropped and the function
  // ends in this call.
  if (const int32_t wait = LeaveHolderFirst(h, pt)) return unit_natives::Retry(wait);
  s->sp = base;
  CDebugLog* log = h->TraceLog();
  if (log) {
    log->Printf("scHeroFormSetupAndMoveTo: %u(%s) - pt: %d,%d  range: %d  minrange: %d\n", uint32_t(h->handle),
                HeroNativesClassIdOf(h), pt.x, pt.y, range, minrange);
    const TPoint exact = h->GetSmoothPos();
    log->Printf("Hero now at - pt: %d,%d  exact pt: %d, %d\n", h->x, h->y, exact.x, exact.y);
  }
  // The old path goes before the formation is asked for a new destination, so when ChangeDest
  // refuses, the hero is left without a path.
  h->SetPath(nullptr);
  if (h->heroFormation && h->heroFormation->ChangeDest(pt.x, pt.y, range, minrange, flag)) {
    StartMarch(h);
  } else if (log) {
    log->Printf("unable to change dest\n");
  }
  return 0;
}

// Hero::FormSetupAndMoveTo (latent, no state): hero, target, range,
// minrange, flag.
int32_t FormSetupAndMoveToObject(ScriptStack* s, const uint8_t*) {
  // 22 bytes of arguments: hero 0..5, target 6..11, range 12..15, minrange 16..19, flag 20,
  // first-call flag 21.
  uint8_t* base = s->sp - 22;
  CZNHero* h = HeroAt(base);
  auto* target = KindOf<CZNScriptObj>(ResolveScriptObject(LoadRef(base + 6)));
  const int32_t range = static_cast<int32_t>(GetLE32(base + 12));
  const int32_t minrange = static_cast<int32_t>(GetLE32(base + 16));
  const int32_t flag = base[20];
  if (!h) {
    s->sp = base;
    ReportInvalid("FormSetupAndMoveTo(object)");
    return 0;
  }
  if (!target) {
    s->sp = base;
    ReportScriptError("Parameter #3 in function 'FormSetupAndMoveTo(Object)' is uninitialized or invalid object.");
    return 0;
  }
  // The target's position is read anew on every retry, so a hero that waits to get out heads for
  // where the target is by then.
  if (const int32_t wait = LeaveHolderFirst(h, target->GetPos())) return unit_natives::Retry(wait);
  s->sp = base;
  h->SetPath(nullptr);
  CZNFormObj* f = h->heroFormation;
  if (!f) return 0;
  int32_t ok = 0;
  if (auto* tu = KindOf<CZNUnit>(target)) {
    ok = f->ChangeDestObj(tu, range, minrange, flag);
  } else {
    const CZNScriptClass* c = target->GetScriptClass();
    const int32_t radius = c ? c->GetInt(kClassPropRadius) : 0;
    // A target that is not a unit has no formation to meet, so both distances count from the rims:
    // with a formation radius of 200, a class radius of 50 and a range of 100, r is 250 and
    // ChangeDest gets 350 and 250. An unset or missing class radius counts as 0, and the 64-bit
    // sums cannot overflow.
    const int64_t r = int64_t(f->GetRadius()) + (radius == CZNScriptClass::kUnsetInt ? 0 : radius);
    const TPoint at = target->GetPos();
    ok = f->ChangeDest(at.x, at.y, static_cast<int32_t>(r + range), static_cast<int32_t>(r), flag);
  }
  if (ok) StartMarch(h);
  return 0;
}

// With the clock at 5000 and the last attack at 4200 the result is 800. The subtraction is
// unsigned, so it also holds when the clock wraps. A lastattack still at its initial 0 gives the
// whole clock, which is also the answer for an invalid hero.
int32_t TimePastLastAttack(ScriptStack* s, const uint8_t*) {
  const CZNHero* h = PopHero(s, "Hero::TimePastLastAttack");
  CZNBasicGame* game = GetGame();
  // The hero's clock is the one its attacks were stamped with.
  const uint32_t now = h ? h->GetNow() : game ? game->GetGameTimeValue() : 0;
  s->PushInt(h ? static_cast<int32_t>(now - uint32_t(h->lastattack)) : static_cast<int32_t>(now));
  return 0;
}

// lastattacker starts as 0xFFFF, so a hero without a recorded attack hands the script a reference
// that names nobody.
int32_t LastAttacker(ScriptStack* s, const uint8_t*) {
  const CZNHero* h = PopHero(s, "Hero::LastAttacker");
  s->PushRef(ScriptRef{h ? h->lastattacker : kScriptNullHandle, 0});
  return 0;
}

// An invalid hero still yields a list, a new empty one, so the script can use the result without a
// check of its own.
int32_t Army(ScriptStack* s, const uint8_t*) {
  CZNHero* h = PopHero(s, "Hero::army");
  if (!h) {
    PushNewObjList(s);
    return 0;
  }
  // The live list {hero, field 1}: with the hero gone it reads as empty.
  h->army.refcount += 1;
  StoreRef(s->sp, ScriptRef{h->handle, 1});
  PutLE32(s->sp + 6, 0);
  // The value takes 6 bytes of reference and 4 zero bytes, followed by the link record that Link
  // fills in for the list type. The reference count raised above stands for this stack value.
  s->sp += 10 + kScriptLinkSize;
  s->Link(s->sp - kScriptLinkSize, kScriptTypeObjList);
  return 0;
}

// An invalid hero counts as full, so a script that asks before sending a unit is told there is no
// room.
int32_t IsHeroArmyFull(ScriptStack* s, const uint8_t*) {
  const CZNHero* h = PopHero(s, "Hero::IsHeroArmyFull");
  s->PushBool(h ? h->IsArmyFull() : true);
  return 0;
}

int32_t FormRadius(ScriptStack* s, const uint8_t*) {
  const CZNHero* h = PopHero(s, "Hero::FormRadius");
  s->PushInt(h && h->heroFormation ? h->heroFormation->GetRadius() : 0);
  return 0;
}

// Measures the formation's sample path, not the path of the hero itself. No formation and no
// sample path both read as 0, the same as nothing left to go.
int32_t FormPathLeft(ScriptStack* s, const uint8_t*) {
  const CZNHero* h = PopHero(s, "Hero::FormPathLeft");
  CZNPathRetry* path = h && h->heroFormation ? h->heroFormation->samplePath : nullptr;
  s->PushInt(path ? path->GetRemaining() : 0);
  return 0;
}

int32_t HasArmy(ScriptStack* s, const uint8_t*) {
  const CZNHero* h = PopHero(s, "Hero::HasArmy");
  s->PushBool(h && h->ArmySize() > 0);
  return 0;
}

// Arguments come off in reverse order, the name before the hero. The name is copied before its id
// is released, since the text may go with it. The hero is checked before the name, so a call with
// both wrong makes one report.
int32_t SetFormation(ScriptStack* s, const uint8_t*) {
  const ScriptStringId id = s->PopStr();
  const char* text = ScriptStringText(id);
  const std::string name = text ? text : "";
  ReleaseScriptString(id);
  CZNHero* h = PopHero(s, "Hero::SetFormation");
  if (!h) return 0;
  if (!g_formationClasses || !g_formationClasses->Find(name.c_str())) {
    ReportScriptError("Hero::SetFormation - unknown formation name, check the spelling");
    return 0;
  }
  if (h->heroFormation) h->heroFormation->SetShapeClass(name.c_str());
  return 0;
}

int32_t DetachArmy(ScriptStack* s, const uint8_t*) {
  if (CZNHero* h = PopHero(s, "Hero::DetachArmy")) h->DetachAll();
  return 0;
}

// The player is the last parameter and so comes off first. When no class can be drawn the script
// gets an empty string.
int32_t RandomHeroClass(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const ScriptStringId id = s->PopStr();
  const char* text = ScriptStringText(id);
  const std::string base = text ? text : "";
  ReleaseScriptString(id);
  const std::string cls = GetRandomHeroClass(base.c_str(), player);
  s->PushStr(MakeScriptString(cls.c_str(), static_cast<uint32_t>(cls.size())));
  return 0;
}

int32_t CancelArmyBoard(ScriptStack* s, const uint8_t*) {
  if (CZNHero* h = PopHero(s, "Hero::CancelArmyBoard")) h->CancelArmyBoard();
  return 0;
}

}  // namespace

int32_t HeroIsArmyOutsideNative(ScriptStack* s, const uint8_t*) {
  const CZNHero* h = PopHero(s, "Hero::IsArmyOutside");
  s->PushBool(h ? h->IsArmyOutside() : false);
  return 0;
}

// The parameter lists must match what the handlers read from the stack, in order and size.
// FormSetupAndMoveTo is registered twice under one name; the second parameter, a point or an
// object, tells the two apart.
int32_t RegisterHeroScriptFunctions(ScriptHost* host) {
  const uint16_t H = kScriptTypeHero, O = kScriptTypeObj, I = kScriptInt, B = kScriptBool, S = kScriptStr,
                 P = kScriptPoint, V = kScriptVoid;
  host->RegisterLatentFunction(FormKeepMoving, "Hero::FormKeepMoving", 0, V, {H, I});
  host->RegisterLatentFunction(FormSetupAndMoveToPoint, "Hero::FormSetupAndMoveTo", 0, V, {H, P, I, I, B});
  host->RegisterLatentFunction(FormSetupAndMoveToObject, "Hero::FormSetupAndMoveTo", 0, V, {H, O, I, I, B});
  host->RegisterFunction(TimePastLastAttack, "Hero::TimePastLastAttack", I, {H});
  host->RegisterFunction(LastAttacker, "Hero::LastAttacker", O, {H});
  host->RegisterFunction(Army, "Hero::army", kScriptTypeObjList, {H});
  host->RegisterFunction(IsHeroArmyFull, "Hero::IsHeroArmyFull", B, {H});
  host->RegisterFunction(FormRadius, "Hero::FormRadius", I, {H});
  host->RegisterFunction(FormPathLeft, "Hero::FormPathLeft", I, {H});
  host->RegisterFunction(HasArmy, "Hero::HasArmy", B, {H});
  host->RegisterFunction(SetFormation, "Hero::SetFormation", V, {H, S});
  host->RegisterFunction(DetachArmy, "Hero::DetachArmy", V, {H});
  host->RegisterFunction(RandomHeroClass, "GetRandomHeroClass", S, {S, I});
  host->RegisterFunction(CancelArmyBoard, "Hero::CancelArmyBoard", V, {H});
  return 0;
}
