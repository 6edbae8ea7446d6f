// Builds pack files (the layout is described in pack_fs.h). The engine only
// reads packs; the data tool and the tests write them with this class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFile;

class CPackWriter {
 public:
  // Adds a file. The name is a relative path with '/' or '\' separators in
  // any letter case; it is stored upper case with '\'. The bytes are copied.
  // Errors: "BADPARAMS" (an empty name or element, a leading separator, a
  // "." or ".." element, more than 127 bytes), "FILEEXIST" (the same stored
  // name twice).
  const char* Add(const char* name, const void* data, uint32_t size);
  // Writes the pack from position 0 of `out` (an empty file), entries in
  // ascending order of their stored names, then flushes it. Errors:
  // "BADPARAMS" with no entry (a pack cannot be empty), "OUTOFRANGE" when the
  // pack would not fit in 4 GB, or the file's write error.
  const char* Write(CFile* out);
  // The same pack as bytes in memory. Errors: "BADPARAMS", "OUTOFRANGE".
  const char* Build(std::vector<uint8_t>* out) const;

  uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }

 private:
  struct Entry {
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<Entry> m_entries;
};
