// Fuzz entry point: "CurrentGame/env.42", the environment store's saved form,
// over any bytes. A load either fails with an error name or succeeds; a
// store that loaded saves again and reloads to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/scriptapi/environment.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

bool Load(CZNEnvironment* env, const std::string& bytes) {
  try {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    env->Persist(&load);
  } catch (CZNPersistException e) {
    if (!e.error) std::abort();
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CZNEnvironment env;
  if (!Load(&env, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  std::string saved;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&saved);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    env.Persist(&save);
    save.Close();
  }
  CZNEnvironment again;
  if (!Load(&again, saved) || again.Entries() != env.Entries()) std::abort();
  env.FormatListing("/", 0);
  env.FormatListing("a", 1);
  return 0;
}
