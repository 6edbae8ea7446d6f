#include "game/objects/unit.h"

#include "game/movement/formation.h"
#include "game/movement/path.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNUnit)

CZNUnit::CZNUnit(bool loading) {
  dwFlags |= kMapObjUnit;
  if (!loading) handle = AllocSyncHandle(this);
}

CZNUnit::~CZNUnit() {
  CZNPath* p = path;
  path = nullptr;
  delete p;
}

void CZNUnit::SetPath(CZNPath* newPath) {
  if (newPath == path) return;
  CZNPath* old = path;
  path = newPath;
  delete old;
  if (path)
    AddFlags(kMapObjWalking);
  else
    RemoveFlags(kMapObjWalking);
}

bool CZNUnit::IsInSameFormation(const CZNUnit* a, const CZNUnit* b) {
  return a && b && a->formLock && b->formLock && a->formLock->formation &&
         a->formLock->formation == b->formLock->formation;
}

int32_t CZNUnit::GetPlayerNumber() const {
  const uint32_t bits = dwFlags & 0xFFFF;
  for (int32_t i = 0; i < 16; ++i)
    if (bits & (1u << i)) return i;
  return -1;
}

void CZNUnit::DetachHero() { formLock = nullptr; }

void CZNUnit::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Unit");
  CHandleObject::Persist(stream);
  TPoint pos{x, y};
  stream->PersistPoint(&pos, "pos");
  stream->PersistDword(&dwFlags, "flags");
  stream->PersistLong(&health, "health");
  stream->PersistLong(&classRadius, "radius");
  stream->PersistLong(&walkStepLength, "steplength");
  stream->PersistLong(&stepDuration, "stepduration");
  stream->PersistDword(&unitFlags, "unitflags");
  CZNPersistent* p = PersistOwnedObject(stream, path, "path");
  if (stream->IsLoading()) {
    CZNPath* loaded = KindOf<CZNPath>(p);
    if (p && !loaded) {
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
    path = loaded;
    SetPos(pos.x, pos.y);
  }
}
