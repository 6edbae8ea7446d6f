// Fuzz entry point: the stored forms of the unit bonus table ("bonusmap"),
// the player bonus scripts ("compiledscripts" and their script slots) and a
// sacrifice site's own sections ("Sacrifice", "Units").
//
// A fresh save of each is made in code every run, so the seeds hold no
// stream bytes of their own and stay valid when a format changes. The first
// input byte picks the reader (0 bonus table, 1 player bonus, 2 sacrifice
// site); the next two are a little-endian length to cut the save to (0:
// uncut); then each group of three bytes is a little-endian offset and a
// byte written there. The edited save is loaded. A load either fails with a
// persist error or gives an object that saves and reloads to the same
// bytes. No script registry is set up: every saved bonus script name fails
// to compile, so a list that is not empty must fail the load.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "game/gameplay/player_bonus.h"
#include "game/gameplay/sacrifice.h"
#include "game/gameplay/unit_bonuses.h"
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

ThreadManager* Manager() {
  static ThreadManager* manager = [] {
    auto* m = new ThreadManager(1000, 32);
    SetGameThreadManagers(m, nullptr, nullptr);
    return m;
  }();
  return manager;
}

std::string Edit(std::string bytes, const uint8_t* data, size_t size) {
  if (size >= 2) {
    const size_t cut = size_t(data[0]) | (size_t(data[1]) << 8);
    if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
    data += 2;
    size -= 2;
  }
  for (; size >= 3 && !bytes.empty(); data += 3, size -= 3) {
    const size_t at = (size_t(data[0]) | (size_t(data[1]) << 8)) % bytes.size();
    bytes[at] = static_cast<char>(data[2]);
  }
  return bytes;
}

void BonusMap(const uint8_t* data, size_t size) {
  static const std::string fresh = fuzz::SaveBytes([](CZNPersistStream* s) {
    CZNUnitBonuses table;
    table.Add(3, TZNUnitBonuses(2, 4, 0, 0, 50));
    table.Add(7, TZNUnitBonuses(-5, 0, 10, 1, 0));
    table.Add(0xFFFE, TZNUnitBonuses(0, 0, 0, 0, 1));
    table.Persist(s);
  });
  CZNUnitBonuses first;
  if (!Load(Edit(fresh, data, size), [&](CZNPersistStream* s) { first.Persist(s); })) return;
  const std::string saved = fuzz::SaveBytes([&](CZNPersistStream* s) { first.Persist(s); });
  CZNUnitBonuses again;
  if (!Load(saved, [&](CZNPersistStream* s) { again.Persist(s); })) std::abort();
  if (again.Count() != first.Count()) std::abort();
  if (fuzz::SaveBytes([&](CZNPersistStream* s) { again.Persist(s); }) != saved) std::abort();
}

void PlayerBonus(const uint8_t* data, size_t size) {
  static const std::string fresh = fuzz::SaveBytes([](CZNPersistStream* s) {
    CZNPlayerBonus bonus(Manager());
    bonus.Persist(s);
    bonus.KillAllThreads();
  });
  auto first = std::make_unique<CZNPlayerBonus>();
  const bool ok = Load(Edit(fresh, data, size), [&](CZNPersistStream* s) { first->Persist(s); });
  std::string saved;
  if (ok) {
    if (!first->GetCompiled().empty()) std::abort();
    saved = fuzz::SaveBytes([&](CZNPersistStream* s) { first->Persist(s); });
  }
  // The first object goes before the second loads: a handle read from the
  // stream belongs to one object at a time.
  first->KillAllThreads();
  first.reset();
  if (!ok) return;
  CZNPlayerBonus again;
  if (!Load(saved, [&](CZNPersistStream* s) { again.Persist(s); })) std::abort();
  if (fuzz::SaveBytes([&](CZNPersistStream* s) { again.Persist(s); }) != saved) std::abort();
  again.KillAllThreads();
}

// The site's sections as a save writes them, with two attached druids.
void WriteSacrifice(CZNPersistStream* s) {
  {
    TPersistSection section(s, "Sacrifice");
    int32_t consumecount = 5, empty = 0, throughput = 20;
    s->PersistInt(&consumecount, "consumecount");
    s->PersistInt(&empty, "empty");
    s->PersistInt(&throughput, "throughput");
  }
  TPersistSection units(s, "Units");
  int32_t count = 2;
  s->PersistInt(&count, "count");
  const uint16_t handles[2] = {12, 40};
  for (uint16_t h : handles) {
    TPersistSection entry(s, "UnitTime");
    uint16_t handle = h;
    int32_t time = 1500 + h;
    s->PersistHandle(&handle, "unit");
    s->PersistInt(&time, "time");
  }
}

void Sacrifice(const uint8_t* data, size_t size) {
  static const std::string fresh = fuzz::SaveBytes(WriteSacrifice);
  CZNSacrifice first;
  if (!Load(Edit(fresh, data, size), [&](CZNPersistStream* s) { first.PersistSections(s); })) return;
  const std::string saved = fuzz::SaveBytes([&](CZNPersistStream* s) { first.PersistSections(s); });
  CZNSacrifice again;
  if (!Load(saved, [&](CZNPersistStream* s) { again.PersistSections(s); })) std::abort();
  if (again.GetDruids().size() != first.GetDruids().size() || again.throughput != first.throughput) std::abort();
  if (fuzz::SaveBytes([&](CZNPersistStream* s) { again.PersistSections(s); }) != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: BonusMap(data + 1, size - 1); break;
    case 1: PlayerBonus(data + 1, size - 1); break;
    default: Sacrifice(data + 1, size - 1); break;
  }
  return 0;
}
