// Fuzz entry point: the stored forms of the game statistics and the team
// status. The first byte picks the reader (0 a statistics record
// "gamestats", 1 the team status "teamstatus", 2 a player.ini section
// "game0"); the rest is the load stream or the ini text. A load either
// fails with a persist error or yields a record that saves and reloads to
// the same bytes; a section either fails with an error name or reads, and
// what it read writes and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/hash_ini.h"
#include "game/gameplay/player_stats.h"
#include "game/gameplay/team_status.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "save_bytes.h"
#include "storage/hpfs_test_file.h"

namespace {

bool Load(const std::string& bytes, const std::function<void(CZNPersistStream*)>& fn) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    fn(&load);
  } catch (const CZNPersistException&) {
    return false;
  }
  return true;
}

void Record(const std::string& bytes) {
  CZNPlayerStats first;
  if (!Load(bytes, [&](CZNPersistStream* s) { first.Persist(s); })) return;
  if (first.multi > 1 || first.lost > 1) std::abort();
  const std::string saved = fuzz::SaveBytes([&](CZNPersistStream* s) { first.Persist(s); });
  CZNPlayerStats again;
  if (!Load(saved, [&](CZNPersistStream* s) { again.Persist(s); })) std::abort();
  if (fuzz::SaveBytes([&](CZNPersistStream* s) { again.Persist(s); }) != saved) std::abort();
}

void TeamStatus(const std::string& bytes) {
  static ThreadManager* sync = [] {
    auto* m = new ThreadManager(1000, 32);
    SetGameThreadManagers(m, nullptr, nullptr);
    return m;
  }();
  (void)sync;
  CZNTeamStatus first;
  const bool ok = Load(bytes, [&](CZNPersistStream* s) { first.Persist(s); });
  if (ok) {
    if (first.GetScoreMode() < 0 || first.GetScoreMode() > 4 || first.GetStatusOnly() > 1) std::abort();
    const std::string saved = fuzz::SaveBytes([&](CZNPersistStream* s) { first.Persist(s); });
    CZNTeamStatus again;
    if (!Load(saved, [&](CZNPersistStream* s) { again.Persist(s); })) std::abort();
    for (int32_t n = 0; n < 8; ++n)
      if (again.GetEntry(n).text != first.GetEntry(n).text) std::abort();
    again.KillAllThreads();
  }
  first.KillAllThreads();
}

void PlayerIniSection(const std::string& text) {
  CHashIni ini(8, 64, nullptr, false);
  CTestMemFile file(text);
  if (ini.LoadFromFile(&file)) return;
  CZNPlayerStats read;
  if (read.ReadIni("game0", &ini)) return;
  CHashIni out(8, 64, nullptr, false);
  if (read.WriteIni(&out, "game0")) std::abort();
  CZNPlayerStats back;
  if (back.ReadIni("game0", &out)) std::abort();
  CHashIni again(8, 64, nullptr, false);
  if (back.WriteIni(&again, "game0")) std::abort();
  for (const char* key : kPlayerIniKeys) {
    const char* a = out.GetString("game0", key);
    const char* b = again.GetString("game0", key);
    if (!a || !b || std::string(a) != b) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: Record(rest); break;
    case 1: TeamStatus(rest); break;
    default: PlayerIniSection(rest); break;
  }
  return 0;
}
