// The inventory functions of Obj: scripts make items in an inventory, move
// them between objects and holders, drop them and look them up. Every
// function checks its arguments in a fixed order, reports the first
// failure's text through ReportScriptError and answers false (an Item: the
// null Item; an int: 0). Registered by RegisterScriptTypes.
#pragma once

class CZNScriptObj;
class ScriptHost;

void RegisterInventoryFunctions(ScriptHost* host);

// Plays the named sound at the object's position when it is near the view
// and the local player sees the object.
void PlaySoundAt(CZNScriptObj* object, const char* sound);
