// CZNAI: one computer player's AI context (see ai.h).
#include "ai/ai.h"

#include <cstdio>
#include <memory>

#include "ai/ai_constants.h"
#include "ai/ai_profiles.h"
#include "ai/execution_ai.h"
#include "ai/global_ai.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/gameplay/player.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/settlement.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"
#include "persist/thread_manager.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"
#include "script/script_interpreter.h"

// Runs scripts on behalf of one computer player and keeps the state they work on: tuning
// variables, a priority-ordered list of zone records and one economy state per settlement. The
// game attaches the object with SetPlayerAI and then calls Start, which schedules the execution
// thread and launches Main.vs; later calls start or stop one script per zone or settlement in a
// slot computed from its index. Running scripts find their AI again through the player number
// stored as text in their interpreter. Saving and loading share one Persist routine, and a load
// ends with a consistency check that throws on bad data.
DM_DEFINE_CLASS(CZNAI)

namespace {

constexpr uint32_t kInvalidThreadId = 0x12345678;

const TZNBasicGameSettings* CurrentSettings() { return g_shell.settings; }

uint32_t MapSettlementCount() {
  CZNMap* map = GetCurrentMap();
  return map ? static_cast<uint32_t>(map->settlements.size()) : 0;
}

}  // namespace

// Two conditions override the record's own flag: playback of a replay whose exploration setting is
// 0, and a map marked as wholly explored.
bool LAIKA::IsExplored(const LAIKA& record) {
  CZNBasicGame* game = GetGame();
  const TZNBasicGameSettings* settings = CurrentSettings();
  if (game && game->IsReplayPlayback() && settings && settings->exploration == 0) return true;
  CZNMap* map = GetCurrentMap();
  if (map && map->exploration && map->exploration->allExplored) return true;
  return (record.flags & kExplored) != 0;
}

// The revealed flag counts only while fog of war is on. With fog off, or with no settings at all,
// a zone is revealed as soon as it is explored.
bool LAIKA::IsRevealed(const LAIKA& record) {
  const TZNBasicGameSettings* settings = CurrentSettings();
  if (settings && settings->fogofwar != 0) return (record.flags & kRevealed) != 0;
  return IsExplored(record);
}

CZNAI::CZNAI() = default;

// Records begin in identity order, zone i at position i, and drift apart only through
// SetLAIKAPriority. Vars are sized but stay zero here, because the ini files are read from Start.
CZNAI::CZNAI(ThreadManager* manager, int32_t p, uint32_t zoneCount)
    : CZNScriptable(manager, false, false, true) {
  SetMaxScripts(1);
  LAIKAs.resize(zoneCount);
  GAIKAMap.resize(zoneCount);
  for (uint32_t i = 0; i < zoneCount; ++i) {
    LAIKAs[i].GAIKA = static_cast<uint16_t>(i);
    GAIKAMap[i] = static_cast<uint16_t>(i);
  }
  const TZNBasicGameSettings* settings = CurrentSettings();
  if (settings && p >= 0 && p < 16) {
    profile = settings->playerdata[p].AI;
    const int32_t d = settings->playerdata[p].difficulty;
    // Anything outside 1 to 3 becomes 3, so 0 or 7 both end as 3. ReadVarsFrom indexes its section
    // names with difficulty - 1 and reads nothing for other values.
    difficulty = static_cast<uint16_t>(d >= 1 && d <= 3 ? d : 3);
  }
  Vars.assign(static_cast<size_t>(GetAIVarCount()), 0);
  m_execution = new CExecutionAI(this);
  player = p;
}

CZNAI::~CZNAI() {
  // A player record never keeps a deleted AI: a load that fails after the
  // AI was handed to its player destroys it through the load stream.
  if (player >= 0 && player <= 15) {
    CZNBasicGame* game = GetGame();
    CZNPlayer* record = game ? game->GetPlayer(player) : nullptr;
    // The comparison matters when an AI is replaced: SetPlayerAI has already stored the successor
    // in the record, and that pointer must survive this destructor.
    if (record && record->ai == this) record->ai = nullptr;
  }
  // The scripts and threads stop before the queue they may reach goes.
  KillAllThreads();
  delete m_execution;
}

// LoadVars finds the AI through the player record, so this object must be attached to its player
// first or the variables stay zero. They are loaded before Main.vs is started so that the script
// can rely on them.
void CZNAI::Start() {
  const uint32_t settlements = MapSettlementCount();
  // Slots are laid out as named scripts below kZoneSlotBase, then one per zone, then one per
  // settlement. With 5 zones and 3 settlements, zones take offsets 0 to 4 from the base and
  // settlements 5 to 7, hence base + 8 slots.
  SetMaxScripts(static_cast<int32_t>(ZoneCount() + settlements + kZoneSlotBase));
  Schedule(kExecutionThread, 0);
  LoadVars(player);
  RunScript("Main.vs", "void", -1, nullptr, 0);
  SettlementES.assign(settlements, 0);
}

// Returns the slot used, or -1 when the script is not found, no slot is free or the start fails.
// Passing slot -1 picks a free one from the named range only, so it can't take a slot reserved for
// a zone or settlement.
int32_t CZNAI::RunScript(const char* name, const char*, int32_t slot, const ScriptArg* args, uint32_t count) {
  const char* path = nullptr;
  if (!FindAIScript(player, name, &path)) return -1;
  const std::string script = path;  // the resolver's buffer is shared
  if (slot == -1 && !FindFreeScriptSlot(&slot, kFirstNamedSlot, kZoneSlotBase - 1)) return -1;
  if (StartScript(slot, script.c_str(), 0, 100, args, count)) return -1;
  SetScriptContext(slot);
  return slot;
}

// Stores the player number as decimal text, the form GetRunningScriptPlayer parses back.
void CZNAI::SetScriptContext(int32_t slot) {
  ScriptThreadRecord* st = GetScriptThread(slot);
  if (!st || !st->interpreter) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", player);
  st->interpreter->SetContext(text);
}

// Translates a zone number into its current index in LAIKAs, which changes as priorities change.
// Zone 0 and out-of-range zones give -1.
int32_t CZNAI::ZonePosition(uint32_t zone) const {
  if (zone == 0 || zone >= GAIKAMap.size()) return -1;
  const uint16_t r = GAIKAMap[zone];
  return r < LAIKAs.size() ? r : -1;
}

// OnScriptFinished does nothing, so a finished script is noticed here: the recorded state is
// cleared when the slot no longer runs. Reading strat directly can give a stale value.
uint16_t CZNAI::StratRunning(uint32_t zone) {
  const int32_t r = ZonePosition(zone);
  if (r < 0) return 0;
  if (!IsScriptRunning(static_cast<int32_t>(kZoneSlotBase + zone))) LAIKAs[r].strat = 0;
  return LAIKAs[r].strat;
}

// Replaces the zone's script; state 0 only stops it. The state is recorded before the launch, so
// after a failed launch it remains until StratRunning sees the idle slot.
void CZNAI::RunStrat(uint32_t zone, uint16_t state) {
  const int32_t r = ZonePosition(zone);
  if (r < 0) return;
  const int32_t slot = static_cast<int32_t>(kZoneSlotBase + zone);
  if (LAIKAs[r].strat != 0) StopScript(slot, false, false);
  LAIKAs[r].strat = state;
  if (state == 0) return;
  const std::string name = std::string(GetAIStateName(state)) + ".vs";
  const ScriptArg arg = ScriptArg::Int(static_cast<int32_t>(zone));
  RunScript(name.c_str(), "void, GAIKA gaika", slot, &arg, 1);
}

// Works like StratRunning: the stored state is trusted only while the settlement's slot is
// running. Indices beyond the table sized in Start give 0.
uint16_t CZNAI::EconomyScriptRunning(uint32_t settlement) {
  if (settlement >= SettlementES.size()) return 0;
  if (!IsScriptRunning(static_cast<int32_t>(kZoneSlotBase + ZoneCount() + settlement))) SettlementES[settlement] = 0;
  return SettlementES[settlement];
}

void CZNAI::RunEconomyScript(uint32_t settlement, uint16_t state) {
  if (settlement >= SettlementES.size()) return;
  const int32_t slot = static_cast<int32_t>(kZoneSlotBase + ZoneCount() + settlement);
  // Forgets a script that has already ended, so that StopScript is called only for one still
  // running.
  if (!IsScriptRunning(slot)) SettlementES[settlement] = 0;
  if (SettlementES[settlement] != 0) StopScript(slot, false, false);
  SettlementES[settlement] = state;
  if (state == 0) return;
  const std::string name = std::string(GetAIStateName(state)) + ".vs";
  // The script gets the settlement object (a null reference when the map's
  // table has no settlement at that index).
  CZNMap* map = GetCurrentMap();
  const CZNSettlement* st = map && settlement < map->settlements.size() ? map->settlements[settlement] : nullptr;
  const ScriptArg arg = ScriptArg::Ref(ScriptRef{st ? st->handle : kScriptNullHandle, 0});
  RunScript(name.c_str(), "void, Settlement set", slot, &arg, 1);
}

// Here k is a position in LAIKAs, not a zone number. Positions from 1 up are kept in descending
// priority, and the moved record slides to its place. With 9, 5, 2 at positions 1 to 3, giving
// position 3 priority 7 swaps it past 5 and yields 9, 7, 5. Equal priorities are not passed, and
// position 0 never takes part.
void CZNAI::SetLAIKAPriority(uint32_t k, int32_t v) {
  if (k == 0 || k >= LAIKAs.size() || LAIKAs[k].priority == v) return;
  const int32_t old = LAIKAs[k].priority;
  LAIKAs[k].priority = v;
  LAIKAs[k].flags |= LAIKA::kPrioritized;
  // Each swap also corrects GAIKAMap, keeping it the exact inverse of the records' GAIKA fields.
  // An index or reference into LAIKAs held across this call may afterwards mean another zone.
  auto swap = [this](uint32_t a, uint32_t b) {
    std::swap(LAIKAs[a], LAIKAs[b]);
    if (LAIKAs[a].GAIKA < GAIKAMap.size()) GAIKAMap[LAIKAs[a].GAIKA] = static_cast<uint16_t>(a);
    if (LAIKAs[b].GAIKA < GAIKAMap.size()) GAIKAMap[LAIKAs[b].GAIKA] = static_cast<uint16_t>(b);
  };
  if (v > old) {
    while (k > 1 && LAIKAs[k - 1].priority < v) {
      swap(k - 1, k);
      --k;
    }
  } else {
    while (k + 1 < LAIKAs.size() && LAIKAs[k + 1].priority > v) {
      swap(k, k + 1);
      ++k;
    }
  }
}

// Acts on the AI attached to player p, which need not be this object.
void CZNAI::LoadVars(int32_t p) {
  CZNAI* ai = GetPlayerAI(p);
  if (GetAIVarCount() == 0 || !ai) return;
  if (ai->difficulty < 1 || ai->difficulty > 3) return;
  ai->Vars.assign(static_cast<size_t>(GetAIVarCount()), 0);
  ai->ReadVarsFrom(0);
}

// Each variable comes from the profile's own ini if present there, else from the shared ini, else
// it is 0. Entries below from are left untouched, which lets Persist fill in only the tail.
void CZNAI::ReadVarsFrom(size_t from) {
  static const char* const kSections[] = {"Vars.Easy", "Vars.Normal", "Vars.Hard"};
  if (difficulty < 1 || difficulty > 3 || from >= Vars.size()) return;
  const char* section = kSections[difficulty - 1];
  CHashIni shared(32, 128, nullptr, false);
  CHashIni own(32, 128, nullptr, false);
  // Load and GetInt return null on success, so a missing file just drops that source.
  const bool sharedLoaded = shared.Load("data/ai/ai.ini") == nullptr;
  const bool ownLoaded = !profile.empty() && own.Load(("data/ai/" + profile + "/ai.ini").c_str()) == nullptr;
  for (size_t i = from; i < Vars.size(); ++i) {
    const char* name = GetAIVarName(static_cast<uint32_t>(i));
    int32_t value = 0;
    if (!(ownLoaded && own.GetInt(section, name, &value) == nullptr)) {
      value = 0;
      if (!(sharedLoaded && shared.GetInt(section, name, &value) == nullptr)) value = 0;
    }
    Vars[i] = value;
  }
}

// The execution thread takes one step and reschedules itself each time; ids not handled here go on
// to the base class.
void CZNAI::OnThread(ThreadRecord* record) {
  if (record->threadId == kExecutionThread) {
    if (m_execution) m_execution->Step();
    RescheduleThread(record, kExecutionInterval);
    return;
  }
  if (record->threadId == kInvalidThreadId) {
    GetLog()->Write("Invalid thread ID: %d", static_cast<int32_t>(record->threadId));
    return;
  }
  CZNScriptable::OnThread(record);
}

// The extra one is the execution thread.
uint32_t CZNAI::GetThreadCount() { return CZNScriptable::GetThreadCount() + 1; }
void CZNAI::OnScriptFinished(int32_t, bool) {}
void CZNAI::OnScriptSliceStart(int32_t) {}
// Carries out a deletion that Delete postponed. Once the object is deleted no member may be
// touched, and 1 is returned in that case alone.
int32_t CZNAI::OnScriptSliceEnd(int32_t, uint32_t executed) {
  if (executed >= kScriptSliceBudget) ++limitHits;
  if (!m_deleteAfterSlice) return 0;
  delete this;
  return 1;
}

// While this AI is the current scriptable, deleting it would pull the object from under its own
// running slice, so only a flag is set and OnScriptSliceEnd does the work.
void CZNAI::Delete() {
  if (CurrentScriptable == this) {
    m_deleteAfterSlice = true;
    return;
  }
  delete this;
}

namespace {

// A count read back or written out inside an XML section "properties".
uint32_t PersistCount(CZNPersistStream* stream, size_t size, uint32_t minBytesEach) {
  int32_t count = static_cast<int32_t>(size);
  {
    TPersistXmlSection props(stream, "properties");
    stream->PersistLong(&count, "count");
  }
  if (stream->IsLoading()) {
    // A negative count must be refused before the cast, which would turn -1 into 4294967295. Both
    // checks come before the callers size their vectors.
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(static_cast<uint32_t>(count), minBytesEach);
  }
  return static_cast<uint32_t>(count);
}

void PersistWords(CZNPersistStream* stream, const char* section, const char* tag, std::vector<uint16_t>* values) {
  TPersistSection s(stream, section);
  const uint32_t count = PersistCount(stream, values->size(), 2);
  if (stream->IsLoading()) values->assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    TPersistXmlSection object(stream, "object");
    stream->PersistWord(&(*values)[i], tag);
  }
}

}  // namespace

// The order of calls is the stored format, for saving and loading alike, so reordering them breaks
// existing saves.
void CZNAI::Persist(CZNPersistStream* stream) {
  CZNScriptable::Persist(stream);
  const bool loading = stream->IsLoading();
  if (loading) {
    // Loading starts from a fresh execution queue, which must exist before its own Persist is
    // called below.
    delete m_execution;
    m_execution = new CExecutionAI(this);
  }
  m_execution->Persist(stream);
  stream->PersistLong(&player, "player");
  stream->PersistString(&profile, "profile");
  stream->PersistWord(&difficulty, "difficulty");
  {
    TPersistSection s(stream, "Vars");
    const uint32_t count = PersistCount(stream, Vars.size(), 4);
    if (loading) Vars.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
      TPersistXmlSection object(stream, "object");
      stream->PersistLong(&Vars[i], "Var");
    }
    // A save may hold fewer variables than the game now defines. With 40 stored and 42 defined,
    // entries 40 and 41 are read from the ini files, which needs profile and difficulty to be
    // loaded already.
    if (loading && count < static_cast<uint32_t>(GetAIVarCount())) {
      Vars.resize(static_cast<size_t>(GetAIVarCount()), 0);
      ReadVarsFrom(count);
    }
  }
  PersistWords(stream, "SettlementES", "SES", &SettlementES);
  PersistWords(stream, "GAIKAMap", "GM", &GAIKAMap);
  {
    TPersistSection s(stream, "LAIKAs");
    // 18 is the size of one record: three words of 2 bytes and three longs of 4.
    const uint32_t count = PersistCount(stream, LAIKAs.size(), 18);
    if (loading) LAIKAs.assign(count, LAIKA());
    for (LAIKA& r : LAIKAs) {
      TPersistXmlSection object(stream, "object");
      stream->PersistWord(&r.GAIKA, "GAIKA");
      stream->PersistWord(&r.flags, "flags");
      stream->PersistWord(&r.strat, "strat");
      stream->PersistLong(&r.enemies, "enemies");
      stream->PersistLong(&r.LastSeen, "LastSeen");
      stream->PersistLong(&r.priority, "priority");
    }
  }
  if (loading) CheckLoaded();
}

// A loaded context must be one the game can use: a player index, its zone
// records and zone map describing each other, one record per zone of the
// global AI and one economy entry per settlement of the map.
void CZNAI::CheckLoaded() const {
  if (player < 0 || player > 15) throw CZNPersistException(ERR_INVALIDFORMAT);
  if (GAIKAMap.size() != LAIKAs.size() || LAIKAs.empty() || GAIKAMap[0] != 0 || LAIKAs[0].GAIKA != 0)
    throw CZNPersistException(ERR_INVALIDFORMAT);
  // With equal sizes, this proves that the map and the records are inverse permutations. For
  // example, map 0, 2, 1 requires GAIKA values 0, 2, 1.
  for (size_t z = 0; z < GAIKAMap.size(); ++z) {
    const uint16_t r = GAIKAMap[z];
    if (r >= LAIKAs.size() || LAIKAs[r].GAIKA != z) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  if (g_globalAI && LAIKAs.size() != g_globalAI->GAIKACount()) throw CZNPersistException(ERR_INVALIDFORMAT);
  // An empty table is accepted, as it is before Start has filled it.
  if (!SettlementES.empty() && SettlementES.size() != MapSettlementCount())
    throw CZNPersistException(ERR_INVALIDFORMAT);
}

int32_t GetRunningScriptPlayer() {
  if (!RunningInterpreter) return -1;
  const char* text = RunningInterpreter->GetContext();
  // Lets through one character, or two when the first is '1', which also keeps the sum below from
  // overflowing. So "7" and "12" pass, "07" fails here, and "16" is parsed but refused by the
  // final range check.
  if (!text || !text[0] || (text[1] && (text[0] != '1' || text[2]))) return -1;
  int32_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
  }
  return value <= 15 ? value : -1;
}

CZNAI* GetRunningScriptAI() { return GetPlayerAI(GetRunningScriptPlayer()); }

CZNAI* GetPlayerAI(int32_t p) {
  CZNBasicGame* game = GetGame();
  CZNPlayer* record = game ? game->GetPlayer(p) : nullptr;
  return record ? record->ai : nullptr;
}

// Takes ownership of ai, deleting it when the player has no record. The new pointer is stored
// before the old AI goes, and setting the same AI again deletes nothing.
void SetPlayerAI(int32_t p, CZNAI* ai) {
  CZNBasicGame* game = GetGame();
  CZNPlayer* record = game ? game->GetPlayer(p) : nullptr;
  if (!record) {
    if (ai) ai->Delete();
    return;
  }
  CZNAI* old = record->ai;
  record->ai = ai;
  if (old && old != ai) old->Delete();
}

namespace {
// The default-constructed object is not usable until Persist has filled it.
CZNPersistent* NewAIForLoading() { return new CZNAI(); }
}  // namespace

// Does nothing without a class registry, so the registry must be set up first.
void RegisterAIClass() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(62, CZNAI::s_className, NewAIForLoading);
}
