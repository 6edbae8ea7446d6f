/*
 * Keeps each object's handle field in step with the handle table through saving, loading, swapping
 * and destruction. The destructor trusts the field, so Persist sets it only after BindHandle has
 * succeeded.
 */
#include "persist/persistent.h"

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"

DM_DEFINE_CLASS(CZNPersistent)
DM_DEFINE_CLASS(CHandleObject)

CZNPersistent::~CZNPersistent() { ForgetCreatedObject(this); }

CHandleObject::~CHandleObject() {
  if (handle != kNoHandle) FreeHandle(handle);
}

void CHandleObject::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "HandleObject");
  if (!stream->IsLoading()) {
    stream->PersistWord(&handle, "Handle");
    return;
  }
  if (handle != kNoHandle) {
    FreeHandle(handle);
    handle = kNoHandle;
  }
  // Read into a local, so a read that throws or a bind that fails leaves the field at kNoHandle.
  uint16_t loaded = kNoHandle;
  stream->PersistWord(&loaded, "Handle");
  if (loaded == kNoHandle) return;
  // An entry held by another object stays with it: this object then owns no
  // handle, so its destructor cannot free the other object's entry.
  if (const char* err = BindHandle(this, loaded)) {
    GetLog()->Error("CHandleObject::Persist: handle %d: %s", loaded, err);
    return;
  }
  handle = loaded;
}

const char* CHandleObject::Dump(CFile* file) {
  char text[2048];
  const uint32_t length = Format(text, sizeof text, "handle=%d\n", handle);
  return file->Write(text, length, nullptr);
}

void SwapObjectHandles(CHandleObject* a, CHandleObject* b) {
  if (!a || !b) return;
  const uint16_t ha = a->handle;
  const uint16_t hb = b->handle;
  if (ha == kNoHandle && hb == kNoHandle) return;
  // Only b has a handle: its entry is freed first so that it can be bound to a.
  if (ha == kNoHandle) {
    FreeHandle(hb);
    BindHandle(a, hb);
  } else if (hb == kNoHandle) {
    FreeHandle(ha);
    BindHandle(b, ha);
  } else {
    SwapHandles(ha, hb);
  }
  // Serves all three cases: with a at kNoHandle and b at 5, a ends with 5 and b with kNoHandle.
  a->handle = hb;
  b->handle = ha;
}
