/*
 * Lets scripts start, await and time the animations of map objects. Each native pops its arguments
 * last parameter first, turns the script reference into an object through Resolve, and pushes a
 * result if its signature has one. Direct starts share Start and the remaining-time questions
 * share TimeTo, while PlayAnim stores an order on the object and parks the calling script.
 */
#include "game/objects/anim_natives.h"

#include <cstdio>

#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/view/entity.h"
#include "script/script_host.h"
#include "script/script_stack.h"

namespace {

// Reports a bad reference itself and returns null, so callers test the result but add no report of
// their own.
CZNMapObj* Resolve(ScriptRef ref, const char* function) {
  CZNMapObj* o = KindOf<CZNMapObj>(ResolveScriptObject(ref));
  if (!o) {
    char text[160];
    std::snprintf(text, sizeof text, "The function '%s' called for an uninitialized or invalid object.", function);
    ReportScriptError(text);
  }
  return o;
}

// True for a script number whose animation the object's entity defines;
// otherwise the misuse is reported.
bool ValidAnim(const CZNMapObj* o, int32_t number, const char* function) {
  const CZNEntity* e = o->GetEntity();
  if (number >= 1 && number <= kMaxEntityAnims && e && e->AnimAt(number - 1)) return true;
  char text[160];
  std::snprintf(text, sizeof text, "Invalid animation number %d in function '%s'", number, function);
  ReportScriptError(text);
  return false;
}

// An object at (300, 300) told to look at (300, 300) has no direction to turn to, so its own
// position becomes kNowhere.
TPoint LookPoint(const CZNMapObj* o, const ScriptPoint& look) {
  const TPoint p{look.x, look.y};
  return p.x == o->x && p.y == o->y ? kNowhere : p;
}

int32_t PlayAnim(ScriptStack* s, const uint8_t*) {
  s->Drop(1);  // the first-call flag (no state)
  const ScriptPoint look = s->PopPoint();
  const int32_t anim = s->PopInt();
  // A map object that is no script object gives null here without a report; returning 0 lets the
  // script run on.
  CZNScriptObj* o = KindOf<CZNScriptObj>(Resolve(s->PopRef(), "Obj::PlayAnim"));
  if (!o || !ValidAnim(o, anim, "Obj::PlayAnim")) return 0;
  // The pending number stays 1-based, unlike the index Start hands to StartAnim. It is stored
  // before the animation thread can be scheduled, so the thread finds the order complete.
  o->SetPendingPlayAnim(anim, LookPoint(o, look));
  o->SetActionValue(kActionPlayAnim);
  if (o->IsAnimDone()) o->ScheduleAnimThread(1);
  return 3;
}

int32_t GetAnimTime(ScriptStack* s, const uint8_t*) {
  const int32_t anim = s->PopInt();
  CZNMapObj* o = Resolve(s->PopRef(), "Obj::GetAnimTime");
  const CZNEntity* e = o ? o->GetEntity() : nullptr;
  // A number out of range or undefined answers 0 silently, since ValidAnim and its report are not
  // used here.
  const CZNAnim* a = e && anim >= 1 && anim <= kMaxEntityAnims ? e->AnimAt(anim - 1) : nullptr;
  s->PushInt(a ? a->duration : 0);
  return 0;
}

void Start(CZNMapObj* o, int32_t anim, const ScriptPoint& look, uint32_t delay, const char* function) {
  if (!o || !ValidAnim(o, anim, function)) return;
  CZNScriptObj* so = KindOf<CZNScriptObj>(o);
  if (so) so->SetActionValue(kActionNone);
  // An animation already done is closed through OnAnimEnd before StartAnim replaces it.
  if (o->IsAnimDone()) o->OnAnimEnd();
  o->StartAnim(anim - 1, kNowhere, LookPoint(o, look), delay, 0);
}

int32_t StartAnimNow(ScriptStack* s, const uint8_t*) {
  const ScriptPoint look = s->PopPoint();
  const int32_t anim = s->PopInt();
  Start(Resolve(s->PopRef(), "Obj::StartAnim"), anim, look, 0, "Obj::StartAnim");
  return 0;
}

int32_t StartDelayedAnim(ScriptStack* s, const uint8_t*) {
  const int32_t delay = s->PopInt();
  const ScriptPoint look = s->PopPoint();
  const int32_t anim = s->PopInt();
  Start(Resolve(s->PopRef(), "Obj::StartDelayedAnim"), anim, look, static_cast<uint32_t>(delay),
        "Obj::StartDelayedAnim");
  return 0;
}

// Game time until the action moment (or the end) of the running animation.
int32_t TimeTo(ScriptStack* s, bool toEnd, const char* function) {
  CZNMapObj* o = Resolve(s->PopRef(), function);
  int32_t result = 0;
  if (o) {
    if (o->GetTargetAnim() < 0) {
      ReportScriptError("Function called with no animation playing");
    } else {
      TAnimTiming t;
      o->GetAnimTiming(&t);
      const uint32_t target = toEnd ? t.end : t.action;
      const uint32_t now = o->GetNow();
      // Comparing first keeps the unsigned difference from wrapping: with an end of 1401, time
      // 1000 gives 401 and time 1500 gives 0.
      result = now < target ? static_cast<int32_t>(target - now) : 0;
    }
  }
  // Pushed on the error paths too, because the script expects an int back.
  s->PushInt(result);
  return 0;
}

int32_t TimeToActionMoment(ScriptStack* s, const uint8_t*) { return TimeTo(s, false, "Obj::TimeToActionMoment"); }
int32_t TimeToAnimFinish(ScriptStack* s, const uint8_t*) { return TimeTo(s, true, "Obj::TimeToAnimFinish"); }

int32_t GetAnim(ScriptStack* s, const uint8_t*) {
  CZNMapObj* o = Resolve(s->PopRef(), "Obj::GetAnim");
  s->PushInt(o && o->GetTargetAnim() >= 0 ? o->GetTargetAnim() + 1 : 0);
  return 0;
}

}  // namespace

// Parameter lists run opposite to the pops in the natives, so the two must change together.
void RegisterObjAnimFunctions(ScriptHost* h) {
  const uint16_t obj = kScriptTypeObj;
  h->RegisterLatentFunction(PlayAnim, "Obj::PlayAnim", 0, kScriptVoid, {obj, kScriptInt, kScriptPoint});
  h->RegisterFunction(GetAnimTime, "Obj::GetAnimTime", kScriptInt, {obj, kScriptInt});
  h->RegisterFunction(StartAnimNow, "Obj::StartAnim", kScriptVoid, {obj, kScriptInt, kScriptPoint});
  h->RegisterFunction(StartDelayedAnim, "Obj::StartDelayedAnim", kScriptVoid,
                      {obj, kScriptInt, kScriptPoint, kScriptInt});
  h->RegisterFunction(TimeToActionMoment, "Obj::TimeToActionMoment", kScriptInt, {obj});
  h->RegisterFunction(TimeToAnimFinish, "Obj::TimeToAnimFinish", kScriptInt, {obj});
  h->RegisterFunction(GetAnim, "Obj::GetAnim", kScriptInt, {obj});
}
