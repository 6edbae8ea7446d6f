// The persist stream interface: every persistent class's Persist walks its
// fields as typed calls on a CZNPersistStream, each taking the address of the
// value first and a tag (the field's name) last. The stream decides what a
// call means: the binary save stream writes the value, the load stream reads
// it into the field, the readable copy and the dump print it.
//
// A Persist makes the same calls in the same order in both directions and
// tests `loading` only where the directions differ. Every failure is thrown as
// CZNPersistException by value; save and load entry points catch it by value
// and return its error name.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object.h"

class CFile;
class CZNPersistent;
struct TPoint;

struct CZNPersistException {
  explicit CZNPersistException(const char* name) : error(name) {}
  const char* error;  // a static error name
};

class CZNPersistStream : public virtual CObject {
  DM_DECLARE_CLASS(CZNPersistStream, CObject)

 public:
  CZNPersistStream() = default;
  CZNPersistStream(const CZNPersistStream&) = delete;
  CZNPersistStream& operator=(const CZNPersistStream&) = delete;
  ~CZNPersistStream() override = default;

  // Byte stream set-up. Attach uses a file the caller opened (the stream
  // deletes it on Close when takeOwnership is set); Open opens one by name.
  virtual void Attach(CFile* file, bool takeOwnership) = 0;
  virtual void Open(const char* name) = 0;
  virtual void Close() = 0;
  virtual int32_t GetUserValue() = 0;
  virtual void SetUserValue(int32_t value) = 0;

  virtual void PersistHandle(uint16_t* value, const char* tag) = 0;
  virtual void PersistPoint(TPoint* value, const char* tag) = 0;
  // `count` raw bytes; no length is stored.
  virtual void PersistMemory(void* data, uint32_t count, const char* tag) = 0;
  virtual void PersistString(std::string* value, const char* tag) = 0;
  // Loading stores a new text (new[] of length + 1; the caller owns it and
  // frees it with delete[]) without freeing the previous pointer.
  virtual void PersistConstCString(const char** value, const char* tag) = 0;
  virtual void PersistCString(char** value, const char* tag) = 0;
  virtual void PersistChar(int8_t* value, const char* tag) = 0;
  virtual void PersistByte(uint8_t* value, const char* tag) = 0;
  virtual void PersistWord(uint16_t* value, const char* tag) = 0;
  virtual void PersistFloat(float* value, const char* tag) = 0;
  virtual void PersistDword(uint32_t* value, const char* tag) = 0;
  virtual void PersistLong(int32_t* value, const char* tag) = 0;  // coordinates, sizes, counts
  virtual void PersistInt(int32_t* value, const char* tag) = 0;   // flags, truths, enumerations
  // An object by pointer: written once, later occurrences as back
  // references. Returns the object, which on load is the only way to obtain
  // it; the caller stores it. `unused` is read by no stream (pass 0).
  virtual CZNPersistent* PersistObject(CZNPersistent* object, const char* tag,
                                       uint32_t unused = 0) = 0;
  // An object embedded by value: its fields appear in line (calls its
  // Persist with this stream).
  virtual void PersistObjectRef(CZNPersistent& object, const char* tag);

  // Section guards' hooks (TPersistSection, TPersistXmlSection): the binary
  // streams write and read nothing; the readable copy and the dump override.
  virtual void OpenSection(const char* name, bool xmlOnly);
  virtual void CloseSection(const char* name, bool xmlOnly);

  // Guards a count or length read from outside data before it is used: on
  // the load stream, throws "INVALIDFORMAT" when count * minBytesEach exceeds
  // the bytes that remain; every other stream does nothing.
  virtual void CheckCount(uint32_t count, uint32_t minBytesEach);

  bool IsLoading() const { return loading != 0; }
  CFile* GetFile() const { return file; }

  uint32_t loading = 0;  // 1 on a load stream, 0 on every other stream

 protected:
  CFile* file = nullptr;
  uint32_t ownsFile = 0;  // delete `file` on Close
};

// Scoped section: opens in the constructor and closes in the destructor. On
// the dump stream it is an indented block, on the readable copy an element;
// the binary streams write and read nothing.
class TPersistSection {
 public:
  TPersistSection(CZNPersistStream* stream, const char* name);
  // May throw the readable copy's write error, except while unwinding.
  ~TPersistSection() noexcept(false);
  TPersistSection(const TPersistSection&) = delete;
  TPersistSection& operator=(const TPersistSection&) = delete;

 protected:
  TPersistSection(CZNPersistStream* stream, const char* name, bool xmlOnly);

 private:
  CZNPersistStream* m_stream;
  const char* m_name;
  bool m_xmlOnly;
  int m_uncaught;
};

// As TPersistSection, but only the readable copy shows it.
class TPersistXmlSection : public TPersistSection {
 public:
  TPersistXmlSection(CZNPersistStream* stream, const char* name)
      : TPersistSection(stream, name, true) {}
};

// The version of the save being loaded: the save container stores it while
// a save loads, so lower layers can choose an older form. Defaults to
// kPersistCurrentVersion, which reads every current form.
constexpr uint32_t kPersistCurrentVersion = 0xFFFFFFFF;
void SetPersistLoadVersion(uint32_t version);
uint32_t GetPersistLoadVersion();
