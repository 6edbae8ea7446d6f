// Fuzz entry point: any bytes loaded as a command pump's state (local and
// execution queues of commands, then the processed count). A load either
// fails with a persist error and leaves both queue sets as they were, or yields
// commands that each have a player and, for command-bar orders, a
// description; a loaded pump saves and reloads to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/shell/cmd_base.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "persist/persist_stream_binary.h"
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
  }
  CZNGameSingle game;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size > (1u << 16)) return 0;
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
  return 0;
}
