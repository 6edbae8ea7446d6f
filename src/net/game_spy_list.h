// LAN game listings, the searching side: one shared list object, counted
// references. A refresh sends "\status\" to the listing port of the
// broadcast address (or one typed address) and gathers the answers for
// 2000 ms; then the update ends and the games can be read. Answers are
// "\key\value" texts; each sender is one game (at most 64), its pairs kept
// as they came (at most 64 pairs, keys and values cut to 63 and 255 bytes).
// GetGame turns a game into the record of game_spy_reporter.h and refuses
// games of another build.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message_heap.h"
#include "net/game_spy_reporter.h"
#include "net/net_shell.h"

constexpr uint32_t kGameSpyUpdateMs = 2000;
constexpr uint16_t kGameSpyMaxGames = 64;

class CZNGameSpyList : public CNetCallback, public CMsgHandler {
  DM_DECLARE_CLASS(CZNGameSpyList, CNetCallback)

 public:
  struct Game {
    uint32_t host = 0;  // host order
    uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> values;
  };
  typedef void (*UpdateDoneFn)(CZNGameSpyList* list, void* user);

  CZNGameSpyList();
  ~CZNGameSpyList() override;
  CZNGameSpyList(const CZNGameSpyList&) = delete;
  CZNGameSpyList& operator=(const CZNGameSpyList&) = delete;

  // Starts an update to the broadcast address (`hostOrder` 0) or one host;
  // nothing while one runs. Null or an error name.
  virtual const char* Refresh(uint32_t hostOrder = 0);
  virtual bool IsUpdating() const { return m_updating; }
  virtual int32_t GetCount() const { return static_cast<int32_t>(m_games.size()); }
  // False for an index outside the list or a game of another version;
  // otherwise fills the record and makes `*address` (the caller's).
  virtual bool GetGame(int32_t index, TZNGameSpyInfo* info, CTCPAddr** address) const;

  // Called when an update ends.
  void SetUpdateDone(UpdateDoneFn fn, void* user) {
    m_done = fn;
    m_doneUser = user;
  }
  // Adds the pairs of one answer text from a sender.
  void TakeAnswer(uint32_t host, uint16_t port, const char* text, uint32_t length);
  const Game& RawGame(int32_t index) const { return m_games[static_cast<size_t>(index)]; }

  int32_t OnNetEvent(NetEvent* event) override;
  int32_t OnHeapMessage(HeapMessage* msg) override;

 private:
  CNetGate* m_gate = nullptr;
  bool m_updating = false;
  std::vector<Game> m_games;
  UpdateDoneFn m_done = nullptr;
  void* m_doneUser = nullptr;
};

// The text value of a key ("" or `def` when absent) and its integer value.
std::string GameSpyValue(const CZNGameSpyList::Game& game, const char* key, const char* def);
int32_t GameSpyIntValue(const CZNGameSpyList::Game& game, const char* key, int32_t def);

// The shared list: made on the first acquire, deleted on the last release.
CZNGameSpyList* AcquireGameSpyList();
void ReleaseGameSpyList();
