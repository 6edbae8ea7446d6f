/*
 * Moves commands from the local queues through Submit into the execution queues, runs them, and
 * either files them in the tick history or deletes them. Tick picks recording or playback by
 * asking the game, but in playback it runs just what the viewer issued; the recorded commands need
 * a separate call to PlayRecordedTick. m_local, m_exec and the history hold raw owning pointers,
 * so each hand-over has to leave one owner, since a NetTick deletes whatever its lists hold.
 * Saving writes both sets in a fixed order, and loading builds them aside before the pump is
 * touched.
 */
#include "game/shell/cmd_pump.h"

#include <cstdio>

#include "foundation/file.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_settings.h"
#include "persist/persist_stream.h"
#include "persist/text_ring.h"

namespace {

bool IsImmediate(CZNCmdBase* command) {
  return command->IsKindOf(CZNCmdImmediate::s_className) != nullptr;
}

bool IsSync(const CZNCmdBase* command) {
  // The registry answers while it exists; without one the flag looked up by class id decides, so a
  // pump can classify commands with no registry present.
  return g_cmdRegistry ? g_cmdRegistry->IsSyncCommand(command)
                       : GetCommandClassSyncFlag(command->classId) != 0;
}

void FoldNetCmd(const CZNCmdBase* command) {
  // Class 1 of player 3 gives 0x100 ^ 3 = 0x103. Queued players are 0 to 15, so the player stays
  // in the low four bits, clear of the class id.
  uint32_t value = (static_cast<uint32_t>(command->classId) << 8) ^
                   static_cast<uint32_t>(command->GetPlayerId());
  GetGameHashes().Fold(GameHashes::kNetCmds, value);
}

// A player number that files a command, or -1.
int32_t QueueIndex(const CZNCmdBase* command) {
  // A null command counts as one without a player. The result can index the sixteen lists
  // directly: 15 stays 15, 16 becomes -1.
  int32_t id = command ? command->GetPlayerId() : -1;
  return id >= 0 && id < 16 ? id : -1;
}

}  // namespace

// --- NetTick and the replay record ---

void NetTick::DeleteCommands() {
  for (auto& list : lists) {
    for (CZNCmdBase* command : list) delete command;
    list.clear();
  }
}

bool NetTick::IsEmpty() const {
  for (const auto& list : lists)
    if (!list.empty()) return false;
  return true;
}

CZNReplayRecord::~CZNReplayRecord() { Clear(); }

void CZNReplayRecord::Clear() {
  // Each record deletes its own commands. Emptying the list and nulling the settings lets Clear
  // run again, as it does from the destructor, without a second delete.
  for (NetTick* tick : ticks) delete tick;
  ticks.clear();
  delete settings;
  settings = nullptr;
  currentTick = 0;
  savedTime = 0;
}

// --- Queues ---

bool CZNCmdPump::QueueLocal(CZNCmdBase* command) {
  int32_t n = QueueIndex(command);
  if (n < 0) {
    delete command;
    return false;
  }
  m_local.lists[n].push_back(command);
  return true;
}

bool CZNCmdPump::Submit(CZNCmdBase* command) {
  int32_t n = QueueIndex(command);
  if (n < 0) {
    delete command;
    return false;
  }
  // An immediate command runs and is counted here, yet is still queued so that the next tick
  // records it; that tick does not run it again.
  if (IsImmediate(command)) {
    Trace(command);
    command->Execute();
    ++m_cmdsProcessed;
  }
  m_exec.lists[n].push_back(command);
  return true;
}

void CZNCmdPump::SubmitAllLocal() { SubmitLocalQueues(); }

void CZNCmdPump::SubmitLocalQueues() {
  for (auto& list : m_local.lists) {
    while (!list.empty()) {
      CZNCmdBase* command = list.front();
      list.pop_front();
      Submit(command);
    }
  }
}

// --- Ticks ---

void CZNCmdPump::TraceText(const char* text) const {
  if (TextRing* ring = GetSyncTrace()) ring->Append(text);
}

void CZNCmdPump::Trace(const CZNCmdBase* command) const {
  TextRing* ring = GetSyncTrace();
  if (!ring) return;
  if (command->classId == kCmdIdUI || command->classId == kCmdIdUIMultiple) {
    // One cast serves both ids because CZNCmdUIMultiple is a kind of CZNCmdUI. A command without a
    // description is traced with an empty name.
    const TUCmdInfo* info = static_cast<const CZNCmdUI*>(command)->info;
    ring->AppendFormat("CZNCmdPump::Tick() --- Cmd: %s\n", info ? info->name.c_str() : "");
  } else {
    ring->AppendFormat("CZNCmdPump::Tick() --- CmdNotUI, idx: %d\n", command->classId);
  }
}

void CZNCmdPump::Tick() {
  if (TextRing* ring = GetSyncTrace())
    ring->AppendFormat("CZNCmdPump::Tick --- Time: %d\n",
                       static_cast<int32_t>(m_game ? m_game->GetGameTimeValue() : 0));
  if (m_game && m_game->IsReplayPlayback()) {
    ExecuteReplayTick();
  } else {
    ExecuteNormalTick();
  }
  // Has to follow the execution step: submitted earlier, commands issued since the last tick would
  // run in this one instead of the next.
  SubmitLocalQueues();
}

void CZNCmdPump::ExecuteReplayTick() {
  TraceText("CZNCmdPump::Tick() --- YOU SHOULD NOT BE LOOKING AT THIS TEXT\n");
  // Recorded commands run from the tick history; of the viewer's own only
  // the local ones (speed, fog) act.
  for (auto& list : m_exec.lists) {
    while (!list.empty()) {
      CZNCmdBase* command = list.front();
      list.pop_front();
      // A synchronised command from the viewer would pull the game state away from the recording,
      // so it is dropped, though still counted.
      if (!IsSync(command)) command->Execute();
      ++m_cmdsProcessed;
      delete command;
    }
  }
}

void CZNCmdPump::ExecuteNormalTick() {
  // A tick without commands leaves nothing behind: no record is made for it
  // (a record's sixteen lists cost two blocks each).
  bool queued = false;
  for (const auto& list : m_exec.lists) queued = queued || !list.empty();
  if (!queued) return;
  bool adventure = m_game && m_game->IsAdventure();
  NetTick* record = new NetTick();
  record->hashes = m_exec.hashes;
  bool any = false;
  for (int32_t n = 0; n < 16; ++n) {
    std::deque<CZNCmdBase*>& list = m_exec.lists[n];
    // Copied before the loop empties the queue. Immediate commands are copied too, which is what
    // lets playback run them again.
    record->lists[n] = list;
    while (!list.empty()) {
      CZNCmdBase* command = list.front();
      list.pop_front();
      any = true;
      if (!IsImmediate(command)) {
        if (IsSync(command)) FoldNetCmd(command);
        Trace(command);
        command->Execute();
        ++m_cmdsProcessed;
      }
      if (adventure) delete command;
    }
  }
  CZNReplayRecord* history = m_game ? m_game->GetTickHistory() : nullptr;
  if (any && !adventure && history) {
    // Taken after the commands ran, replacing the copy made above, so playback can compare its
    // hashes at the same point. Once pushed, the record and its commands belong to the history.
    record->hashes = GetGameHashes();
    record->tickExecTime = static_cast<int32_t>(m_game->GetGameTimeValue());
    record->hash = NetTick::kMarker;
    history->ticks.push_back(record);
    return;
  }
  if (any && !adventure && !history) {
    // No history to keep them: the executed commands go.
    record->DeleteCommands();
  }
  // In an adventure the loop has already deleted the commands; left in these lists, they would be
  // deleted again by the record's destructor.
  for (auto& list : record->lists) list.clear();  // copies only
  delete record;
}

namespace {
ReplayTickObserverFn g_replayObserver = nullptr;
}  // namespace

void SetReplayTickObserver(ReplayTickObserverFn fn) { g_replayObserver = fn; }

void CZNCmdPump::PlayRecordedTick() {
  CZNReplayRecord* history = m_game ? m_game->GetTickHistory() : nullptr;
  if (!history || history->currentTick < 0 ||
      static_cast<size_t>(history->currentTick) >= history->ticks.size())
    return;
  NetTick* record = history->ticks[history->currentTick];
  // The match is exact and a call plays at most one record: one recorded at time 400 does nothing
  // at 399 or 401. The caller has to arrive at each recorded time.
  if (record->tickExecTime != static_cast<int32_t>(m_game->GetGameTimeValue())) return;
  for (auto& list : record->lists) {
    for (CZNCmdBase* command : list) {
      if (IsSync(command)) {
        // Recording does not fold immediate commands, so folding one here would make the live
        // hashes differ from the record's.
        if (!IsImmediate(command)) FoldNetCmd(command);
        command->Execute();
      }
      ++m_cmdsProcessed;
    }
  }
  if (g_replayObserver)
    g_replayObserver(history->currentTick, record->tickExecTime, GetGameHashes() == record->hashes);
  ++history->currentTick;
}

// --- Persistence and dump ---

void CZNCmdPump::PersistLocalQueue(CZNPersistStream* stream, int32_t localPlayer) {
  if (localPlayer < 0 || localPlayer >= 16 || !g_cmdRegistry) return;
  for (CZNCmdBase* command : m_local.lists[localPlayer])
    g_cmdRegistry->PersistCommand(stream, &command);
}

namespace {

// Reads a queue set aside into `read` (empty); throws "INVALIDFORMAT" on
// damaged data, and the commands read so far go with `read`.
void ReadQueues(NetTick* read, CZNPersistStream* stream) {
  read->hashes.Persist(stream);
  for (auto& list : read->lists) {
    int32_t size = 0;
    {
      TPersistSection section(stream, "NetTick");
      stream->PersistLong(&size, "size");
    }
    // Each command takes at least its class id and player number.
    if (size < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(static_cast<uint32_t>(size), 2);
    for (int32_t i = 0; i < size; ++i) {
      CZNCmdBase* command = nullptr;
      // An error the registry returns is replaced: a class id without a class is ERR_UNKNOWN there
      // but reaches the caller as ERR_INVALIDFORMAT.
      if (g_cmdRegistry->PersistCommand(stream, &command) || !command)
        throw CZNPersistException(ERR_INVALIDFORMAT);
      list.push_back(command);
    }
  }
}

// Hands the commands of a set read aside over to `set` (appended) and takes
// its hashes.
void AppendQueues(NetTick* set, NetTick* read) {
  set->hashes = read->hashes;
  for (int32_t n = 0; n < 16; ++n) {
    for (CZNCmdBase* command : read->lists[n]) set->lists[n].push_back(command);
    // Until this line both sets point at the same commands; clearing the source leaves `set` as
    // the owner before `read` is destroyed.
    read->lists[n].clear();
  }
}

}  // namespace

void CZNCmdPump::PersistQueues(NetTick* set, CZNPersistStream* stream) {
  if (!g_cmdRegistry) throw CZNPersistException(ERR_WHATAMESS);
  if (!stream->IsLoading()) {
    set->hashes.Persist(stream);
    for (auto& list : set->lists) {
      {
        TPersistSection section(stream, "NetTick");
        int32_t size = static_cast<int32_t>(list.size());
        stream->PersistLong(&size, "size");
      }
      for (CZNCmdBase* command : list) g_cmdRegistry->PersistCommand(stream, &command);
    }
    return;
  }
  // Everything is read aside first: a damaged set changes nothing.
  NetTick read;
  ReadQueues(&read, stream);
  AppendQueues(set, &read);
}

void CZNCmdPump::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "CmdPump");
  if (!stream->IsLoading()) {
    PersistQueues(&m_local, stream);
    PersistQueues(&m_exec, stream);
    TPersistSection property(stream, "Property");
    stream->PersistLong(&m_cmdsProcessed, "cmdsprocessed");
    return;
  }
  // Both sets and the count are read aside: a load that fails anywhere,
  // the trailing count included, leaves the pump as it was.
  if (!g_cmdRegistry) throw CZNPersistException(ERR_WHATAMESS);
  // PersistQueues would not do for loading here: it would already have changed m_local by the time
  // the execution queues proved damaged.
  NetTick local;
  NetTick exec;
  ReadQueues(&local, stream);
  ReadQueues(&exec, stream);
  int32_t processed = m_cmdsProcessed;
  {
    TPersistSection property(stream, "Property");
    stream->PersistLong(&processed, "cmdsprocessed");
  }
  AppendQueues(&m_local, &local);
  AppendQueues(&m_exec, &exec);
  m_cmdsProcessed = processed;
}

namespace {

void DumpSet(const NetTick& set, std::string* out) {
  char line[96];
  for (const auto& list : set.lists) {
    // Starts again for each player: two commands of player 2 and one of player 3 print cmd0, cmd1,
    // cmd0.
    int32_t index = 0;
    for (const CZNCmdBase* command : list) {
      std::snprintf(line, sizeof(line), "cmd%d = id(%d),player(%d)\n", index++, command->classId,
                    command->GetPlayerId());
      *out += line;
    }
  }
}

}  // namespace

std::string CZNCmdPump::DumpText() const {
  char head[64];
  std::snprintf(head, sizeof(head), "\n[CMDPUMP]\ncmdsprocessed = %08x\n",
                static_cast<uint32_t>(m_cmdsProcessed));
  std::string out = head;
  out += "\nLocal Commands\n";
  DumpSet(m_local, &out);
  out += "\nNet Commands\n";
  DumpSet(m_exec, &out);
  return out;
}

const char* CZNCmdPump::Dump(CFile* file) const {
  std::string text = DumpText();
  return file->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
}
