// The seven animation functions of the script type Obj (PlayAnim,
// GetAnimTime, StartAnim, StartDelayedAnim, TimeToActionMoment,
// TimeToAnimFinish, GetAnim). Script animation numbers are 1-based: number
// n is entity animation n - 1. A number outside 1 to 28, or of an
// animation the object's entity does not define, is reported
// (ReportScriptError) and the call does nothing; "Obj::PlayAnim" then goes
// on without parking its script.
#pragma once

#include <cstdint>

class ScriptHost;

// Registers the seven functions in their fixed order (the object types'
// registration calls it at its step for map object animations).
void RegisterObjAnimFunctions(ScriptHost* host);
