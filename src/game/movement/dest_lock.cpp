#include "game/movement/dest_lock.h"

#include "foundation/file.h"
#include "foundation/format.h"
#include "game/movement/path_retry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNDestLock)

CZNDestLock::CZNDestLock() { dwFlags = kMapObjDestLock; }

CZNDestLock::CZNDestLock(const TPoint& at, CZNUnit* lockOwner) : owner(lockOwner) {
  handle = AllocSyncHandle(this);
  dwFlags = kMapObjDestLock & ~0x80000000u;
  SetPos(at.x, at.y);
}

CZNDestLock::~CZNDestLock() {
  if (holder && holder->lock == this) holder->lock = nullptr;
}

void CZNDestLock::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "ZNDestLock");
  {
    TPersistSection mapObj(stream, "MapObj");
    CHandleObject::Persist(stream);
    TPoint pos{x, y};
    stream->PersistPoint(&pos, "pos");
    stream->PersistDword(&dwFlags, "flags");
    if (stream->IsLoading()) {
      dwFlags = (dwFlags | kMapObjDestLock) & ~0x80000000u;
      SetPos(pos.x, pos.y);
    }
  }
  CZNPersistent* o = stream->PersistObject(owner, "owner");
  if (stream->IsLoading()) {
    owner = KindOf<CZNUnit>(o);
    if (o && !owner) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  stream->PersistLong(&radius, "radius");
}

const char* CZNDestLock::Dump(CFile* file) {
  if (const char* err = CHandleObject::Dump(file)) return err;
  char text[48];
  const uint32_t n = Format(text, sizeof text, "Owner unit = %d\n", owner ? int32_t(owner->handle) : 0);
  return file->Write(text, n, nullptr);
}
