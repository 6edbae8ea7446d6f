/*
 * Creates, saves and removes the map object that occupies a route's end point. The constructor
 * sets flag and position before calling Init, and the destructor detaches the lock from the path
 * holding it.
 */
#include "game/movement/dest_lock.h"

#include "foundation/format.h"
#include "game/map/class_props.h"
#include "game/movement/path_retry.h"
#include "game/objects/unit.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNDestLock)

namespace {
CZNScriptClass* DestLockClass() { return FindScriptClass("DestLock"); }
}  // namespace

CZNDestLock::CZNDestLock(const TPoint& at, CZNUnit* lockOwner)
    : CZNMapObj(DestLockClass(), true, true, nullptr), owner(lockOwner) {
  SetFlagWord(kMapObjDestLock);  // bit 31 (a new object) cleared
  SetPos(at, false, false);
  Init();
}

CZNDestLock::~CZNDestLock() {
  // The path may hold a different lock by now, so only a pointer to this one is cleared.
  if (holder && holder->lock == this) holder->lock = nullptr;
}

void CZNDestLock::Persist(CZNPersistStream* stream) {
  CZNMapObj::Persist(stream);
  CZNPersistent* o = stream->PersistObject(owner, "owner");
  if (stream->IsLoading()) {
    owner = KindOf<CZNUnit>(o);
    // A null reference is a valid ownerless lock; an object of another class is refused.
    if (o && !owner) throw CZNPersistException(ERR_INVALIDFORMAT);
    // Gives loaded flags the same two bits the constructor ensures.
    SetFlagWord((dwFlags | kMapObjDestLock) & ~kMapObjNew);
  }
  stream->PersistLong(&radius, "radius");
}

std::string CZNDestLock::DumpText() const {
  char text[48];
  const uint32_t n = Format(text, sizeof text, "Owner unit = %d\n", owner ? int32_t(owner->handle) : 0);
  return CZNMapObj::DumpText() + std::string(text, n);
}
