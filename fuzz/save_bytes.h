// The bytes a binary save stream writes: `fn` persists into a stream over a
// file in memory, and the file's bytes are returned once the stream closes.
// Persistence errors (CZNPersistException) pass to the caller.
#pragma once

#include <functional>
#include <string>

#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace fuzz {

inline std::string SaveBytes(const std::function<void(CZNPersistStream*)>& fn) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  fn(&save);
  save.Close();
  return bytes;
}

}  // namespace fuzz
