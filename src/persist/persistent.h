// Persistent bases: every class whose objects are saved, loaded, sent in
// commands or dumped derives from CZNPersistent and walks its fields in one
// Persist operation that serves both directions (persist_stream.h). Objects
// that others refer to by handle derive from CHandleObject.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class CFile;
class CZNPersistStream;

class CZNPersistent : public virtual CObject {
  DM_DECLARE_CLASS(CZNPersistent, CObject)

 public:
  CZNPersistent() = default;
  // The copy form sets up the identity only and copies nothing.
  CZNPersistent(const CZNPersistent&) : CObject() {}
  CZNPersistent& operator=(const CZNPersistent&) { return *this; }
  // Tells the live load streams that an object they created is gone, so a
  // failed load never destroys it a second time.
  ~CZNPersistent() override;

  // Saves the fields to, or loads them from, the stream; throws
  // CZNPersistException on failure.
  virtual void Persist(CZNPersistStream* stream) = 0;
};

// A persistent object with a 16-bit handle (object_handles.h). The address
// of the CHandleObject part is the address in the handle table.
class CHandleObject : public CZNPersistent {
  DM_DECLARE_CLASS(CHandleObject, CZNPersistent)

 public:
  // No handle: derived classes take one, loaded objects bind the saved one.
  CHandleObject() = default;
  CHandleObject(const CHandleObject&) = delete;
  CHandleObject& operator=(const CHandleObject&) = delete;
  // Gives the handle back (FreeHandle) when it has one.
  ~CHandleObject() override;

  // Section "HandleObject" (readable copy only), "Handle" as a word. Loading
  // first frees a handle the object holds, then binds the loaded one. When
  // another object holds that handle, the error is logged and this object
  // stays without a handle, so its destructor frees nothing it does not own.
  void Persist(CZNPersistStream* stream) override;
  // Writes "handle=%d\n" to the file with one Write; its error name or null.
  virtual const char* Dump(CFile* file);

  uint16_t handle = 0xFFFF;  // 0xFFFF: no handle
};

// Gives each object the other's handle and keeps the table consistent; when
// both lack a handle nothing changes. Null objects are ignored.
void SwapObjectHandles(CHandleObject* a, CHandleObject* b);
