// Fuzz entry: the inn record operations over any environment. The input is
// a list of entries ("key\0value\0...", at most 256) put into the game's
// environment, many of them under "/Inns/" in the seeds (counts up to
// 2^31 - 1, freed and foreign slots, leading zeros, fields without slots).
// Then: every record found by its map folder and name is a used slot; a new
// record takes a used, hidden slot and the count covers it; a second one
// takes another; removing the first frees it for the next; the empty path
// reads empty and writes nothing. Last, the script functions GetInnState and
// SetInnState (by map and inn name, and on an object reference that names
// nothing) are called with the records' names, names of unlisted maps and
// states from the input: each pops exactly its arguments, pushes its result
// (a state of 1 to 3) and releases its strings. With
// DM_FUZZ_WRITE_SEEDS=FOLDER the first call writes the seed corpus (one file
// a form) into FOLDER instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/inn.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "script/builtin_types.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

void IgnoreReport(const char*, void*) {}

// A game whose map list names folder "a" "Vale A" and lists "b" and "fuzz"
// under their own names; the current map is "a".
class InnGame : public CZNBasicGame {
 public:
  InnGame() {
    m_mapList["a"] = "Vale A";
    m_mapList["b"] = "b";
    m_mapList["fuzz"] = "fuzz";
    m_mapName = "a";
  }
};

struct Natives {
  Natives() {
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterInnFunctions};
    if (InitScriptHost(routines, 2, nullptr)) std::abort();
    SetScriptErrorSink(IgnoreReport, nullptr);
    RegisterPersistentClasses();
    g_shell.game = new InnGame();
    const ScriptHost* h = GetScriptHost();
    for (const NativeFunctionRecord& f : h->Functions()) {
      const std::string name = f.name;
      if (name != "GetInnState" && name != "SetInnState") continue;
      const bool byObject = f.params[0] == kScriptTypeObj;
      (name == "GetInnState" ? (byObject ? getByObject : getByNames) : (byObject ? setByObject : setByNames)) =
          h->Handler(f.id).fn;
    }
    if (!getByNames || !setByNames || !getByObject || !setByObject) std::abort();
  }
  ScriptHandler getByNames = nullptr, setByNames = nullptr, getByObject = nullptr, setByObject = nullptr;
};

// Calls the four functions on (map, inn) with the state; the stack must be
// balanced and every state read 1 to 3.
void CallNatives(const Natives& n, const std::string& map, const std::string& inn, int32_t state) {
  alignas(8) uint8_t buffer[256] = {};
  ScriptStack s;
  s.base = s.sp = buffer;
  s.end = buffer + sizeof buffer;
  s.handle = 0x7777;
  const uint32_t strings = ScriptStringsInUse();
  auto stateRead = [&](ScriptHandler fn, bool names) {
    uint8_t* before = s.sp;
    if (names) {
      s.PushStr(MakeScriptString(map.c_str()));
      s.PushStr(MakeScriptString(inn.c_str()));
    } else {
      s.PushRef(ScriptRef{static_cast<uint16_t>(state & 1 ? 0xFFFF : state & 0xFF), 0});
    }
    fn(&s, nullptr);
    if (s.sp != before + 4) std::abort();
    const int32_t read = s.PopInt();
    if (read < kInnOpen || read > kInnHidden) std::abort();
  };
  auto stateWrite = [&](ScriptHandler fn, bool names) {
    uint8_t* before = s.sp;
    if (names) {
      s.PushStr(MakeScriptString(map.c_str()));
      s.PushStr(MakeScriptString(inn.c_str()));
    } else {
      s.PushRef(ScriptRef{0xFFFF, 0});
    }
    s.PushInt(state);
    fn(&s, nullptr);
    if (s.sp != before) std::abort();
  };
  stateWrite(n.setByNames, true);
  stateRead(n.getByNames, true);
  stateWrite(n.setByObject, false);
  stateRead(n.getByObject, false);
  if (ScriptStringsInUse() != strings) std::abort();
}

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
  static Natives natives;
  const int32_t state = size ? static_cast<int8_t>(data[size - 1]) : 0;
  for (const auto& [folder, name] : records) {
    CallNatives(natives, folder == "a" ? "Vale A" : folder, name, state);
    CallNatives(natives, folder + "?", name, state);
  }
  CallNatives(natives, "fuzz", "", state);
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
