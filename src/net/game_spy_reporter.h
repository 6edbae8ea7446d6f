// LAN game listings, the hosting side. A hosted game answers listing
// queries on UDP port 8000: a datagram holding "\basic\", "\info\",
// "\rules\" or "\players\" gets those answers (in that order), "\status\"
// gets all four; the answer ends with "\final\". The texts are key/value
// pairs "\key\value"; a backslash inside a reported value goes out as "/",
// so that no value can shift the keys after it.
//
// TZNGameSpyInfo is the game record both sides use: the reporter answers
// from it, the list (game_spy_list.h) parses answers into it.
#pragma once

#include <cstdint>
#include <string>

#include "net/net_shell.h"

struct TZNGameSetup;

constexpr uint16_t kGameSpyPort = 8000;
// Tests and tools run beside each other on ports of their own.
void SetGameSpyPort(uint16_t port);
uint16_t GameSpyPort();

struct TZNGameSpyInfo {
  char hostname[64] = {};
  int32_t maxplayers = 0;
  int32_t numplayers = 0;
  uint8_t rulesPresent = 0;
  int32_t wpop = 2;
  int32_t gtype = 1;
  int32_t gold = 0;
  int32_t speed = 0;
  int32_t season = 1;
  uint8_t fog = 1, expl = 1, supp = 1, ctrl = 1, rmap = 1;
  char map[65] = {};
  int32_t size = 2;
  uint8_t caves = 1, tents = 1, stone = 1, ruins = 1, outp = 1, vill = 1, strong = 1, wild = 1;
};

// "1.16.00": the build number's bits 16-23, 8-15 and 0-7.
std::string GameSpyVersionText();
// The four answers of a record.
std::string GameSpyBasicText();
std::string GameSpyInfoText(const TZNGameSpyInfo& info);
std::string GameSpyRulesText(const TZNGameSpyInfo& info);
std::string GameSpyPlayersText();
// The answer to one query datagram (empty: none is due).
std::string GameSpyAnswer(const TZNGameSpyInfo& info, const char* query, uint32_t length);

// The record a hosted set-up reports: hostname the session name, numplayers
// the humans, the options of the same meaning ("no..." flags inverted, the
// random-map features set when their bit is clear), gtype 1.
void GameSpyInfoFromSetup(const TZNGameSetup& setup, const char* sessionName, TZNGameSpyInfo* out);

// The reporter: a datagram gate on the listing port answering queries from
// its record.
class CZNGameSpyReporter : public CNetCallback {
  DM_DECLARE_CLASS(CZNGameSpyReporter, CNetCallback)

 public:
  CZNGameSpyReporter();
  ~CZNGameSpyReporter() override;
  CZNGameSpyReporter(const CZNGameSpyReporter&) = delete;
  CZNGameSpyReporter& operator=(const CZNGameSpyReporter&) = delete;

  // Null or the bind's error name (then it answers nothing).
  const char* Start();
  virtual void SetInfo(const TZNGameSpyInfo& info) { m_info = info; }
  virtual void SetPlayerFlag(int32_t index, uint8_t value) {
    if (index >= 0 && index < 8) m_players[index] = value;
  }
  const TZNGameSpyInfo& Info() const { return m_info; }
  int32_t OnNetEvent(NetEvent* event) override;

 private:
  CNetGate* m_gate = nullptr;
  TZNGameSpyInfo m_info;
  uint8_t m_players[8] = {};
};

// A reporter with the default record, started on the listing port; null
// when the port cannot be bound (`*error` then names why).
CZNGameSpyReporter* StartGameSpyReporting(const char** error);
