// The binary save and load streams: the persist interface over a CFile.
// Saved games, replays and network commands use this encoding, so it is also
// a wire format. Every typed call writes or reads exactly these bytes,
// little-endian, with no tags, section marks or padding:
//   handle, word 2; point 8 (x, y signed); memory: the count, raw;
//   string / C string: 4-byte length n, then n bytes, no terminator;
//   char, byte 1; float 4 (IEEE single); dword, long, int 4.
// Objects by pointer:
//   null            FF FF
//   seen before     FE FF, then its 32-bit index (first object of the stream
//                   is 0; numbering is the pre-order of first occurrences)
//   new             its 16-bit class id (class_registry.h), then its Persist.
//
// Failures are thrown as CZNPersistException: the file's own error names,
// "WRITEFAIL"/"READFAIL" for short transfers, "ALLOCFAIL", "BADPARAMS"
// (saving an unregistered class), "INVALIDFORMAT" (a back reference past the
// objects created, a length or count past the bytes that remain, a damaged
// handle list, a class id without factory: the log names the id),
// "CLASSNOTALLOWED" (refused by the load filter), "OUTOFRANGE" (objects nested
// deeper than kMaxObjectDepth), "WHATAMESS" (SetUserValue on a load stream).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "persist/persist_stream.h"
#include "persist/pointer_index.h"

// "CLASSNOTALLOWED": the load stream's class filter refused a class id.
extern const char ERR_CLASSNOTALLOWED[];

// Objects nested by pointer inside each other's Persist deeper than this are
// refused on both sides, so hostile data cannot exhaust the stack and what
// saves always loads.
constexpr uint32_t kMaxObjectDepth = 1024;

class CZNPersistStreamSave : public CZNPersistStream {
  DM_DECLARE_CLASS(CZNPersistStreamSave, CZNPersistStream)

 public:
  CZNPersistStreamSave() = default;
  // Closes as Close does; a write error there is lost (call Close first).
  ~CZNPersistStreamSave() override;

  void Attach(CFile* file, bool takeOwnership) override;
  // Opens (creates or replaces) the file through FileOpen and writes an LZIS
  // compressed file over it. Throws the open error.
  void Open(const char* name) override;
  // Flushes the file (a compressed file writes its last block and header)
  // and throws the flush's error, so a failed save is reported; deletes an
  // owned file either way. The object numbering starts again from 0.
  void Close() override;
  int32_t GetUserValue() override { return m_userValue; }
  void SetUserValue(int32_t value) override { m_userValue = value; }

  void PersistHandle(uint16_t* value, const char* tag) override;
  void PersistPoint(TPoint* value, const char* tag) override;
  void PersistMemory(void* data, uint32_t count, const char* tag) override;
  void PersistString(std::string* value, const char* tag) override;
  void PersistConstCString(const char** value, const char* tag) override;
  void PersistCString(char** value, const char* tag) override;
  void PersistChar(int8_t* value, const char* tag) override;
  void PersistByte(uint8_t* value, const char* tag) override;
  void PersistWord(uint16_t* value, const char* tag) override;
  void PersistFloat(float* value, const char* tag) override;
  void PersistDword(uint32_t* value, const char* tag) override;
  void PersistLong(int32_t* value, const char* tag) override;
  void PersistInt(int32_t* value, const char* tag) override;
  // Writes the id with PersistWord "pid" and a back reference's index with
  // PersistDword "dw", so derived streams print them.
  CZNPersistent* PersistObject(CZNPersistent* object, const char* tag,
                               uint32_t unused = 0) override;

  uint32_t GetWrittenObjectCount() const { return m_written.Size(); }

 protected:
  // One Write of the whole range; throws the error or "WRITEFAIL".
  void WriteBytes(const void* data, uint32_t count);
  // Deletes an owned file and forgets the objects written.
  void ReleaseFile();

 private:
  PointerIndex m_written;
  int32_t m_userValue = 0;
  uint32_t m_depth = 0;
};

// Which class ids a load stream may create; the network layer allows only
// command classes.
typedef bool (*PersistClassFilter)(uint16_t classId);

class CZNPersistStreamLoad : public CZNPersistStream {
  DM_DECLARE_CLASS(CZNPersistStreamLoad, CZNPersistStream)

 public:
  CZNPersistStreamLoad();
  // Closes as Close does. Objects created stay with their owners.
  ~CZNPersistStreamLoad() override;

  void Attach(CFile* file, bool takeOwnership) override;
  // Opens the file through FileOpen for reading (compressed files open
  // transparently when the compressed-file hook is installed). A value that
  // cannot be read from a file opened so is noted with the file's name
  // (NoteFileReadFailure), for the messages that must say which file failed.
  void Open(const char* name) override;
  void Close() override;
  int32_t GetUserValue() override { return m_userValue; }
  // Throws "WHATAMESS".
  void SetUserValue(int32_t value) override;

  void PersistHandle(uint16_t* value, const char* tag) override;
  void PersistPoint(TPoint* value, const char* tag) override;
  void PersistMemory(void* data, uint32_t count, const char* tag) override;
  // The text is cut at its first zero byte.
  void PersistString(std::string* value, const char* tag) override;
  void PersistConstCString(const char** value, const char* tag) override;
  void PersistCString(char** value, const char* tag) override;
  void PersistChar(int8_t* value, const char* tag) override;
  void PersistByte(uint8_t* value, const char* tag) override;
  void PersistWord(uint16_t* value, const char* tag) override;
  void PersistFloat(float* value, const char* tag) override;
  void PersistDword(uint32_t* value, const char* tag) override;
  void PersistLong(int32_t* value, const char* tag) override;
  void PersistInt(int32_t* value, const char* tag) override;
  // Ignores the pointer's old value.
  CZNPersistent* PersistObject(CZNPersistent* object, const char* tag,
                               uint32_t unused = 0) override;
  // Called at the start of every typed read; does nothing here.
  virtual void ExpectTag(const char* tag);
  void CheckCount(uint32_t count, uint32_t minBytesEach) override;

  // Null allows every registered class.
  void SetClassFilter(PersistClassFilter filter) { m_filter = filter; }

  // Loads one object by pointer. On failure (a CZNPersistException, or no
  // memory: "ALLOCFAIL") every object this stream created and that still
  // exists is destroyed, and the error name is returned (*out null); null on
  // success.
  const char* LoadObject(CZNPersistent** out, const char* tag);
  // Destroys, in creation order, every object this stream created that still
  // exists. An owner is created before the objects it owns, so it is
  // destroyed first and its parts drop out of the list as they go; a
  // destructor must not use objects it does not own. For save layers that
  // catch a failure themselves, after destroying what they hold.
  void DestroyCreatedObjects();

  uint32_t GetCreatedCount() const { return static_cast<uint32_t>(m_created.size()); }
  // The object created with that index, or null once it has been destroyed.
  CZNPersistent* GetCreatedObject(uint32_t index) const;
  // Bytes left in the file (0 without a file).
  uint32_t GetRemainingBytes();

 private:
  friend void ForgetCreatedObject(CZNPersistent* object);

  // Reads exactly count bytes or throws the error or "READFAIL".
  void ReadBytes(void* data, uint32_t count);
  uint32_t ReadLength(const char* tag);
  char* ReadNewText(const char* tag);
  CZNPersistent* CreateObject(uint16_t classId);

  std::vector<CZNPersistent*> m_created;
  PointerIndex m_createdIndex;
  std::vector<char> m_text;  // reused buffer of PersistString
  PersistClassFilter m_filter = nullptr;
  std::string m_name;  // the file given to Open; empty for an attached file
  int32_t m_userValue = 0;
  uint32_t m_depth = 0;
  CZNPersistStreamLoad* m_nextLive = nullptr;  // chain of live load streams
};

// Called by every CZNPersistent destructor: the live load streams forget the
// object, so a failed load never destroys it again.
void ForgetCreatedObject(CZNPersistent* object);
