// Fuzz entry: arbitrary bytes as a map's "sequences.xml". The first byte
// picks the file's kind (even: the map's own, odd: the game folder's); the
// rest is the file. Loading either fails with the reader's error or leaves
// sequences in id order that start, wait or finish; their scripts (a few
// fixed files) compile or are logged, and running the threads ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/sequences.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"

namespace {

struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_sequences_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_sequences";
    fs::create_directories(folder / "s");
    fs::current_path(folder);
    Write("s/a.vs", "int i;");
    Write("s/b.vs", "Sleep(10);");
    Write("s/bad.vs", "{{{ not a script");
    FileMountTableInit(32);
    MountWin32FileService();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterSequenceFunctions};
    InitScriptHost(routines, 2, nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    CreateEnvironment();
    ResetHandles();
    SetGameThreadManagers(&sync, &local, &real);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  void Write(const char* name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
  }
  std::filesystem::path folder;
  ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1 || size > (1u << 20)) return 0;
  world.Write("s/sequences.xml", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  {
    CZNSequenceManager manager(&world.sync, "m1");
    if (manager.LoadSequenceFile("s/sequences.xml", data[0] % 2 == 0) == nullptr) {
      manager.FinishLoading();
      manager.RunPendingSequences();
      world.sync.RunUntil(world.sync.GetCurrentTime() + 100);
      manager.StatusDump();
    }
  }
  world.sync.KillAll();
  return 0;
}
