// Fuzz entry point: any bytes read as a unit's editor attributes, one
// "key=value" a line ("Level", "UnitFlags", "Icon", "display_name" and the
// scripted object's keys), given to a unit on a small map, which is then
// saved and loaded again. No value may crash, read outside the level table
// or lose the unit.
#include <cstdint>
#include <string>

#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/objects/unit.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

struct Setup {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  Setup() {
    SetGameThreadManagers(&sync, &real, &local);
    RegisterPersistentClasses();
    RegisterUnitClasses();
    SetCurrentMap(new CZNMap(1024, 1024));
  }
};

PropertyList Parse(const std::string& text) {
  PropertyList list;
  size_t at = 0;
  while (at < text.size() && list.size() < 64) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) list.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    at = end + 1;
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  (void)setup;
  if (size > 4096) return 0;
  fuzz::FreshHandles();
  auto* unit = new CZNUnit();
  unit->SetPos(100, 100);
  unit->LoadProperties(Parse(std::string(reinterpret_cast<const char*>(data), size)));
  if (unit->GetLevel() < 0 || unit->GetLevel() > 1001 + 1000 * 64) __builtin_trap();
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    save.PersistObject(unit, "root");
    save.Close();
  }
  unit->KillAllThreads();
  delete unit;
  fuzz::FreshHandles();
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* obj = nullptr;
  if (load.LoadObject(&obj, "root") || !KindOf<CZNUnit>(obj)) __builtin_trap();
  CZNUnit* back = KindOf<CZNUnit>(obj);
  back->KillAllThreads();
  delete back;
  return 0;
}
