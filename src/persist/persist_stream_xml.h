// The readable copy: a save stream that writes the same Persist calls as
// line-oriented text in an XML-like form, for inspecting a game state by eye.
// Nothing reads it back.
//
// Every typed call writes one line "<tag>value</tag>" ending in a line feed
// (a null tag prints as "nulltag"); section guards write "<name>" and
// "</name>" lines ending in CR LF. Texts are written as they are, without
// escaping, and lines are not indented. Memory blocks write nothing. Object
// pointers come out through the binary save stream's encoding as "pid" and
// "dw" lines: 65535 for null, 65534 and the index for an object written
// before, else the class id followed by the object's own lines.
//
// A line longer than kLineSize - 1 bytes is cut. Write errors are thrown as
// CZNPersistException, like every save stream's.
#pragma once

#include <cstdint>

#include "persist/persist_stream_binary.h"

class CZNPersistStreamSaveXML : public CZNPersistStreamSave {
  DM_DECLARE_CLASS(CZNPersistStreamSaveXML, CZNPersistStreamSave)

 public:
  static constexpr uint32_t kLineSize = 32768;

  CZNPersistStreamSaveXML() = default;
  ~CZNPersistStreamSaveXML() override = default;

  // Does nothing: the copy writes only into the file it opens itself.
  void Attach(CFile* file, bool takeOwnership) override;
  // Opens (creates or replaces) name + ".debug.xml" through FileOpen,
  // uncompressed. Throws the open error.
  void Open(const char* name) override;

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

  void OpenSection(const char* name, bool xmlOnly) override;
  void CloseSection(const char* name, bool xmlOnly) override;

 private:
  void WriteLine(const char* text, uint32_t length);
  void WriteNumber(int64_t value, const char* tag);
};
