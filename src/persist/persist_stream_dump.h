// The dump stream: turns one object's Persist calls into an indented text
// listing of its fields, one line per value, appended to a text the caller
// owns (the object window of the script console shows it).
//
// Every line is written as a line feed, the indent (two blanks per open
// section) and "tag: value"; so a dump begins with a line feed. The dump is
// shallow: objects referred to or embedded are named in one line each
// ("(CZNPersistent*)" or "(Persistent&)", followed by "handle N" for handle
// objects) and not listed. Sections (TPersistSection) open "name {" blocks;
// readable-copy-only sections (TPersistXmlSection) leave no trace.
//
// A line longer than kLineSize - 1 bytes is cut. The stream never throws.
#pragma once

#include <cstdint>
#include <string>

#include "persist/persist_stream.h"

class CZNPersistStreamDump : public CZNPersistStream {
  DM_DECLARE_CLASS(CZNPersistStreamDump, CZNPersistStream)

 public:
  static constexpr uint32_t kLineSize = 4096;

  // Appends to *output, which must outlive the stream.
  explicit CZNPersistStreamDump(std::string* output);
  ~CZNPersistStreamDump() override = default;

  // The byte-stream operations do nothing; the user value reads -1.
  void Attach(CFile* file, bool takeOwnership) override;
  void Open(const char* name) override;
  void Close() override;
  int32_t GetUserValue() override { return -1; }
  void SetUserValue(int32_t value) override;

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
  // Names the object without listing it; returns it.
  CZNPersistent* PersistObject(CZNPersistent* object, const char* tag, uint32_t unused = 0) override;
  void PersistObjectRef(CZNPersistent& object, const char* tag) override;

  void OpenSection(const char* name, bool xmlOnly) override;
  void CloseSection(const char* name, bool xmlOnly) override;

  const std::string& Indent() const { return m_indent; }

 private:
  void AppendLine(const char* text, uint32_t length);
  void Number(int64_t value, const char* tag);
  void NameObject(CZNPersistent* object, const char* kindText, const char* tag);

  std::string* m_output;
  std::string m_indent;
};
