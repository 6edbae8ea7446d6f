// The store bin: one global list of object handles, the script objects set
// aside (the placeholders an adventure's party leaves on a map it quits,
// objects scripts keep). The bin holds no reference: entries of objects that
// died or vanished stay until a sweep (after an addition that leaves more
// than 32 entries, and before every save) drops them. The map's teardown
// deletes every object still named by the bin; the game state saves and
// loads the bin with its objects (section "ScriptObjStoreBin").
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class CZNMapObj;
class CZNScriptObj;
class CZNPersistStream;
struct ScriptStack;

namespace ScriptObjStoreBin {

// Enters the object's handle unless present, then sweeps above 32 entries.
// A null object adds nothing.
void Add(CZNScriptObj* object);
// Erases the handle when present (later entries keep their order).
void Remove(CZNScriptObj* object);
void RemoveHandle(uint16_t handle);
bool Contains(uint16_t handle);
// The kept object whose registered name is `name` (first such entry), else
// the last kept object of p's script class, else null. Entries of vanished
// objects are skipped.
CZNScriptObj* FindMatch(const CZNMapObj* p, const std::string& name);
// Drops entries naming no object or a dead one.
void Sweep();
// Deletes every object an entry names, then empties the bin.
void DeleteAll();
// Sweep, section "ScriptObjStoreBin" ("count", one "list" handle per entry),
// then each entry's object as the pointer "store_bin_obj". Loading empties
// the bin first and keeps the handles the loaded objects carry; an object
// that is no script object throws "INVALIDFORMAT".
void Persist(CZNPersistStream* stream);
// "\nStore bin contents:\n" and a line per entry into the debug trace.
void Dump();
const std::deque<uint16_t>& Entries();

}  // namespace ScriptObjStoreBin

// Script handlers of Obj::AddToStoreBin and Obj::RemoveFromStoreBin.
int32_t ScriptAddToStoreBin(ScriptStack* s, const uint8_t* arg);
int32_t ScriptRemoveFromStoreBin(ScriptStack* s, const uint8_t* arg);
