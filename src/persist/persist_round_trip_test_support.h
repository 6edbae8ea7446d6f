// Test helpers of the persist tests: an object graph saved to bytes in
// memory under the name "root", and loaded back from them.
#pragma once

#include <cstdint>
#include <string>

#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

// The bytes of a binary stream that stores root (null stores the null
// object).
inline std::string SavePersistRoot(CZNPersistent* root) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(root, "root");
  save.Close();
  return bytes;
}

// Loads "root" from the bytes into *out; the stream's error (null when it
// loaded). With `remaining`, the bytes the load left unread; with `filter`,
// the classes the stream may create.
inline const char* LoadPersistRoot(const std::string& bytes, CZNPersistent** out,
                                   uint32_t* remaining = nullptr, PersistClassFilter filter = nullptr) {
  CZNPersistStreamLoad load;
  load.SetClassFilter(filter);
  load.Attach(new CTestMemFile(bytes), true);
  const char* err = load.LoadObject(out, "root");
  if (remaining) *remaining = load.GetRemainingBytes();
  return err;
}
