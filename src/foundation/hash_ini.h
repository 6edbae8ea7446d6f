// Ini files held in memory: sections and keys in file order with their
// comments, plus hash indexes for lookup by name.
//
// File form (what Load reads and Save writes):
//   [name] ;comment        a section header (the comment part is optional)
//   name=value ;comment    a key; blanks and tabs around name and value are trimmed
//   ;comment               a comment line, kept in its section's key list
// Lines before the first section header and blank lines are dropped. Save
// writes each section, its keys and an empty line, with CR LF line ends.
//
// Lookups ignore ASCII letter case (other bytes compare exactly) and find
// the section or key read or added last when names repeat; iteration in file
// order shows everything, comment lines and repeated names included.
//
// Texts are zero-terminated 8-bit texts. Pointers returned by getters and
// iterators stay valid until that key or section is changed or removed, the
// content is cleared or reloaded, or the instance is destroyed.
//
// Error names: "BADPARAMS", "NOTFOUND", "INVALIDFORMAT", "ALLOCFAIL", the
// generic failure ERR_UNKNOWN, and the file layer's errors from Load/Save.
#pragma once

#include <cstdint>

#include "foundation/hash_table.h"
#include "foundation/object.h"

class CFile;
class CPtrPool;
struct IniSection;
struct IniKey;

// The error-name group of CHashIni (the operations report only the shared
// names listed above).
#define DM_HASHINI_ERRORS(X) X(HASHINI) X(BADFILE) X(NOTINLIST)
#define DM_DECLARE_ERROR(name) extern const char ERR_##name[];
DM_HASHINI_ERRORS(DM_DECLARE_ERROR)
#undef DM_DECLARE_ERROR

// Case-folded name hash shared by both indexes: letters a-z fold to upper
// case, every byte is taken as a signed 8-bit value.
uint32_t IniNameHash(const char* text);

class CHashIni : public CObject {
  DM_DECLARE_CLASS(CHashIni, CObject)

 public:
  // Every record is allocated from `allocator` (the program-wide allocator
  // when null); with `ownsAllocator` the destructor deletes it. Bucket
  // counts below 1 count as 1.
  CHashIni(uint32_t sectionBuckets, uint32_t keyBuckets, CPtrPool* allocator, bool ownsAllocator);
  ~CHashIni() override;
  CHashIni(const CHashIni&) = delete;
  CHashIni& operator=(const CHashIni&) = delete;

  // Opens `path` through FileOpen (read, shared) and loads it. When the open
  // fails its error is returned and the content stays as it was.
  const char* Load(const char* path);
  // Replaces the whole content with the file's. "BADPARAMS" for a null file
  // (the content is then removed); a read error or "ALLOCFAIL" leaves the
  // content empty.
  const char* LoadFromFile(CFile* file);
  // Writes the content to a temporary file beside `path`, flushes it and
  // renames it over `path`. On any failure the old file is left as it was
  // and the error returned.
  const char* Save(const char* path);
  // Writes the content to `file` at its position. "BADPARAMS" for a null
  // file; otherwise the first write error, or null.
  const char* SaveToFile(CFile* file);
  // Removes every section and key.
  void Clear();

  // The section last read or added under `name`, or null.
  IniSection* FindSection(const char* name);
  // Appends a new section with an empty comment before `before` (at the end
  // when null). Null when the record cannot be allocated.
  IniSection* AddSection(const char* name, IniSection* before);
  // Adds a key (an empty `keyName` makes a comment line holding `comment`)
  // before `before` or at the end of the section, which is appended when
  // missing. A null comment is stored as an empty one. "ALLOCFAIL" when a
  // record cannot be allocated.
  const char* AddKey(const char* sectionName, const char* keyName, const char* value,
                     const char* comment, IniKey* before);
  // Removes the section reached by `name` and all its keys; "NOTFOUND".
  const char* DeleteSection(const char* name);

  // The stored value text, or null when the section or key is missing.
  const char* GetString(const char* sectionName, const char* keyName);
  // Copies the value into `buffer`. `size` -1 means unbounded; otherwise at
  // most size - 1 characters are copied and the buffer is always terminated.
  // "NOTFOUND" when missing (buffer untouched); ERR_UNKNOWN for a null buffer
  // or a size of 0 or below -1.
  const char* GetStringCopy(const char* sectionName, const char* keyName, char* buffer,
                            int32_t size);
  // Parses the value as a 32-bit integer: blanks and tabs around it, an
  // optional '-' or '+', then decimal digits or "0x" and hexadecimal digits
  // (wrapping in 32 bits). An empty value is 0. "NOTFOUND" leaves `out`
  // untouched; "INVALIDFORMAT" stores the signed value of the digits before
  // the bad character.
  const char* GetInt(const char* sectionName, const char* keyName, int32_t* out);
  // Reads "red, green, blue" into a 4-byte colour record stored blue, green,
  // red, 0 (each component keeps its low 8 bits). "INVALIDFORMAT" when a
  // comma is missing (components already read stay stored); "NOTFOUND".
  const char* GetColor(const char* sectionName, const char* keyName, uint8_t* colour);
  // Reads "a, b" into two 16-bit integers (low 16 bits of each number);
  // errors as GetColor.
  const char* GetShortPair(const char* sectionName, const char* keyName, int16_t* pair);
  // Replaces an existing key's value, keeping its comment and place, or
  // appends the key (and the section when missing). "ALLOCFAIL".
  const char* SetString(const char* sectionName, const char* keyName, const char* value);
  // SetString of the value in decimal.
  const char* SetInt(const char* sectionName, const char* keyName, int32_t value);

  // Iteration in file order. Each accessor answers null for a null record.
  IniSection* FirstSection() const;
  IniKey* FirstKey(const IniSection* section) const;
  // First key of the section reached by `name`, or null when missing.
  IniKey* FirstKeyOf(const char* sectionName);
  IniSection* Next(const IniSection* section) const;
  IniKey* Next(const IniKey* key) const;
  const char* SectionName(const IniSection* section) const;
  const char* SectionComment(const IniSection* section) const;
  // Empty for a comment line.
  const char* KeyName(const IniKey* key) const;
  const char* KeyValue(const IniKey* key) const;
  const char* KeyComment(const IniKey* key) const;

 protected:
  // Reads the next non-empty line of the file being loaded and splits it
  // into name, value and comment (pointers into the line buffer, valid until
  // the next call). `*gotLine` is false at the end of the file. Returns a
  // read or allocation error, else null.
  virtual const char* ReadLine(bool* gotLine, char** name, char** value, char** comment);

 private:
  const char* LoadLines();
  const char* FillReadBuffer(bool* atEnd);
  const char* GrowLine(uint32_t needed);
  IniSection* NewSection(const char* name, const char* comment);
  IniKey* NewKey(IniSection* section, const char* name, const char* value, const char* comment);
  void LinkSection(IniSection* section, IniSection* before);
  void LinkKey(IniKey* key, IniKey* before);
  void UnlinkKey(IniKey* key);
  void FreeKey(IniKey* key);
  IniKey* FindKey(const char* sectionName, const char* keyName);
  const char* WriteTemp(const char* tempPath);

  CHashTable m_sections;
  CHashTable m_keys;
  IniSection* m_first = nullptr;
  IniSection* m_last = nullptr;
  CPtrPool* m_allocator;
  bool m_ownsAllocator;
  // Reader state, used only during a load.
  uint8_t* m_readBuffer = nullptr;
  uint32_t m_readCount = 0;
  uint32_t m_readPos = 0;
  CFile* m_file = nullptr;
  char* m_line = nullptr;
  uint32_t m_lineCapacity = 0;
};

// The game-constants file, created by the application shell ("data/znConst.ini").
extern CHashIni* g_constIni;
