// Fuzz entry point: any bytes loaded as a command pump's state (local and
// execution queues of commands, then the processed count). A load either
// fails with a persist error and leaves both queue sets as they were, or yields
// commands that each have a player and, for command-bar orders, a
// description; a loaded pump saves and reloads to the same bytes.
//
// Then every loaded summon command (CZNCmdSummonObject) executes, with
// whatever player id, point and class name the bytes gave it, on a
// 4096 x 4096 map with three script classes kept in memory ("Unit1", a unit;
// "Plain", a script object; "Mark", a map object that is no script object):
// an id outside 0..15 or an unknown name makes nothing, and every object
// made belongs to a player 0..15. The objects are deleted again.
//
// With DM_FUZZ_SEED_OUT set to a folder, the set-up writes the seed
// "summons.bin" there (fuzz/corpus/game_cmd_pump): a pump holding summons
// of each class, of an unknown one and of ids out of range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "fresh_handles.h"
#include "mem_files.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World {
  World() {
    CreateCommandRegistry("data/commands.xml");
    for (const char* name : {"Move", "Attack", "Train"}) {
      auto* info = new TUCmdInfo();
      info->name = name;
      g_cmdRegistry->AddCommandInfo(info);
    }
    g_shell.game = &game;
    // The summon command's world: the script classes, read from memory.
    FileMountTableInit(4);
    auto* files = new fuzz::MemFiles;
    files->Put("classes/unit1.sc.xml",
               "<class id='Unit1' cpp_class='CZNUnit'><method sig='idle' vs='fz/idle.vs'/></class>");
    files->Put("classes/plain.sc.xml", "<class id='Plain' parent='Unit1' cpp_class='CZNScriptObj'/>");
    files->Put("classes/mark.sc.xml", "<class id='Mark' parent='Unit1' cpp_class='CZNMapObj'/>");
    files->Put("idle.vs", "// void, Obj this\n{ Sleep(1000); }\n");
    if (FileMount("fz/", files, 0)) std::abort();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    if (InitScriptHost(routines, 1, nullptr) || ParseRunnerSignatures()) std::abort();
    g_scriptRegistry = new CompiledScriptRegistry();
    RegisterPersistentClasses();
    RegisterMapObjectClasses();
    // The memory files cannot be listed: the classes are added one by one,
    // then linked and completed as a whole tree would be.
    g_scRegistry = new CZNSCRegistry();
    for (const char* path : {"fz/classes/unit1.sc.xml", "fz/classes/plain.sc.xml", "fz/classes/mark.sc.xml"})
      if (g_scRegistry->AddClass(path)) std::abort();
    if (g_scRegistry->LinkParents()) std::abort();
    for (const auto& [name, c] : g_scRegistry->Classes())
      if (c->InheritProperties() || c->InheritMethods()) std::abort();
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
  }
  CZNGameSingle game;
  CZNMap* map = nullptr;
};

std::string Save(CZNCmdPump* pump) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  pump->Persist(&save);
  save.Close();
  return bytes;
}

bool Load(CZNCmdPump* pump, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    pump->Persist(&load);
  } catch (const CZNPersistException&) {
    return false;
  }
  return true;
}

void CheckQueues(const NetTick& set) {
  for (const auto& list : set.lists) {
    for (const CZNCmdBase* command : list) {
      if (!command->player || command->classId < 0) std::abort();
      if (auto* ui = KindOf<CZNCmdUI>(const_cast<CZNCmdBase*>(command)))
        if (!ui->info) std::abort();
    }
  }
}

// Executes the summon commands of a queue set. A summon makes at most one
// object, under the synchronised handle that was next; an id outside 0..15
// makes none; a script object made belongs to the command's id. Each object
// is deleted again at once.
void ExecuteSummons(const NetTick& set) {
  for (const auto& list : set.lists) {
    for (CZNCmdBase* command : list) {
      auto* summon = KindOf<CZNCmdSummonObject>(command);
      if (!summon) continue;
      const int32_t next = GetHandleFreeLists().firstFreeSync;
      summon->Execute();
      if (GetHandleFreeLists().firstFreeSync == next) continue;
      auto* made = KindOf<CZNMapObj>(GetObjectByHandle(static_cast<uint32_t>(next)));
      if (!made || summon->summonPlayer < 0 || summon->summonPlayer > 15) std::abort();
      if (auto* o = KindOf<CZNScriptObj>(made); o && o->GetPlayerNumber() != summon->summonPlayer) std::abort();
      made->KillAllThreads();
      delete made;
    }
  }
}

// The seed of summons: known classes at points inside and outside the map,
// an unknown class, ids out of range.
void WriteSeed(World* world, const char* folder) {
  struct Summon {
    int32_t player, id, x, y;
    const char* cls;
  } const summons[] = {{0, 3, 100, 200, "Unit1"},  {1, 0, 5000, -3, "Mark"}, {2, 15, 4095, 4095, "Plain"},
                       {3, 20, 10, 10, "Unit1"},   {4, -1, 10, 10, "Unit1"}, {5, 1, 10, 10, "Nope"}};
  CZNCmdPump pump;
  for (const Summon& s : summons) {
    auto* c = new CZNCmdSummonObject();
    c->SetPlayer(world->game.GetPlayer(s.player));
    c->summonPlayer = s.id;
    c->point = TPoint{s.x, s.y};
    c->className = s.cls;
    pump.QueueLocal(c);
  }
  const std::string bytes = Save(&pump);
  std::FILE* out = std::fopen((std::string(folder) + "/summons.bin").c_str(), "wb");
  if (!out) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  static const bool seeded = [] {
    if (const char* out = std::getenv("DM_FUZZ_SEED_OUT")) WriteSeed(&world, out);
    return true;
  }();
  (void)seeded;
  if (size > (1u << 16)) return 0;
  fuzz::FreshHandles();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  CZNCmdPump pump;
  if (!Load(&pump, bytes)) {
    // A refused load changes nothing: neither queue set keeps a command.
    if (!pump.GetLocalQueues().IsEmpty() || !pump.GetExecutionQueues().IsEmpty()) std::abort();
    return 0;
  }
  CheckQueues(pump.GetLocalQueues());
  CheckQueues(pump.GetExecutionQueues());
  std::string saved = Save(&pump);
  CZNCmdPump again;
  if (!Load(&again, saved) || Save(&again) != saved) std::abort();
  ExecuteSummons(pump.GetLocalQueues());
  ExecuteSummons(pump.GetExecutionQueues());
  return 0;
}
