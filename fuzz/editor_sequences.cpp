// Fuzz entry: arbitrary bytes as "sequences.xml". The file loads or fails
// with an error name; whatever loaded is written back and loads again to
// the same records (the writer's escaping round-trips every value).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/sequence_store.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"

namespace {

struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_seq_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_seq";
    fs::create_directories(folder / "CurrentMap/sequences");
    fs::current_path(folder);
    FileMountTableInit(8);
    MountWin32FileService();
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  {
    std::ofstream out(world.folder / "CurrentMap/sequences/sequences.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TZNSequenceList list;
  LoadSequences(&list, 0);
  if (SaveSequences(list, 0)) std::abort();
  TZNSequenceList back;
  if (LoadSequences(&back, 0)) std::abort();
  if (back.size() != list.size()) std::abort();
  for (size_t i = 0; i < list.size(); ++i) {
    // A value with a NUL cannot pass through XML text; the rest must match.
    if (back[i].name != list[i].name || back[i].wizard != list[i].wizard || back[i].script != list[i].script ||
        back[i].autorunallowed != list[i].autorunallowed)
      std::abort();
  }
  return 0;
}
