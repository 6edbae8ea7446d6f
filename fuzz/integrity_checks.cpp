// Fuzz entry: arbitrary bytes as the files the adventure integrity test
// reads. The first byte picks the case: 0 the rest is one map's
// "map.obj.xml" (group, named-object, template and area readers); 1 the rest
// split at the first NUL into "sequences.xml" and the script file every
// sequence names, checked at the game folder's and the map's level; 2 the
// rest split at each NUL into the files of a whole game folder (game.xml,
// two maps, sequences, conversations, notes, custom item types), packed in
// a block file and mounted read-only, then the whole test. Every case ends with a count that matches the counted
// findings and leaves no run state behind.
#include "editor/integrity/integrity_checks.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "editor/integrity/adventure_integrity.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/scriptapi/environment.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/script_api_registrations.h"
#include "script/script_host.h"
#include "storage/hpfs.h"
#include "storage/mount_lines.h"

namespace {

struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_integrity_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_integrity";
    fs::create_directories(folder / "game");
    fs::current_path(folder);
    FileMountTableInit(16);
    MountWin32FileService();
    MountTranslated("CurrentGame/", "game/");
    InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr);
    CreateEnvironment();
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  void Reset() {
    std::error_code ec;
    std::filesystem::remove_all(folder / "game", ec);
    std::filesystem::create_directories(folder / "game/Maps/m1/sequences");
    std::filesystem::create_directories(folder / "game/Maps/m2");
    std::filesystem::create_directories(folder / "game/sequences");
    std::filesystem::create_directories(folder / "game/Conversations");
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(folder / "game" / name, std::ios::binary);
    out << bytes;
  }
  std::filesystem::path folder;
};

struct Tally {
  int32_t counted = 0;
  static void Add(const char* message, const char*, int32_t severity, bool counted, void* user) {
    if (!message || severity < 0 || severity > 2) std::abort();
    if (counted) ++static_cast<Tally*>(user)->counted;
  }
};

std::vector<std::string> Split(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i)
    if (i == bytes.size() || bytes[i] == '\0') {
      parts.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  world.Reset();
  world.Write("Maps/m1/map.xml", "<map name=\"One\"/>");
  world.Write("Maps/m2/map.xml", "<map name=\"Two\"/>");
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  Tally tally;
  int32_t count = 0;
  IntegrityRun run;
  run.count = &count;
  run.report = Tally::Add;
  run.user = &tally;
  switch (data[0] % 3) {
    case 0: {
      world.Write("Maps/m1/map.obj.xml", rest);
      world.Write("Maps/m2/map.obj.xml", rest);
      SelectEditedMap("m1");
      std::vector<std::string> named, groups;
      CheckGroupNames("One", run, &named, &groups);
      const std::string prologue = BuildScriptPrologue(&named, &groups, run);
      if (prologue.empty() || prologue.back() != '{') std::abort();
      CheckTemplateUnits(run);
      std::map<std::string, std::string> maps;
      GetEditedMapTable(&maps);
      CheckAreas(maps, run);
      ClearTestGroupNames();
      break;
    }
    case 1: {
      const std::vector<std::string> parts = Split(rest);
      world.Write("sequences/sequences.xml", parts[0]);
      world.Write("Maps/m1/sequences/sequences.xml", parts[0]);
      world.Write("sequences/s.vs", parts.size() > 1 ? parts[1] : std::string());
      world.Write("Maps/m1/sequences/s.vs", parts.size() > 1 ? parts[1] : std::string());
      SelectEditedMap("m1");
      CheckSequences(1, run, std::string());
      CheckSequences(0, run, "Query g;g=Group(\"g\");{");
      break;
    }
    default: {
      // The files in a block file, mounted read-only as the tool mounts it.
      static const char* const kFiles[] = {"game.xml", "Maps/m1/map.obj.xml", "Maps/m2/map.obj.xml",
                                           "sequences/sequences.xml", "sequences/s.vs", "Conversations/a.conv.xml",
                                           "Conversations/b.conv.xml", "Notes.xml", "Maps/m1/Notes.xml",
                                           "itemsCustom.xml"};
      std::map<std::string, std::string> files = {{"Maps/m1/map.xml", "<map name=\"One\"/>"},
                                                  {"Maps/m2/map.xml", "<map name=\"Two\"/>"}};
      const std::vector<std::string> parts = Split(rest);
      for (size_t i = 0; i < parts.size() && i < sizeof kFiles / sizeof kFiles[0]; ++i) files[kFiles[i]] = parts[i];
      if (WriteTestGamePack("pack.bfhp", files)) std::abort();
      FileUnmountLine("CurrentGame/", "Trans");
      static char prefix[] = "CurrentGame/";
      CFileService* service = nullptr;
      CFile* f = FileOpen("pack.bfhp", FILE_MODE_READ | FILE_MODE_SHARE_READ, nullptr);
      if (!f || HpfsServiceFromFile(f, &service) || !service || FileMount(prefix, service, 0)) std::abort();
      TestAdventureIntegrity(&count, Tally::Add, &tally);
      if (!TestGroupNames().empty() || !TestNoteIds().empty()) std::abort();
      ReleaseCurrentMap();
      if (CFileService* mounted = FileUnmount(prefix)) {
        FileDetachService(mounted);
        delete mounted;
      }
      MountTranslated("CurrentGame/", "game/");
      if (count != tally.counted) std::abort();
      return 0;
    }
  }
  ReleaseCurrentMap();
  if (count != tally.counted) std::abort();
  return 0;
}
