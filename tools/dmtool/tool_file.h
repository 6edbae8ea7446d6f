// A CFile over a file named by any path of the machine, for the tool's own
// inputs and outputs (the engine's file service only reaches relative paths
// below the game folder).
#pragma once

#include <cstdio>
#include <string>

#include "foundation/file.h"

class CToolFile : public CFile {
 public:
  // mode: FILE_MODE_READ opens an existing file; with FILE_MODE_WRITE and
  // FILE_MODE_CREATE the file is created or emptied. Null with *errorOut
  // ("FILENOTFOUND", "OPENFAIL") on failure.
  static CToolFile* Open(const std::string& path, uint16_t mode, const char** errorOut);
  ~CToolFile() override;

  // Short reads without a count-out give "EOF".
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override;
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override;
  const char* Seek(int32_t offset, uint16_t mode) override;
  uint32_t GetSize() override;
  uint32_t Tell() override;
  const char* Flush() override;
  const char* Truncate() override;

 private:
  CToolFile(std::FILE* file, const std::string& path);
  std::FILE* m_file;
  std::string m_path;
};

// Whole-file helpers for the commands.
const char* ReadWholeFile(const std::string& path, std::string* bytes);
const char* WriteWholeFile(const std::string& path, const void* bytes, size_t size);
