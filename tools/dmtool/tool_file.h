// A CFile over a file named by any path of the machine, for the tool's own
// inputs and outputs (the engine's file service only reaches relative paths
// below the game folder).
#pragma once

#include <cstdio>
#include <string>

#include "foundation/file.h"

class CToolFile : public CFile {
 public:
  // mode: FILE_MODE_READ opens an existing regular file; with FILE_MODE_WRITE
  // and FILE_MODE_CREATE the file is created or emptied. Null with *errorOut
  // on failure: "FILENOTFOUND"; "ACCESSDENIED" for a folder, a device or a
  // file that may not be read (or, created, a folder or a file that may not
  // be written); "PATHNOTFOUND" when a new file's folder is missing;
  // "OPENFAIL".
  static CToolFile* Open(const std::string& path, uint16_t mode, const char** errorOut);
  ~CToolFile() override;

  // A read that ends early gives "EOF", as the game's file layer does (the
  // count-out still receives the bytes read).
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

// An input the commands may read: an existing regular file. "FILENOTFOUND",
// "ACCESSDENIED" (a folder, a device, a pipe), "READFAIL"; the size in
// *sizeOut when given.
const char* CheckInputFile(const std::string& path, uint64_t* sizeOut);
// Whole-file helpers for the commands. ReadWholeFile checks the input as
// above and refuses a file above `maxSize` bytes before reading it, with
// `tooLarge` ("OUTOFRANGE" when null).
const char* ReadWholeFile(const std::string& path, std::string* bytes,
                          uint64_t maxSize = 0xFFFFFFFFu, const char* tooLarge = nullptr);
const char* WriteWholeFile(const std::string& path, const void* bytes, size_t size);
