// The command pump: the one path by which commands reach the game state.
//
// A command issued on this machine waits in the local queue of its player
// (QueueLocal); at the end of a command tick the local commands are
// submitted into the execution queues (immediate commands execute right
// there); the next tick executes the execution queues, players 0 to 15 in
// order, each queue first in first out. Executed synchronised commands are
// folded into the "netcmds" sync hash: h = rol(h, 1) ^ ((class id << 8) ^
// player). In games that are not adventures the executed commands of each
// tick are kept with the sync hashes and the game time as one tick record
// of the game's tick history (the replay record), from which replays are
// written and played back (PlayRecordedTick). In an adventure executed
// commands are deleted at once.
//
// The pump owns the commands of its queues. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/shell/game_hashes.h"

class CFile;
class CZNBasicGame;
class CZNCmdBase;
class CZNPersistStream;
class TZNGameSettings;

// Sixteen per-player command lists with a copy of the sync hashes; also one
// record of the tick history (then with the game time of its execution).
struct NetTick {
  static constexpr uint32_t kMarker = 0x5449434B;  // "TICK", the same in every record

  NetTick() = default;
  NetTick(const NetTick&) = delete;
  NetTick& operator=(const NetTick&) = delete;
  // Deletes the commands it holds.
  ~NetTick() { DeleteCommands(); }
  void DeleteCommands();
  bool IsEmpty() const;

  // Vectors, not deques: an empty vector holds no memory, and a game keeps
  // a record for every tick with commands (a deque takes two blocks even
  // when empty, sixteen of them a record).
  std::vector<CZNCmdBase*> lists[16];
  GameHashes hashes;
  int32_t tickExecTime = 0;
  uint32_t hash = 0;
};

// The recorded command ticks of a session: the replay cursor, the game time
// at which a recording ends, the records (owned) and the session's settings
// (owned).
struct CZNReplayRecord {
  CZNReplayRecord() = default;
  CZNReplayRecord(const CZNReplayRecord&) = delete;
  CZNReplayRecord& operator=(const CZNReplayRecord&) = delete;
  ~CZNReplayRecord();
  void Clear();

  int32_t currentTick = 0;
  int32_t savedTime = 0;
  std::vector<NetTick*> ticks;
  TZNGameSettings* settings = nullptr;
};

// Called after each recorded tick that playback executed: its index, the
// game time and whether the live hashes equal the record's. Null: none.
typedef void (*ReplayTickObserverFn)(int32_t index, int32_t gameTime, bool same);
void SetReplayTickObserver(ReplayTickObserverFn fn);

class CZNCmdPump {
 public:
  // `game` answers the pump's questions (replay playback, adventure, the
  // tick history, game time); null means a plain recording game at game
  // time 0 with no history.
  explicit CZNCmdPump(CZNBasicGame* game = nullptr) : m_game(game) {}
  CZNCmdPump(const CZNCmdPump&) = delete;
  CZNCmdPump& operator=(const CZNCmdPump&) = delete;
  ~CZNCmdPump() = default;  // the NetTicks delete their commands

  void SetGame(CZNBasicGame* game) { m_game = game; }

  // Appends to the local queue of the command's player; a command without
  // player is deleted and false answered.
  bool QueueLocal(CZNCmdBase* command);
  // Immediate commands are traced, executed and counted; every command is
  // then appended to the execution queue of its player. A command without
  // player is deleted and false answered.
  bool Submit(CZNCmdBase* command);
  // Submits the local queues, players 0 to 15.
  void SubmitAllLocal();
  // One command tick: executes the execution queues, records the tick,
  // then submits the local queues.
  void Tick();
  // Replay playback: executes the record at the replay cursor when its game
  // time is now and advances the cursor; otherwise nothing.
  void PlayRecordedTick();

  // Writes each command of the local player's local queue.
  void PersistLocalQueue(CZNPersistStream* stream, int32_t localPlayer);
  // The hashes, then per player section "NetTick" with "size" and the
  // commands through CCmdRegistry::PersistCommand. Loading appends to the
  // lists; a size beyond the bytes left, a command of an unknown class, a
  // player outside 0..15 or a description that does not exist throws
  // "INVALIDFORMAT" and leaves the lists as they were.
  static void PersistQueues(NetTick* set, CZNPersistStream* stream);
  // Section "CmdPump": local queues, execution queues, section "Property"
  // with "cmdsprocessed". Loading appends to the queues; a load that fails
  // anywhere (the trailing count included) leaves the pump as it was.
  void Persist(CZNPersistStream* stream);
  // "\n[CMDPUMP]\ncmdsprocessed = %08x\n", "\nLocal Commands\n", the local
  // queues, "\nNet Commands\n", the execution queues, one line
  // "cmd%d = id(%d),player(%d)\n" per command.
  std::string DumpText() const;
  const char* Dump(CFile* file) const;

  int32_t GetCmdsProcessed() const { return m_cmdsProcessed; }
  const NetTick& GetLocalQueues() const { return m_local; }
  const NetTick& GetExecutionQueues() const { return m_exec; }

 private:
  void Trace(const CZNCmdBase* command) const;
  void TraceText(const char* text) const;
  void ExecuteNormalTick();
  void ExecuteReplayTick();
  void SubmitLocalQueues();

  CZNBasicGame* m_game;
  int32_t m_cmdsProcessed = 0;
  NetTick m_exec;
  NetTick m_local;
};
