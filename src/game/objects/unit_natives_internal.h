// The handlers of the `Unit` natives kept in the two companion files of
// unit_natives.cpp (walking, fighting), and the helpers the three share.
// The registration itself, in the one fixed order, is in unit_natives.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNScriptObj;
class CZNUnit;
struct ScriptStack;

namespace unit_natives {

// "The function '%s' called for an uninitialized or invalid object."
void ReportInvalid(const char* function);
// "The function '%s' called for a dead object"
void ReportDead(const char* function);
// "Parameter #1 in function '%s' is uninitialized or invalid object."
void ReportParam(const char* function);
// The unit or object of the 6-byte reference at p (null when none).
CZNUnit* UnitAt(const uint8_t* p);
CZNScriptObj* ObjAt(const uint8_t* p);
// Ends a latent call: the stack top goes back to its first argument and the
// result is pushed.
int32_t Done(ScriptStack* s, uint8_t* base, bool result);
// A latent call that is not done: it runs again after ms.
int32_t Retry(int32_t ms);
int32_t SyncDraw(int32_t a, int32_t b);
void PushObj(ScriptStack* s, const CZNScriptObj* o);
// Starts the walk steps: moving, with the first step at once when the unit
// stands.
void StartStepping(CZNUnit* u);

typedef int32_t Handler(ScriptStack* s, const uint8_t* data);

// unit_natives_walk.cpp
Handler GotoPoint, GotoEnter, GotoObject, GotoAttack, Stop, Idle, Taunt, FormAcceptMove, FormKeepMoving,
    PathToPoint, PathToObject, GetUnexploredPoint;

// unit_natives_fight.cpp
// The script objects the target searches visit in a circle, in their
// order: the objects of slot_circle::ForEach's walk with dwFlags meeting
// `mask` that are script objects.
void ScriptObjsInCircle(TPoint centre, int32_t radius, uint32_t mask, std::vector<CZNScriptObj*>* out);
Handler TrainAttack, BestTrainingTarget, Attack, AttackEveryone, BestTargetInSquadSight,
    BestTargetInSquadSightOfClass, BestTargetForPos, BestTargetInRange, EnemiesInSight;

}  // namespace unit_natives
