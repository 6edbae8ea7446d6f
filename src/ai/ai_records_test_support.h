// Save and load helpers of the AI record tests: a Persist call run on a
// binary save stream into bytes, and on a load stream from bytes with the
// error name of a refused load and the bytes left unread.
#pragma once

#include <functional>
#include <string>

#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace ai_test {

inline std::string SaveBytes(const std::function<void(CZNPersistStream*)>& persist) {
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    persist(&save);
    save.Close();
  }
  return bytes;
}

struct LoadResult {
  const char* error = nullptr;  // null: loaded
  uint32_t left = 0;            // bytes not read
};

// Runs `persist` on a load stream; a failure destroys what the stream created.
inline LoadResult LoadBytes(const std::string& bytes, const std::function<void(CZNPersistStream*)>& persist) {
  LoadResult r;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    persist(&load);
  } catch (const CZNPersistException& e) {
    load.DestroyCreatedObjects();
    r.error = e.error;
  }
  r.left = load.GetRemainingBytes();
  return r;
}

}  // namespace ai_test
