// Fuzz entry: the inn record operations over any environment. The input is
// a list of entries ("key\0value\0...", at most 256) put into the game's
// environment, many of them under "/Inns/" in the seeds (counts up to
// 2^31 - 1, freed and foreign slots, leading zeros, fields without slots).
// Then: every record found by its map folder and name is a used slot; a new
// record takes a used, hidden slot and the count covers it; a second one
// takes another; removing the first frees it for the next; the empty path
// reads empty and writes nothing. With DM_FUZZ_WRITE_SEEDS=FOLDER the first
// call writes the seed corpus (one file a form) into FOLDER instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/inn.h"
#include "game/scriptapi/environment.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Run(const uint8_t* data, size_t size) {
  CZNEnvironment env;
  CZNEnvironment* saved = g_environment;
  g_environment = &env;
  std::string parts[2];
  int which = 0;
  std::vector<std::pair<std::string, std::string>> records;
  for (size_t i = 0; i < size && env.Count() < 256; ++i) {
    if (data[i] != 0) {
      parts[which] += static_cast<char>(data[i]);
      continue;
    }
    if (which == 1) {
      env.SetValue(parts[0], parts[1]);
      parts[0].clear();
      parts[1].clear();
    }
    which ^= 1;
  }
  // Every record present, found by its own map folder and name.
  for (const auto& [key, value] : env.Entries()) {
    const std::string path = key.size() > 10 && key.compare(key.size() - 10, 10, "map_folder") == 0
                                 ? key.substr(0, key.size() - 10)
                                 : std::string();
    if (!path.empty()) records.emplace_back(value, env.GetValue(path + "name"));
  }
  for (const auto& [folder, name] : records) {
    const std::string found = FindInnPath(folder, name);
    if (found.empty()) continue;
    const int32_t slot = InnSlotOfPath(found);
    Check(slot >= 0 && GetInnPath(slot) == found);
    Check(ReadInnMapFolder(found) == folder && ReadInnName(found) == name);
  }
  const int32_t first = AddInnRecord("fuzz");
  Check(first >= 0 && !GetInnPath(first).empty() && GetInnCount() > first);
  Check(ReadInnState(GetInnPath(first)) == kInnHidden && ReadInnMapFolder(GetInnPath(first)) == "fuzz");
  const int32_t second = AddInnRecord("fuzz");
  Check(second >= 0 && second != first && !GetInnPath(first).empty());
  WriteInnState(GetInnPath(second), 7);
  Check(ReadInnState(GetInnPath(second)) == kInnHidden);
  RemoveInn(GetInnPath(first), nullptr);
  Check(GetInnPath(first).empty());
  Check(AddInnRecord("again") == first);
  const uint32_t count = env.Count();
  WriteInnName("", "x");
  WriteInnState("", 2);
  WriteInnPosition("", TPoint{1, 2});
  RemoveInn("", nullptr);
  Check(env.Count() == count && ReadInnName("").empty() && ReadInnState("") == kInnOpen);
  g_environment = saved;
}

void WriteSeeds(const char* folder) {
  auto write = [folder](const std::string& name, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string s;
    for (const auto& [k, v] : pairs) s += k + '\0' + v + '\0';
    const std::string path = std::string(folder) + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(s.data(), 1, s.size(), f);
      std::fclose(f);
    }
  };
  write("empty", {});
  write("two_inns", {{"/Inns/", "2"}, {"/Inns/0", "1"}, {"/Inns/0/map_folder", "a"}, {"/Inns/0/name", "Boar"},
                     {"/Inns/0/state", "1"}, {"/Inns/1", "1"}, {"/Inns/1/map_folder", "b"}, {"/Inns/1/name", "Eagle"}});
  write("huge_count", {{"/Inns/", "2147483647"}, {"/Inns/0", "1"}, {"/Inns/10", "1"}, {"/Inns/2", "0"}});
  write("count_below_slots", {{"/Inns/", "0"}, {"/Inns/0", "1"}, {"/Inns/1", "1"}, {"/Inns/3", "-4"}});
  write("odd_keys", {{"/Inns/007", "1"}, {"/Inns/x", "1"}, {"/Inns/99999999999", "1"}, {"/Inns/-1", "1"},
                     {"/Inns//map_folder", "a"}, {"map_folder", "a"}, {"/Inns/5/map_folder", "a"}});
  write("same_names", {{"/Inns/", "12"}, {"/Inns/2", "1"}, {"/Inns/2/map_folder", "a"}, {"/Inns/2/name", "Boar"},
                       {"/Inns/11", "1"}, {"/Inns/11/map_folder", "a"}, {"/Inns/11/name", "Boar"}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* folder = std::getenv("DM_FUZZ_WRITE_SEEDS")) {
    static bool written = false;
    if (!written) WriteSeeds(folder);
    written = true;
    return 0;
  }
  if (size > 16384) return 0;
  Run(data, size);
  return 0;
}
